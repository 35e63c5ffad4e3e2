#pragma once

#include "platform/secure_store.h"

#include <QSet>
#include <QStringList>

#include <memory>

namespace velmo::test {

// Passes every operation to another store and records it as "read:<key>", "write:<key>" or
// "remove:<key>". An operation named in `failing` throws SecureStoreError instead.
class RecordingSecureStore final : public SecureStore {
public:
    explicit RecordingSecureStore(std::shared_ptr<SecureStore> inner) : m_inner(std::move(inner)) {}

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        note(QStringLiteral("read:") + key);
        co_return co_await m_inner->read(key);
    }
    QCoro::Task<void> write(QString key, QString value) override
    {
        note(QStringLiteral("write:") + key);
        co_await m_inner->write(key, value);
    }
    QCoro::Task<void> remove(QString key) override
    {
        note(QStringLiteral("remove:") + key);
        co_await m_inner->remove(key);
    }

    QStringList operations;
    QSet<QString> failing;

private:
    void note(const QString& operation)
    {
        operations << operation;
        if (failing.contains(operation))
            throw SecureStoreError(QStringLiteral("Injected failure of ") + operation);
    }

    std::shared_ptr<SecureStore> m_inner;
};

} // namespace velmo::test
