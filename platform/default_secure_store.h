#pragma once

#include "platform/secure_store.h"

namespace velmo {

// Picks the back end on the first operation: the Secret Service when its name has an owner
// on the session bus, else the encrypted file. The choice holds for the life of the object.
class DefaultSecureStore final : public SecureStore {
public:
    DefaultSecureStore(QString keychainService, QString fileFolder);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    QCoro::Task<std::shared_ptr<SecureStore>> backend();

    static QCoro::Task<bool> secretServiceRunning();

private:
    QString m_keychainService;
    QString m_fileFolder;
    std::shared_ptr<SecureStore> m_backend;
};

} // namespace velmo
