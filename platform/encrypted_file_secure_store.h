#pragma once

#include "platform/secure_store.h"

#include <QByteArray>

#include <map>
#include <mutex>
#include <optional>

namespace velmo {

// The encrypted store as one AES-256-GCM sealed file (SealedData). Its key is a random 256-bit
// key in a file of its own; both files are 0600 inside a 0700 folder of ours, and neither is
// opened through a symbolic link. A store that cannot be opened any more (it lost its key, its
// key or its data is damaged, its document is unreadable) is moved aside with its key and
// starts empty.
class EncryptedFileSecureStore final : public SecureStore {
public:
    explicit EncryptedFileSecureStore(QString folder);

    // The folder in the user's private data folder.
    static QString defaultFolder();

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    QString keyFilePath() const;
    QString dataFilePath() const;

private:
    using Entries = std::map<QString, QString>;

    QByteArray loadOrCreateKey() const;
    Entries load() const;
    void moveAside(const QString& problem) const;
    void save(const Entries& entries) const;

    QString m_folder;

    // The last store opened or sealed here, by its exact bytes: reading it again (a start reads
    // a few dozen keys) skips the decryption and the parse. Other bytes, another writer's or a
    // damaged file's, are opened afresh.
    struct Opened {
        QByteArray sealed;
        QByteArray key;
        Entries entries;
    };
    mutable std::mutex m_openedLock;
    mutable std::optional<Opened> m_opened;
};

} // namespace velmo
