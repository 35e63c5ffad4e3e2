#pragma once

#include "core/exceptions/app_exceptions.h"
#include "core/utils/async_utils.h"
#include "core/utils/broadcast_stream.h"
#include "core/utils/clock.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace velmo {

enum class OperationCategory { connection, auth, ui, other };

// The bare name, e.g. "connection".
QString operationCategoryName(OperationCategory category);

enum class LockEventType { locked, released };

// The enum's text form, e.g. "LockEventType.locked".
QString lockEventTypeName(LockEventType type);

struct LockEvent {
    QString operation;
    OperationCategory category = OperationCategory::other;
    LockEventType type = LockEventType::locked;
    QDateTime time;

    static LockEvent locked(QString operation, OperationCategory category, QDateTime time);
    static LockEvent released(QString operation, OperationCategory category, QDateTime time);

    QString toString() const;
};

// Serialises the operations that must not run twice at once or beside a conflicting one.
// A lock older than the lock lifetime counts as free, so a lost release never blocks for long.
class UnifiedLockService {
public:
    struct Timings {
        std::chrono::milliseconds lockLifetime = std::chrono::seconds(45);
        // Applies to every operation but connect and disconnect, which run unlimited.
        std::chrono::milliseconds actionTimeLimit = std::chrono::seconds(45);
    };

    explicit UnifiedLockService(const Clock& clock = Clock::system());
    UnifiedLockService(const Clock& clock, Timings timings);
    UnifiedLockService(const UnifiedLockService&) = delete;
    UnifiedLockService& operator=(const UnifiedLockService&) = delete;

    static UnifiedLockService& instance();

    // Runs the action under the identifier's lock and gives its result or its failure.
    template <typename T>
    QCoro::Task<T> executeOperation(const QString& operationId,
                                    std::function<QCoro::Task<T>()> action,
                                    bool skipConflictCheck = false,
                                    std::optional<QString> description = std::nullopt);

    bool isOperationActive(const QString& operationId) const;
    std::optional<std::chrono::milliseconds> getOperationDuration(const QString& operationId) const;
    void releaseLock(const QString& operationId);
    void releaseCategoryLocks(OperationCategory category);

    BroadcastStream<LockEvent>& lockEvents() { return m_lockEvents; }

private:
    struct OperationLock {
        OperationCategory category;
        std::optional<QString> description;
        // On the monotonic clock: a change of the system time neither holds nor frees a lock.
        qint64 takenAtMs;
        quint64 token;
    };

    // What a call that took a lock needs to finish.
    struct LockTicket {
        QString operationId;
        quint64 token;
        std::optional<std::chrono::milliseconds> timeLimit;
    };

    LockTicket acquire(const QString& operationId, bool skipConflictCheck,
                       std::optional<QString> description);
    void finish(const LockTicket& ticket, const std::exception_ptr& failure);

    const OperationLock* liveLock(const QString& operationId) const;
    bool isExpired(const OperationLock& lock, qint64 monotonicNowMs) const;
    void removeLock(QHash<QString, OperationLock>::iterator it, const QString& operationId);

    template <typename T>
    static QCoro::Task<T> runLimited(std::function<QCoro::Task<T>()> action,
                                     const LockTicket& ticket);

    const Clock& m_clock;
    Timings m_timings;
    QHash<QString, OperationLock> m_locks;
    quint64 m_lastToken = 0;
    BroadcastStream<LockEvent> m_lockEvents{QStringLiteral("lock events")};
};

template <typename T>
QCoro::Task<T> UnifiedLockService::runLimited(std::function<QCoro::Task<T>()> action,
                                              const LockTicket& ticket)
{
    auto task =
        runSharedAction<T>(std::make_shared<std::function<QCoro::Task<T>()>>(std::move(action)));
    if (!ticket.timeLimit)
        return task;
    return waitAtMost(
        std::move(task), *ticket.timeLimit,
        [limit = *ticket.timeLimit] {
            return std::make_exception_ptr(
                TimeoutException(QStringLiteral("Operation timed out"), limit));
        },
        ticket.operationId);
}

template <typename T>
QCoro::Task<T> UnifiedLockService::executeOperation(const QString& operationId,
                                                    std::function<QCoro::Task<T>()> action,
                                                    bool skipConflictCheck,
                                                    std::optional<QString> description)
{
    // Checks and takes the lock before the first suspension, so the reference stays valid.
    const LockTicket ticket = acquire(operationId, skipConflictCheck, std::move(description));
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        try {
            co_await runLimited<T>(std::move(action), ticket);
        } catch (...) {
            failure = std::current_exception();
        }
        finish(ticket, failure);
        if (failure)
            std::rethrow_exception(failure);
    } else {
        std::optional<T> result;
        try {
            result.emplace(co_await runLimited<T>(std::move(action), ticket));
        } catch (...) {
            failure = std::current_exception();
        }
        finish(ticket, failure);
        if (failure)
            std::rethrow_exception(failure);
        co_return std::move(*result);
    }
}

} // namespace velmo
