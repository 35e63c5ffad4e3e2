/*
 * Serializes updates of one kind and retries them. executeAtomicOperation takes the kind's mark
 * through acquire and runs the action up to config.attempts times, each attempt bounded by
 * config.timeout, with a growing pause after each failure. It then releases the mark and returns
 * an AtomicOperationResult. Exceptions raised while acquiring or retrying become a failed result
 * and are not rethrown. AtomicStateOperationsMixin only forwards to a service it holds by
 * reference, by default the process-wide instance.
 */
#pragma once

#include "core/exceptions/app_exceptions.h"
#include "core/utils/async_utils.h"
#include "core/utils/clock.h"
#include "core/utils/debug_trace.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>

namespace velmo {

enum class AtomicOperationType { settingsUpdate };

// "AtomicOperationType.<kind>", as the traces write it.
QString toString(AtomicOperationType type);

struct AtomicOperationConfig {
    // With these defaults, a write that keeps failing takes at most 5 s, then a 1 s pause, then 5
    // s more, on top of any wait to acquire.
    static constexpr std::chrono::milliseconds defaultTimeout{std::chrono::seconds(5)};
    static constexpr int defaultAttempts = 2;

    AtomicOperationType type = AtomicOperationType::settingsUpdate;
    // The time limit of each attempt.
    std::chrono::milliseconds timeout = defaultTimeout;
    int attempts = defaultAttempts;

    static AtomicOperationConfig withDefaults() { return {}; }
};

struct AtomicOperationResult {
    // error is set exactly when success is false.
    bool success = false;
    std::optional<QString> error;
};

// Runs updates of one kind one after another, each attempt within a time limit, and reports
// the outcome as a record instead of a failure.
class AtomicStateUpdateService {
public:
    struct Timings {
        // Attempt i is followed by a pause of i times this before the next one.
        std::chrono::milliseconds retryPauseUnit = std::chrono::seconds(1);
    };

    AtomicStateUpdateService();
    explicit AtomicStateUpdateService(Timings timings, const Clock& clock = Clock::system());
    AtomicStateUpdateService(const AtomicStateUpdateService&) = delete;
    AtomicStateUpdateService& operator=(const AtomicStateUpdateService&) = delete;

    static AtomicStateUpdateService& instance();

    // Never fails. A timed-out attempt's action goes on; its outcome is dropped.
    template <typename T>
    QCoro::Task<AtomicOperationResult>
    executeAtomicOperation(AtomicOperationConfig config, std::function<QCoro::Task<T>()> action);

private:
    // Marks kind `type` in flight, first waiting for a running update of that kind to end.
    QCoro::Task<void> acquire(AtomicOperationType type);
    void release(AtomicOperationType type);

    Timings m_timings;
    // Held by reference, so the clock must outlive the service.
    const Clock& m_clock;
    // An entry exists only while an update of that kind holds the mark; acquire waits on its
    // completer.
    std::map<AtomicOperationType, Completer<void>> m_inFlight;
};

template <typename T>
QCoro::Task<AtomicOperationResult>
AtomicStateUpdateService::executeAtomicOperation(AtomicOperationConfig config,
                                                 std::function<QCoro::Task<T>()> action)
{
    const QString kind = toString(config.type);
    const qint64 startMonotonicMs = m_clock.monotonicMs();
    debugTrace(
        QStringLiteral("Starting atomic operation: %1 (ID: %1_%2)").arg(kind).arg(m_clock.nowMs()));

    // Tells the outer handler whether the mark still needs releasing. It is set once acquire
    // returns and cleared just before the normal release.
    bool acquired = false;
    std::exception_ptr unexpected;
    try {
        co_await acquire(config.type);
        acquired = true;

        // Moved once into shared ownership, so every attempt runs the same callable through
        // runSharedAction.
        const auto sharedAction =
            std::make_shared<std::function<QCoro::Task<T>()>>(std::move(action));
        const auto limit = config.timeout;
        // With the defaults the message reads "Operation AtomicOperationType.settingsUpdate timed
        // out after 5000ms".
        auto makeTimeoutError = [kind, limit] {
            return std::make_exception_ptr(TimeoutException(
                QStringLiteral("Operation %1 timed out after %2ms").arg(kind).arg(limit.count()),
                limit));
        };

        bool succeeded = false;
        std::optional<QString> lastError;
        for (int attempt = 1; attempt <= config.attempts && !succeeded; ++attempt) {
            std::exception_ptr failure;
            try {
                auto task =
                    waitAtMost(runSharedAction<T>(sharedAction), limit, makeTimeoutError, kind);
                if constexpr (std::is_void_v<T>) {
                    co_await std::move(task);
                    succeeded = true;
                } else {
                    // An absent value is neither success nor failure: no error is recorded and the
                    // next attempt starts at once, without a pause.
                    succeeded = !isAbsentValue(co_await std::move(task));
                }
            } catch (...) {
                failure = std::current_exception();
            }
            if (!failure)
                continue;
            lastError = describeException(failure);
            debugTrace(
                QStringLiteral("Attempt %1 failed for %2: %3").arg(attempt).arg(kind, *lastError));
            // For example, 3 attempts with a 1 s unit give a pause of 1 s after the first and 2 s
            // after the second, and none after the third.
            if (attempt < config.attempts)
                co_await delayFor(attempt * m_timings.retryPauseUnit);
        }

        acquired = false;
        release(config.type);

        // lastError stays empty only if no attempt threw, e.g. each attempt gave an absent value.
        // With the defaults the error then reads "Operation failed after 2 attempts".
        if (!succeeded) {
            const QString error = lastError.value_or(
                QStringLiteral("Operation failed after %1 attempts").arg(config.attempts));
            debugTrace(QStringLiteral("Atomic operation failed: %1 - %2").arg(kind, error));
            co_return AtomicOperationResult{false, error};
        }
        // Measured on the monotonic clock from before acquire, so the wait for the mark and every
        // pause are included.
        debugTrace(QStringLiteral("Atomic operation completed: %1 in %2ms")
                       .arg(kind)
                       .arg(m_clock.monotonicMs() - startMonotonicMs));
        co_return AtomicOperationResult{true, std::nullopt};
    } catch (...) {
        unexpected = std::current_exception();
    }

    // Reached only through an exception. It releases unless acquire never finished or the normal
    // release already ran.
    if (acquired)
        release(config.type);
    const QString error = describeException(unexpected);
    debugTrace(QStringLiteral("Atomic operation error: %1 - %2").arg(kind, error));
    co_return AtomicOperationResult{false, error};
}

// For state holders that run their updates through an AtomicStateUpdateService.
class AtomicStateOperationsMixin {
public:
    // Held by reference; the service must outlive the mixin.
    explicit AtomicStateOperationsMixin(
        AtomicStateUpdateService& service = AtomicStateUpdateService::instance())
        : m_atomicService(service)
    {
    }

    template <typename T>
    QCoro::Task<AtomicOperationResult> atomicOperation(AtomicOperationConfig config,
                                                       std::function<QCoro::Task<T>()> action)
    {
        return m_atomicService.executeAtomicOperation<T>(std::move(config), std::move(action));
    }

private:
    AtomicStateUpdateService& m_atomicService;
};

} // namespace velmo
