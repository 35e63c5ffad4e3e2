#pragma once

#include "platform/storage_error.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace velmo {

// The back end of the encrypted store failed; the operation did not happen.
class SecureStoreError : public StorageError {
public:
    using StorageError::StorageError;
};

// The user's encrypted key/value store of texts. A read of an absent key gives nothing; a
// write replaces the value; a removal of an absent key succeeds. Each single write or
// removal is atomic. Failures throw SecureStoreError.
class SecureStore {
public:
    virtual ~SecureStore() = default;

    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;

    // The user's store: the desktop Secret Service when the session bus has one, running or
    // started on demand, else the encrypted file in the user's private data folder. Chosen
    // once per user and kept (see DefaultSecureStore).
    static std::shared_ptr<SecureStore> openDefault();
};

} // namespace velmo
