/*
 * Sends each read, write and remove to one back end chosen per user: the keychain store over the
 * Secret Service, or the encrypted file store. backend settles the choice on first use and caches
 * the opened store in m_backend. It takes the kept choice file first, then an existing encrypted
 * data file, then whether the session bus offers the Secret Service. Only a choice made fresh is
 * written to the choice file; a choice file with other content is moved aside and the choice is
 * made again.
 */
#include "platform/default_secure_store.h"

#include "platform/copy_of.h"
#include "platform/damaged_file.h"
#include "platform/encrypted_file_secure_store.h"
#include "platform/keychain_secure_store.h"
#include "platform/private_files.h"
#include "platform/storage_log.h"

#include <QCoroDBusPendingReply>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QFile>

#include <cerrno>
#include <cstring>

namespace velmo {

namespace {

const QString kSecretServiceName = QStringLiteral("org.freedesktop.secrets");
// Exact contents of the choice file, newline included; keptChoice treats anything else as damaged.
const QByteArray kSecretServiceChoice = QByteArrayLiteral("secret-service\n");
const QByteArray kEncryptedFileChoice = QByteArrayLiteral("encrypted-file\n");

// A call to the bus daemon itself, used to ask about names on the session bus.
QDBusMessage busCall(const QString& method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                          QStringLiteral("/org/freedesktop/DBus"),
                                          QStringLiteral("org.freedesktop.DBus"), method);
}

} // namespace

DefaultSecureStore::DefaultSecureStore(QString keychainService, QString fileFolder)
    : m_keychainService(std::move(keychainService)), m_fileFolder(std::move(fileFolder))
{
}

QCoro::Task<std::optional<QString>> DefaultSecureStore::read(QString key)
{
    auto store = co_await backend();
    co_return co_await store->read(key);
}

QCoro::Task<void> DefaultSecureStore::write(QString key, QString value)
{
    auto store = co_await backend();
    co_await store->write(key, value);
}

QCoro::Task<void> DefaultSecureStore::remove(QString key)
{
    auto store = co_await backend();
    co_await store->remove(key);
}

QString DefaultSecureStore::choiceFilePath() const
{
    return m_fileFolder + QStringLiteral("/backend");
}

QCoro::Task<std::shared_ptr<SecureStore>> DefaultSecureStore::backend()
{
    // Set only after a successful open, so a call that throws for a missing Secret Service leaves
    // it empty and the next call decides again.
    if (m_backend)
        co_return copyOf(m_backend);
    auto choice = keptChoice();
    const bool firstChoice = !choice;
    // Secrets written before the choice was kept live in the encrypted file.
    if (firstChoice && QFile::exists(EncryptedFileSecureStore(m_fileFolder).dataFilePath()))
        choice = Backend::encryptedFile;
    bool secretService = false;
    // An encrypted-file choice never needs the bus, so the query is skipped for it.
    if (choice != Backend::encryptedFile)
        secretService = co_await secretServiceAvailable();
    // Concurrent first calls each ask the bus; the first answer decides.
    if (m_backend)
        co_return copyOf(m_backend);
    if (!choice)
        choice = secretService ? Backend::secretService : Backend::encryptedFile;
    // Reached only for a kept choice: a fresh choice without the service has already become the
    // encrypted file.
    if (*choice == Backend::secretService && !secretService)
        throw SecureStoreError(
            QStringLiteral("This user's secrets are kept in the desktop Secret Service (%1), which "
                           "the session bus does not offer now; unlock or start the keyring")
                .arg(kSecretServiceName));
    // Only a choice made in this call is written; a kept one stays as it was read.
    if (firstChoice)
        keepChoice(*choice);
    m_backend = open(*choice);
    co_return copyOf(m_backend);
}

std::optional<DefaultSecureStore::Backend> DefaultSecureStore::keptChoice() const
{
    PrivateFiles::ensureFolder(m_fileFolder);
    const auto kept = PrivateFiles::read(choiceFilePath());
    if (!kept)
        return std::nullopt;
    if (*kept == kSecretServiceChoice)
        return Backend::secretService;
    if (*kept == kEncryptedFileChoice)
        return Backend::encryptedFile;
    // Unknown content is kept for inspection rather than overwritten; returning nothing makes
    // backend choose as on a first run.
    const auto movedTo = DamagedFile::moveAside(choiceFilePath(), DamagedFile::newSuffix());
    if (!movedTo)
        throw SecureStoreError(
            QStringLiteral("The secure store choice %1 is damaged and cannot be moved aside: %2")
                .arg(choiceFilePath(), QString::fromLocal8Bit(std::strerror(errno))));
    StorageLog::warning(QStringLiteral("The secure store choice %1 is damaged; moved it aside to "
                                       "%2 and chose again")
                            .arg(choiceFilePath(), *movedTo));
    return std::nullopt;
}

void DefaultSecureStore::keepChoice(Backend choice) const
{
    // Writes the exact line that keptChoice compares against.
    PrivateFiles::writeAtomically(choiceFilePath(), choice == Backend::secretService
                                                        ? kSecretServiceChoice
                                                        : kEncryptedFileChoice);
}

std::shared_ptr<SecureStore> DefaultSecureStore::open(Backend choice) const
{
    if (choice == Backend::secretService)
        return std::make_shared<KeychainSecureStore>(m_keychainService);
    return std::make_shared<EncryptedFileSecureStore>(m_fileFolder);
}

QCoro::Task<bool> DefaultSecureStore::secretServiceAvailable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    // NameHasOwner tells whether the service runs now; an error or invalid reply counts as not
    // running.
    QDBusMessage running = busCall(QStringLiteral("NameHasOwner"));
    running << kSecretServiceName;
    QDBusPendingReply<bool> owned = bus.asyncCall(running);
    co_await owned;
    if (owned.isValid() && owned.value())
        co_return true;
    // Desktop sessions usually start the keyring only when it is first asked for.
    QDBusPendingReply<QStringList> activatable =
        bus.asyncCall(busCall(QStringLiteral("ListActivatableNames")));
    co_await activatable;
    // ListActivatableNames covers a service the bus starts on first request; an invalid reply
    // gives false.
    co_return activatable.isValid() && activatable.value().contains(kSecretServiceName);
}

} // namespace velmo
