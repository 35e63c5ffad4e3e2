#pragma once

#include "core/services/auth/secure_credential_store.h"
#include "core/utils/async_utils.h"

#include <QCoroTask>

#include <functional>
#include <optional>

namespace velmo {

// The device identifier sent to the service: the machine identifier when the host program
// can read it, else one made once at random and kept in the secure store.
class StableDeviceId {
public:
    using ReadOsDeviceId = std::function<QCoro::Task<std::optional<QString>>()>;

    explicit StableDeviceId(SecureCredentialStore& store,
                            ReadOsDeviceId readOsDeviceId = &StableDeviceId::defaultReadOsDeviceId);

    // The process's identifier over the process's secure store.
    static StableDeviceId& instance();

    // The machine identifier, with any failure turned into nothing.
    static QCoro::Task<std::optional<QString>> defaultReadOsDeviceId();

    // Resolved on first need and cached. Fails when the secure store fails while the stored
    // identifier is read or a new one is written; nothing is cached then. Calls that start
    // before the first one ends share its outcome, so the process has one identifier.
    QCoro::Task<QString> resolve();

private:
    QCoro::Task<QString> resolveUncached();

    SecureCredentialStore& m_store;
    ReadOsDeviceId m_readOsDeviceId;
    std::optional<QString> m_cached;
    std::optional<Completer<QString>> m_pending;
};

} // namespace velmo
