/*
 * Keeps string secrets as one JSON object, sealed with a key held in a separate private file.
 * Every read, write and remove loads the whole map, and write and remove save it back sealed,
 * creating the key on the first save. load caches the last sealed bytes with their key and
 * entries, so an unchanged file is not opened again. A file it cannot use goes aside with its
 * partner, and the store starts empty.
 */
#include "platform/encrypted_file_secure_store.h"

#include "platform/bounded_json.h"
#include "platform/copy_of.h"
#include "platform/damaged_file.h"
#include "platform/private_files.h"
#include "platform/sealed_data.h"
#include "platform/storage_log.h"

#include <QFile>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <cstring>

namespace velmo {

namespace {

using Entries = std::map<QString, QString>;

// Nothing unless the text is one JSON object of texts no deeper than the bounded parse allows.
std::optional<Entries> entriesOf(const QByteArray& plaintext)
{
    const auto document = parseBoundedJson(plaintext, false);
    if (!document.is_object())
        return std::nullopt;
    Entries entries;
    for (const auto& [name, value] : document.items()) {
        // One non-string value rejects the whole object, e.g. {"a":"x","b":1}.
        if (!value.is_string())
            return std::nullopt;
        entries[QString::fromStdString(name)] = QString::fromStdString(value.get<std::string>());
    }
    return entries;
}

} // namespace

EncryptedFileSecureStore::EncryptedFileSecureStore(QString folder) : m_folder(std::move(folder))
{
}

QString EncryptedFileSecureStore::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/secure");
}

QString EncryptedFileSecureStore::keyFilePath() const
{
    return m_folder + QStringLiteral("/store.key");
}

QString EncryptedFileSecureStore::dataFilePath() const
{
    return m_folder + QStringLiteral("/store.sealed");
}

QCoro::Task<std::optional<QString>> EncryptedFileSecureStore::read(QString key)
{
    const Entries entries = load();
    const auto it = entries.find(key);
    if (it == entries.end())
        co_return std::nullopt;
    co_return copyOf(it->second);
}

QCoro::Task<void> EncryptedFileSecureStore::write(QString key, QString value)
{
    Entries entries = load();
    entries[key] = value;
    save(entries);
    co_return;
}

QCoro::Task<void> EncryptedFileSecureStore::remove(QString key)
{
    Entries entries = load();
    // Removing a missing key writes nothing.
    if (entries.erase(key) > 0)
        save(entries);
    co_return;
}

QByteArray EncryptedFileSecureStore::loadOrCreateKey() const
{
    // The only place a key file is created, reached from save.
    if (auto key = PrivateFiles::read(keyFilePath()))
        return *key;
    const QByteArray key = SealedData::newKey();
    PrivateFiles::writeAtomically(keyFilePath(), key);
    return key;
}

// After a load the key file is absent or a key of the right size, so the next save can seal.
EncryptedFileSecureStore::Entries EncryptedFileSecureStore::load() const
{
    PrivateFiles::ensureFolder(m_folder);
    const auto sealed = PrivateFiles::read(dataFilePath());
    const auto key = PrivateFiles::read(keyFilePath());
    // Key size is checked before looking for data, so a bad key goes aside even with no data file.
    if (key && key->size() != SealedData::keyBytes) {
        moveAside(QStringLiteral("has a damaged key"));
        return {};
    }
    if (!sealed)
        return {};
    // Data without its key can never be opened; it goes aside instead of being overwritten under a
    // new key.
    if (!key) {
        moveAside(QStringLiteral("has lost its key"));
        return {};
    }
    {
        // The lock covers only the cache, not the opening below.
        const std::lock_guard lock(m_openedLock);
        // Both the sealed bytes and the key must match, so a change to either file opens it again.
        if (m_opened && m_opened->sealed == *sealed && m_opened->key == *key)
            return m_opened->entries;
    }
    const auto plaintext = SealedData::open(*key, *sealed);
    if (!plaintext) {
        moveAside(QStringLiteral("failed its integrity check"));
        return {};
    }
    auto entries = entriesOf(*plaintext);
    if (!entries) {
        moveAside(QStringLiteral("holds unreadable entries"));
        return {};
    }
    const std::lock_guard lock(m_openedLock);
    m_opened = Opened{*sealed, *key, *entries};
    return std::move(*entries);
}

// The data and its key go aside together, so that they can still be opened together.
void EncryptedFileSecureStore::moveAside(const QString& problem) const
{
    const QString suffix = DamagedFile::newSuffix();
    QStringList moved;
    // Both files get the same suffix so the pair can be matched; a missing file is skipped.
    for (const QString& path : {dataFilePath(), keyFilePath()}) {
        if (!QFile::exists(path))
            continue;
        const auto target = DamagedFile::moveAside(path, suffix);
        if (!target)
            throw SecureStoreError(
                QStringLiteral("The encrypted store %1 %2 and cannot be moved aside: %3")
                    .arg(dataFilePath(), problem, QString::fromLocal8Bit(std::strerror(errno))));
        moved << *target;
    }
    StorageLog::warning(QStringLiteral("The encrypted store %1 %2; moved it aside to %3 and "
                                       "started an empty store")
                            .arg(dataFilePath(), problem, moved.join(QStringLiteral(", "))));
}

void EncryptedFileSecureStore::save(const Entries& entries) const
{
    auto document = nlohmann::json::object();
    for (const auto& [name, value] : entries)
        document[name.toStdString()] = value.toStdString();
    const std::string text = document.dump();
    // The key is read or first written to disk before the data, so no data file exists under a key
    // that was never stored.
    const QByteArray key = loadOrCreateKey();
    const QByteArray sealed = SealedData::seal(key, QByteArray::fromStdString(text));
    PrivateFiles::writeAtomically(dataFilePath(), sealed);
    const std::lock_guard lock(m_openedLock);
    // Caching what was just written lets the next load skip opening it.
    m_opened = Opened{sealed, key, entries};
}

} // namespace velmo
