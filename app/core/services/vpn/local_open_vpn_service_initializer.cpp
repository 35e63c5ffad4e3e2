/*
 * Hands out one engine, made on first need. ensureInitialized returns a ready engine at once, or
 * joins the start-up already under way through the shared completer, or starts initializeOnce
 * detached and waits on it. initializeOnce publishes the engine only after its initialize
 * succeeds, and clears all state on failure. dispose ends whatever engine exists and resets the
 * same state, so the next ensureInitialized builds a new one.
 */
#include "core/services/vpn/local_open_vpn_service_initializer.h"

#include "core/utils/debug_trace.h"

namespace velmo {

LocalOpenVpnServiceInitializer::LocalOpenVpnServiceInitializer(Factory makeEngine)
    : m_makeEngine(std::move(makeEngine))
{
}

QCoro::Task<LocalOpenVpnService*> LocalOpenVpnServiceInitializer::ensureInitialized()
{
    // Fast path: both flags hold only after a successful initialize and before a dispose.
    if (m_initialized && m_engine)
        co_return m_engine.get();
    if (m_pending) {
        // A copy of the completer, so this wait outlives a reset of m_pending by a failure or a
        // dispose.
        const Completer<LocalOpenVpnService*> shared = *m_pending;
        co_return co_await shared.wait();
    }
    // Held here: a start-up that fails at once forgets the pending one before it returns.
    const Completer<LocalOpenVpnService*> pending;
    m_pending = pending;
    startDetached(initializeOnce(pending), QStringLiteral("OpenVPN engine start-up"));
    co_return co_await pending.wait();
}

QCoro::Task<void>
LocalOpenVpnServiceInitializer::initializeOnce(Completer<LocalOpenVpnService*> pending)
{
    auto engine = m_makeEngine();
    // On failure every waiter gets the same exception, and the cleared state lets the next call
    // start afresh.
    try {
        co_await engine->initialize();
    } catch (...) {
        m_pending.reset();
        m_engine.reset();
        m_initialized = false;
        pending.fail(std::current_exception());
        co_return;
    }
    // Published only now, so engine() gives null for the whole of the start-up.
    m_engine = std::move(engine);
    m_initialized = true;
    pending.complete(m_engine.get());
}

QCoro::Task<void> LocalOpenVpnServiceInitializer::dispose()
{
    // A second dispose waits for the one under way, which ends the engine once.
    if (m_disposing) {
        const Completer<void> shared = *m_disposing;
        co_await shared.wait();
        co_return;
    }
    Completer<void> disposing;
    m_disposing = disposing;
    if (m_engine) {
        try {
            co_await m_engine->dispose();
        } catch (const std::exception& error) {
            debugTrace(QStringLiteral("OpenVPN engine dispose failed: %1").arg(error.what()),
                       QStringLiteral("LocalOpenVpnServiceInitializer"));
        }
    }
    m_engine.reset();
    m_initialized = false;
    m_pending.reset();
    // Cleared before completing, so a dispose that comes after this one ends starts anew.
    m_disposing.reset();
    disposing.complete();
}

} // namespace velmo
