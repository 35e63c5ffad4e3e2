/*
 * Keeps one in-flight mark per update kind. acquire waits until no update of that kind is running
 * and then sets the mark. release clears the mark and wakes the waiters. The last check in
 * acquire's loop and the emplace have no wait between them.
 */
#include "core/services/settings/atomic_state_update_service.h"

namespace velmo {

QString toString(AtomicOperationType type)
{
    switch (type) {
    case AtomicOperationType::settingsUpdate:
        return QStringLiteral("AtomicOperationType.settingsUpdate");
    }
    // Reached only for a value outside the enumerators.
    Q_UNREACHABLE();
    return {};
}

AtomicStateUpdateService::AtomicStateUpdateService() : AtomicStateUpdateService(Timings{})
{
}

AtomicStateUpdateService::AtomicStateUpdateService(Timings timings, const Clock& clock)
    : m_timings(timings), m_clock(clock)
{
}

AtomicStateUpdateService& AtomicStateUpdateService::instance()
{
    static AtomicStateUpdateService service;
    return service;
}

QCoro::Task<void> AtomicStateUpdateService::acquire(AtomicOperationType type)
{
    if (m_inFlight.contains(type)) {
        debugTrace(
            QStringLiteral("Operation %1 already in progress, waiting...").arg(toString(type)));
        // Every waiter wakes when the running update ends; the first to resume takes the mark
        // and the others wait again, so updates never overlap.
        while (m_inFlight.contains(type)) {
            const Completer<void> running = m_inFlight.at(type);
            co_await running.wait();
        }
    }
    m_inFlight.emplace(type, Completer<void>());
}

void AtomicStateUpdateService::release(AtomicOperationType type)
{
    const auto it = m_inFlight.find(type);
    if (it == m_inFlight.end())
        return;
    // The entry is erased before the completer fires, so a resumed waiter finds the kind free.
    // Releasing a kind that is not in flight does nothing.
    Completer<void> running = it->second;
    m_inFlight.erase(it);
    running.complete();
}

} // namespace velmo
