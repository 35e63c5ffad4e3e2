/*
 * Keeps named per-operation locks with a fixed lifetime, maps each known operation to a category
 * and rejects operations that conflict with active ones. acquire checks the name, any live lock
 * and the conflict sets, then stores the lock with a fresh token and returns a ticket. finish
 * removes the lock only when its token still matches that ticket. A lock older than the lifetime
 * counts as absent in every check, although it stays in m_locks until replaced or removed. Each
 * take and each removal is added to m_lockEvents with the wall-clock time, while lock ages use
 * monotonic readings.
 */
#include "core/managers/unified_lock_service.h"

#include "core/exceptions/platform_errors.h"
#include "core/utils/debug_trace.h"

#include <QStringList>

#include <array>
#include <utility>

namespace velmo {

namespace {

const QString traceSource = QStringLiteral("UnifiedLockService");

struct CategoryEntry {
    OperationCategory category;
    QStringList operations;
};

// A single table serves both lookup directions, so the lookup by operation and the lookup by
// category stay consistent.
const std::array<CategoryEntry, 3>& categoryTable()
{
    static const std::array<CategoryEntry, 3> table{{
        {OperationCategory::connection,
         {QStringLiteral("connect_vpn"), QStringLiteral("disconnect_vpn"),
          QStringLiteral("switch_server")}},
        {OperationCategory::auth,
         {QStringLiteral("authenticate"), QStringLiteral("refresh_token"), QStringLiteral("login"),
          QStringLiteral("logout"), QStringLiteral("register"), QStringLiteral("reset_password"),
          QStringLiteral("change_password"), QStringLiteral("verify_email"),
          QStringLiteral("validate_session")}},
        {OperationCategory::ui,
         {QStringLiteral("load_servers"), QStringLiteral("get_current_ip"),
          QStringLiteral("download_config"), QStringLiteral("refresh_data"),
          QStringLiteral("save_settings"), QStringLiteral("load_settings"),
          QStringLiteral("update_profile"), QStringLiteral("sync_data")}},
    }};
    return table;
}

// An id that no entry lists gives none, which acquire turns into an ArgumentError.
std::optional<OperationCategory> categoryOf(const QString& operationId)
{
    for (const auto& entry : categoryTable()) {
        if (entry.operations.contains(operationId))
            return entry.category;
    }
    return std::nullopt;
}

// other has no entry, so it gives an empty list and releaseCategoryLocks releases nothing for it.
QStringList operationsOf(OperationCategory category)
{
    for (const auto& entry : categoryTable()) {
        if (entry.category == category)
            return entry.operations;
    }
    return {};
}

// switch_server appears in the first two sets, so it conflicts with both connect_vpn and
// disconnect_vpn. Those two share no set, so they do not conflict with each other.
const std::array<QStringList, 5>& conflictSets()
{
    static const std::array<QStringList, 5> sets{{
        {QStringLiteral("connect_vpn"), QStringLiteral("switch_server")},
        {QStringLiteral("disconnect_vpn"), QStringLiteral("switch_server")},
        {QStringLiteral("login"), QStringLiteral("logout"), QStringLiteral("register")},
        {QStringLiteral("authenticate"), QStringLiteral("refresh_token")},
        {QStringLiteral("change_password"), QStringLiteral("reset_password")},
    }};
    return sets;
}

bool runsWithoutTimeLimit(const QString& operationId)
{
    return operationId == QLatin1String("connect_vpn") ||
           operationId == QLatin1String("disconnect_vpn");
}

} // namespace

// The other case breaks to the shared return, so an unlisted value also reads as "other".
QString operationCategoryName(OperationCategory category)
{
    switch (category) {
    case OperationCategory::connection:
        return QStringLiteral("connection");
    case OperationCategory::auth:
        return QStringLiteral("auth");
    case OperationCategory::ui:
        return QStringLiteral("ui");
    case OperationCategory::other:
        break;
    }
    return QStringLiteral("other");
}

// Any value other than locked prints as released.
QString lockEventTypeName(LockEventType type)
{
    return type == LockEventType::locked ? QStringLiteral("LockEventType.locked")
                                         : QStringLiteral("LockEventType.released");
}

LockEvent LockEvent::locked(QString operation, OperationCategory category, QDateTime time)
{
    return {std::move(operation), category, LockEventType::locked, std::move(time)};
}

LockEvent LockEvent::released(QString operation, OperationCategory category, QDateTime time)
{
    return {std::move(operation), category, LockEventType::released, std::move(time)};
}

QString LockEvent::toString() const
{
    return QStringLiteral("LockEvent(type: %1, operation: %2, category: %3, time: %4)")
        .arg(lockEventTypeName(type), operation, operationCategoryName(category),
             time.toLocalTime().toString(Qt::ISODateWithMs));
}

UnifiedLockService::UnifiedLockService(const Clock& clock) : UnifiedLockService(clock, Timings{})
{
}

UnifiedLockService::UnifiedLockService(const Clock& clock, Timings timings)
    : m_clock(clock), m_timings(timings)
{
}

UnifiedLockService& UnifiedLockService::instance()
{
    // Function-local static, built by the default constructor on the first call.
    static UnifiedLockService service;
    return service;
}

bool UnifiedLockService::isOperationActive(const QString& operationId) const
{
    // An expired lock counts as inactive even while it is still stored.
    return liveLock(operationId) != nullptr;
}

std::optional<std::chrono::milliseconds>
UnifiedLockService::getOperationDuration(const QString& operationId) const
{
    // Read once, so the expiry check and the age use the same instant. A lock taken at 5000 and
    // read at 7500 gives 2500ms, unless that age exceeds the lifetime.
    const qint64 monotonicNowMs = m_clock.monotonicMs();
    const auto it = m_locks.constFind(operationId);
    if (it == m_locks.constEnd() || isExpired(*it, monotonicNowMs))
        return std::nullopt;
    return std::chrono::milliseconds(monotonicNowMs - it->takenAtMs);
}

void UnifiedLockService::releaseLock(const QString& operationId)
{
    // An absent or expired lock is left alone and no release event is added, so an expired entry
    // stays stored.
    if (!liveLock(operationId))
        return;
    removeLock(m_locks.find(operationId), operationId);
    debugTrace(QStringLiteral("Lock manually released: %1").arg(operationId), traceSource);
}

void UnifiedLockService::releaseCategoryLocks(OperationCategory category)
{
    int released = 0;
    // Visits only the category's listed operations and looks each one up by name.
    for (const QString& operationId : operationsOf(category)) {
        if (!liveLock(operationId))
            continue;
        removeLock(m_locks.find(operationId), operationId);
        ++released;
    }
    if (released > 0)
        debugTrace(QStringLiteral("Released %1 locks in category %2")
                       .arg(released)
                       .arg(operationCategoryName(category)),
                   traceSource);
}

UnifiedLockService::LockTicket UnifiedLockService::acquire(const QString& operationId,
                                                           bool skipConflictCheck,
                                                           std::optional<QString> description)
{
    const auto category = categoryOf(operationId);
    if (!category)
        throw ArgumentError(QStringLiteral("Invalid operation type: %1").arg(operationId));

    // Checked before the conflicts, so a repeat of an active id reports "already active" even when
    // it also conflicts.
    if (isOperationActive(operationId))
        throw OperationAlreadyActiveException(
            QStringLiteral("Operation %1 is already active").arg(operationId));

    if (!skipConflictCheck) {
        QStringList conflicts;
        for (const QStringList& set : conflictSets()) {
            if (!set.contains(operationId))
                continue;
            for (const QString& other : set) {
                if (other != operationId && isOperationActive(other))
                    conflicts << other;
            }
        }
        if (!conflicts.isEmpty())
            throw OperationConflictException(
                QStringLiteral("Operation %1 conflicts with active operations: %2")
                    .arg(operationId, conflicts.join(QStringLiteral(", "))));
    }

    // Every acquire gets a new token. insert overwrites any expired entry stored under the same
    // id.
    const quint64 token = ++m_lastToken;
    m_locks.insert(operationId,
                   OperationLock{*category, std::move(description), m_clock.monotonicMs(), token});
    m_lockEvents.add(LockEvent::locked(operationId, *category, m_clock.now()));
    debugTrace(QStringLiteral("Operation locked: %1 (%2)")
                   .arg(operationId, operationCategoryName(*category)),
               traceSource);

    std::optional<std::chrono::milliseconds> timeLimit;
    // The limit is only recorded in the ticket; nothing in this service enforces it.
    if (!runsWithoutTimeLimit(operationId))
        timeLimit = m_timings.actionTimeLimit;
    return LockTicket{operationId, token, timeLimit};
}

// Suppose call A takes token 4, its lock expires, and call B takes the same id with token 5. A's
// finish then finds token 5 and leaves B's lock in place.
void UnifiedLockService::finish(const LockTicket& ticket, const std::exception_ptr& failure)
{
    if (failure)
        debugTrace(QStringLiteral("Operation failed: %1 - %2")
                       .arg(ticket.operationId, describeException(failure)),
                   traceSource);
    else
        debugTrace(QStringLiteral("Operation completed: %1").arg(ticket.operationId), traceSource);

    // Once this call's lock has expired, a later call may hold the identifier; its lock is
    // not ours to remove.
    const auto it = m_locks.find(ticket.operationId);
    if (it != m_locks.end() && it->token == ticket.token)
        removeLock(it, ticket.operationId);
}

// Returns a pointer into m_locks that stays valid only until the hash next changes.
const UnifiedLockService::OperationLock*
UnifiedLockService::liveLock(const QString& operationId) const
{
    const auto it = m_locks.constFind(operationId);
    if (it == m_locks.constEnd() || isExpired(*it, m_clock.monotonicMs()))
        return nullptr;
    return &*it;
}

bool UnifiedLockService::isExpired(const OperationLock& lock, qint64 monotonicNowMs) const
{
    // The comparison is strict, so a lock exactly lockLifetime ms old is still live.
    return monotonicNowMs - lock.takenAtMs > m_timings.lockLifetime.count();
}

void UnifiedLockService::removeLock(QHash<QString, OperationLock>::iterator it,
                                    const QString& operationId)
{
    // The category is copied before the erase, because the entry is gone afterwards.
    const OperationCategory category = it->category;
    m_locks.erase(it);
    m_lockEvents.add(LockEvent::released(operationId, category, m_clock.now()));
}

} // namespace velmo
