#include "platform/default_secure_store.h"

#include "platform/encrypted_file_secure_store.h"
#include "platform/keychain_secure_store.h"

#include <QCoroDBusPendingReply>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingReply>

namespace velmo {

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

QCoro::Task<std::shared_ptr<SecureStore>> DefaultSecureStore::backend()
{
    if (m_backend)
        co_return m_backend;
    const bool secretService = co_await secretServiceRunning();
    // Concurrent first calls each ask the bus; the first answer decides.
    if (!m_backend) {
        if (secretService)
            m_backend = std::make_shared<KeychainSecureStore>(m_keychainService);
        else
            m_backend = std::make_shared<EncryptedFileSecureStore>(m_fileFolder);
    }
    co_return m_backend;
}

QCoro::Task<bool> DefaultSecureStore::secretServiceRunning()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    call << QStringLiteral("org.freedesktop.secrets");
    QDBusPendingReply<bool> reply = bus.asyncCall(call);
    co_await reply;
    co_return reply.isValid() && reply.value();
}

} // namespace velmo
