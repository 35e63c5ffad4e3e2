#pragma once

#include "platform/secure_store.h"

namespace velmo {

// The user's store in the back end chosen for the user once: the Secret Service when the
// session bus has one, running or started on demand, else the encrypted file. The choice is
// kept in the file "backend" (0600) in the encrypted store's private folder and holds for
// every later run, so that secrets never split between two places. Before any choice was
// kept, an encrypted file that already holds secrets is the choice. When the chosen Secret
// Service is missing, every operation fails with a SecureStoreError saying so; the encrypted
// file is never read instead.
class DefaultSecureStore final : public SecureStore {
public:
    DefaultSecureStore(QString keychainService, QString fileFolder);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    // The back end for this user; the same one for every call once it could be opened.
    QCoro::Task<std::shared_ptr<SecureStore>> backend();
    QString choiceFilePath() const;

    // Whether the session bus has the Secret Service, running or able to start it.
    static QCoro::Task<bool> secretServiceAvailable();

private:
    enum class Backend { secretService, encryptedFile };

    std::optional<Backend> keptChoice() const;
    void keepChoice(Backend choice) const;
    std::shared_ptr<SecureStore> open(Backend choice) const;

    QString m_keychainService;
    QString m_fileFolder;
    std::shared_ptr<SecureStore> m_backend;
};

} // namespace velmo
