#pragma once

#include "core/utils/async_utils.h"
#include "platform/secure_store.h"

#include <QSet>
#include <QStringList>

#include <memory>

namespace velmo::test {

// Passes every operation to another store and records it as "read:<key>", "write:<key>" or
// "remove:<key>". An operation named in `failing` throws SecureStoreError instead, one named in
// `failingOnce` only the next time it runs; one named in `held` waits until the test opens the
// gate, as a slow store would.
class RecordingSecureStore final : public SecureStore {
public:
    explicit RecordingSecureStore(std::shared_ptr<SecureStore> inner) : m_inner(std::move(inner)) {}

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        co_await pass(QStringLiteral("read:") + key);
        co_return co_await m_inner->read(key);
    }
    QCoro::Task<void> write(QString key, QString value) override
    {
        co_await pass(QStringLiteral("write:") + key);
        co_await m_inner->write(key, value);
    }
    QCoro::Task<void> remove(QString key) override
    {
        co_await pass(QStringLiteral("remove:") + key);
        co_await m_inner->remove(key);
    }

    void openGate() { m_gate.complete(); }

    QStringList operations;
    QSet<QString> failing;
    QSet<QString> failingOnce;
    QSet<QString> held;
    // Operations waiting at the gate now.
    int waiting = 0;

private:
    QCoro::Task<void> pass(QString operation)
    {
        operations << operation;
        if (held.contains(operation) && !m_gate.isCompleted()) {
            ++waiting;
            co_await m_gate.wait();
            --waiting;
        }
        if (failing.contains(operation) || failingOnce.remove(operation))
            throw SecureStoreError(QStringLiteral("Injected failure of ") + operation);
    }

    std::shared_ptr<SecureStore> m_inner;
    Completer<> m_gate;
};

} // namespace velmo::test
