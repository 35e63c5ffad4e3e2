/*
 * Keeps secrets in the desktop keychain through QtKeychain jobs. Each job lives on the calling
 * coroutine's frame, is started by run() and awaited until it finishes; read, write and remove
 * then turn its error into a result or a SecureStoreError.
 */
#include "platform/keychain_secure_store.h"

#include <QCoroSignal>

#include <qt6keychain/keychain.h>

namespace velmo {

namespace {

// Jobs start from the event loop, so the wait is in place before they can finish.
QCoro::Task<void> run(QKeychain::Job& job, const QString& key)
{
    // The job sits on the caller's coroutine frame, so it must not delete itself when it finishes.
    job.setAutoDelete(false);
    // With no keychain available the job fails rather than storing the secret in plain form.
    job.setInsecureFallback(false);
    job.setKey(key);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
}

SecureStoreError failure(const QKeychain::Job& job, const QString& what)
{
    return SecureStoreError(QStringLiteral("Secret Service %1 of \"%2\" failed: %3")
                                .arg(what, job.key(), job.errorString()));
}

} // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : m_service(std::move(service))
{
}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key)
{
    QKeychain::ReadPasswordJob job(m_service);
    co_await run(job, key);
    // A missing entry is no failure: the read yields no value.
    if (job.error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job.error() != QKeychain::NoError)
        throw failure(job, QStringLiteral("read"));
    co_return job.textData();
}

QCoro::Task<void> KeychainSecureStore::write(QString key, QString value)
{
    QKeychain::WritePasswordJob job(m_service);
    job.setTextData(value);
    co_await run(job, key);
    if (job.error() != QKeychain::NoError)
        throw failure(job, QStringLiteral("write"));
}

QCoro::Task<void> KeychainSecureStore::remove(QString key)
{
    QKeychain::DeletePasswordJob job(m_service);
    co_await run(job, key);
    // Removing an entry that is not there counts as done, so removing twice does not throw.
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
        throw failure(job, QStringLiteral("removal"));
}

} // namespace velmo
