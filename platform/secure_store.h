#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace velmo {

// The back end of the encrypted store failed; the operation did not happen.
class SecureStoreError : public std::runtime_error {
public:
    explicit SecureStoreError(const QString& message) : std::runtime_error(message.toStdString()) {}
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

    // The user's store: the desktop Secret Service when one runs on the session bus, else the
    // encrypted file in the user's private data folder. Chosen on the first operation.
    static std::shared_ptr<SecureStore> openDefault();
};

} // namespace velmo
