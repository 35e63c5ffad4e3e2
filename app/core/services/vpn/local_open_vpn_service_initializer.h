#pragma once

#include "core/services/vpn/openvpn/local_open_vpn_service.h"
#include "core/utils/async_utils.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace velmo {

// Makes the engine on first need, once: concurrent callers share one initialisation, and a
// failed one is forgotten so that the next call starts afresh.
class LocalOpenVpnServiceInitializer {
public:
    using Factory = std::function<std::unique_ptr<LocalOpenVpnService>()>;

    explicit LocalOpenVpnServiceInitializer(Factory makeEngine);

    // The ready engine; fails with the initialisation's error.
    QCoro::Task<LocalOpenVpnService*> ensureInitialized();
    QCoro::Task<void> dispose();
    LocalOpenVpnService* engine() const { return m_initialized ? m_engine.get() : nullptr; }

private:
    QCoro::Task<void> initializeOnce(Completer<LocalOpenVpnService*> pending);

    Factory m_makeEngine;
    std::unique_ptr<LocalOpenVpnService> m_engine;
    bool m_initialized = false;
    std::optional<Completer<LocalOpenVpnService*>> m_pending;
    std::optional<Completer<void>> m_disposing;
};

} // namespace velmo
