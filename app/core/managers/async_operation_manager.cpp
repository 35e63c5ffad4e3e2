/*
 * Runs caller actions as tracked operations with a cap on how many run at once. executeErased
 * records each operation in m_operations, then starts it when the pool has a free slot or else
 * puts it in the priority-ordered queue. run takes the slot, applies the optional time limit,
 * records the result, frees the slot and drains the queue before completing the waiter. setStatus
 * stamps start and end times from the clock. A timer started by start() periodically drops ended
 * operations older than the retention time, so nothing is removed before start() is called.
 */
#include "core/managers/async_operation_manager.h"

#include "core/exceptions/app_exceptions.h"
#include "core/utils/application_scope.h"
#include "core/utils/debug_trace.h"
#include "core/utils/uncaught_errors.h"

#include <QScopeGuard>

#include <algorithm>

namespace velmo {

namespace {

const QString traceSource = QStringLiteral("AsyncOperationManager");

} // namespace

// The background case breaks to the shared return, so a value outside the listed cases also reads
// as background.
QString operationPriorityName(OperationPriority priority)
{
    switch (priority) {
    case OperationPriority::critical:
        return QStringLiteral("OperationPriority.critical");
    case OperationPriority::high:
        return QStringLiteral("OperationPriority.high");
    case OperationPriority::normal:
        return QStringLiteral("OperationPriority.normal");
    case OperationPriority::low:
        return QStringLiteral("OperationPriority.low");
    case OperationPriority::background:
        break;
    }
    return QStringLiteral("OperationPriority.background");
}

QString operationStatusName(OperationStatus status)
{
    switch (status) {
    case OperationStatus::pending:
        return QStringLiteral("OperationStatus.pending");
    case OperationStatus::queued:
        return QStringLiteral("OperationStatus.queued");
    case OperationStatus::running:
        return QStringLiteral("OperationStatus.running");
    case OperationStatus::completed:
        return QStringLiteral("OperationStatus.completed");
    case OperationStatus::failed:
        return QStringLiteral("OperationStatus.failed");
    case OperationStatus::timeout:
        break;
    }
    return QStringLiteral("OperationStatus.timeout");
}

// Duration is given in whole milliseconds, for example "OperationResult(id: op_5_2, status:
// OperationStatus.completed, duration: 42ms)".
QString OperationResult::toString() const
{
    return QStringLiteral("OperationResult(id: %1, status: %2, duration: %3ms)")
        .arg(operationId, operationStatusName(status))
        .arg(duration.count());
}

// The record of one operation, shared by m_operations, the queue and the running coroutine.
// sequence orders operations by creation, and setStatus sets started and ended once each.
struct AsyncOperationManager::AsyncOperation {
    QString id;
    QString name;
    quint64 sequence = 0;
    ErasedAction action;
    OperationConfig config;
    Completer<OperationResult> completion;
    OperationStatus status = OperationStatus::pending;
    std::optional<ClockReading> started;
    std::optional<ClockReading> ended;
};

AsyncOperationManager::AsyncOperationManager(const Clock& clock)
    : AsyncOperationManager(clock, Timings{})
{
}

// The pool's cap comes from the timings. The timer is connected here but runs only after start().
AsyncOperationManager::AsyncOperationManager(const Clock& clock, Timings timings)
    : m_clock(clock), m_timings(timings)
{
    m_pool.maxConcurrent = m_timings.maxConcurrent;
    QObject::connect(&m_cleanupTimer, &QTimer::timeout, [this] {
        invokeGuarded(QStringLiteral("operation clean-up"), [this] { cleanUp(); });
    });
}

AsyncOperationManager::~AsyncOperationManager() = default;

AsyncOperationManager& AsyncOperationManager::instance()
{
    return ApplicationScope::single<AsyncOperationManager>(
        [] { return std::make_unique<AsyncOperationManager>(); });
}

void AsyncOperationManager::start()
{
    m_cleanupTimer.start(m_timings.cleanupInterval);
    debugTrace(QStringLiteral("AsyncOperationManager started (event-driven mode)"), traceSource);
}

std::optional<OperationStatus>
AsyncOperationManager::operationStatus(const QString& operationId) const
{
    const auto it = m_operations.constFind(operationId);
    if (it == m_operations.constEnd())
        return std::nullopt;
    return (*it)->status;
}

// m_operations is a hash and keeps no order, so the records are sorted by sequence before their
// ids are listed.
QStringList AsyncOperationManager::operationIds() const
{
    std::vector<const AsyncOperation*> operations;
    for (const auto& operation : m_operations)
        operations.push_back(operation.get());
    std::sort(operations.begin(), operations.end(),
              [](const auto* a, const auto* b) { return a->sequence < b->sequence; });
    QStringList ids;
    for (const auto* operation : operations)
        ids << operation->id;
    return ids;
}

QStringList AsyncOperationManager::queuedOperationNames() const
{
    QStringList names;
    for (const auto& operation : m_queue)
        names << operation->name;
    return names;
}

QCoro::Task<std::shared_ptr<void>> AsyncOperationManager::executeErased(ErasedAction action,
                                                                        OperationConfig config)
{
    auto operation = std::make_shared<AsyncOperation>();
    // The counter keeps ids unique when two operations are created in the same millisecond:
    // op_1700_7 and op_1700_8.
    operation->sequence = ++m_counter;
    // The identifier carries the creation time.
    operation->id = QStringLiteral("op_%1_%2").arg(m_clock.nowMs()).arg(operation->sequence);
    // Without a configured name the id fills in, giving for example "Operation_op_1700_8".
    operation->name = config.name.value_or(QStringLiteral("Operation_") + operation->id);
    operation->action = std::move(action);
    operation->config = std::move(config);
    m_operations.insert(operation->id, operation);

    if (m_pool.hasFreeSlot()) {
        startRun(operation);
    } else {
        // Marked queued before enqueue, because enqueue calls processQueue, which may start it and
        // set it to running.
        setStatus(*operation, OperationStatus::queued);
        enqueue(operation);
    }

    // Suspends until run completes the operation. The result arrives whether the action succeeded,
    // failed or hit its limit.
    const OperationResult result = co_await operation->completion.wait();
    // The action's own exception is rethrown as it is, including the TimeoutException made for a
    // reached limit. Only a failed or timed-out result without a stored error becomes an
    // OperationFailure.
    if (result.status == OperationStatus::failed || result.status == OperationStatus::timeout ||
        result.error) {
        if (result.error)
            std::rethrow_exception(result.error);
        throw OperationFailure(QStringLiteral("Operation failed with status: ") +
                               operationStatusName(result.status));
    }
    // runErased also gives an empty value when the action's value counts as absent, so such values
    // surface here as a failure.
    if (!result.value)
        throw OperationFailure(
            QStringLiteral("Operation completed successfully but returned null result"));
    co_return result.value;
}

// Inserts before the first queued operation of strictly lower priority (a greater enum value), so
// equal priorities keep their arrival order. With a queue of [high, normal, normal], a new normal
// goes after both normals and a new high goes before the first normal.
void AsyncOperationManager::enqueue(std::shared_ptr<AsyncOperation> operation)
{
    const auto priority = operation->config.priority;
    const auto before =
        std::find_if(m_queue.begin(), m_queue.end(),
                     [priority](const auto& queued) { return queued->config.priority > priority; });
    // Copied before the move into the queue, because the trace needs the name afterwards.
    const QString name = operation->name;
    m_queue.insert(before, std::move(operation));
    debugTrace(QStringLiteral("Operation queued: %1 (priority: %2)")
                   .arg(name, operationPriorityName(priority)),
               traceSource);
    processQueue();
}

void AsyncOperationManager::processQueue()
{
    // A run started below may reach its own processQueue call before startRun returns. The flag
    // makes that nested call return at once and leaves the draining to this loop.
    if (m_processingQueue || m_queue.empty())
        return;
    m_processingQueue = true;
    // The guard clears the flag on every exit, including a throw from startRun.
    const auto clearMark = qScopeGuard([this] { m_processingQueue = false; });
    // Relies on run taking its slot before its first suspension; otherwise hasFreeSlot would let
    // more operations start than the cap allows.
    while (!m_queue.empty() && m_pool.hasFreeSlot()) {
        auto next = std::move(m_queue.front());
        m_queue.pop_front();
        startRun(std::move(next));
    }
}

void AsyncOperationManager::startRun(std::shared_ptr<AsyncOperation> operation)
{
    const QString context = QStringLiteral("operation ") + operation->name;
    startDetached(run(std::move(operation)), context);
}

QCoro::Task<void> AsyncOperationManager::run(std::shared_ptr<AsyncOperation> operation)
{
    setStatus(*operation, OperationStatus::running);
    m_pool.acquire();
    debugTrace(QStringLiteral("Executing operation: %1").arg(operation->name), traceSource);

    OperationResult result;
    result.operationId = operation->id;
    // started is set by the running status above and ended by the final status below, so both
    // exist where they are read.
    result.startTime = operation->started->time;
    // Tells the limit apart from a time-out the action raised itself.
    auto limitReached = std::make_shared<bool>(false);
    try {
        auto task = operation->action();
        // Only a configured limit wraps the task. The lambda runs when the limit passes, and the
        // flag it sets turns the catch's status into timeout rather than failed.
        if (const auto limit = operation->config.timeout) {
            task = waitAtMost(
                std::move(task), *limit,
                [limit = *limit, limitReached] {
                    *limitReached = true;
                    return std::make_exception_ptr(
                        TimeoutException(QStringLiteral("Operation timed out"), limit));
                },
                operation->name);
        }
        result.value = co_await std::move(task);
        result.status = OperationStatus::completed;
    } catch (...) {
        result.error = std::current_exception();
        result.status = *limitReached ? OperationStatus::timeout : OperationStatus::failed;
    }
    setStatus(*operation, result.status);
    result.endTime = operation->ended->time;
    // Measured on the monotonic readings: a start at 1000 and an end at 1250 give 250ms.
    result.duration =
        std::chrono::milliseconds(operation->ended->monotonicMs - operation->started->monotonicMs);

    // The slot is freed before processQueue, so the next queued operation can take it.
    m_pool.release();
    if (result.error)
        debugTrace(QStringLiteral("Operation failed: %1 - %2")
                       .arg(operation->name, describeException(result.error)),
                   traceSource);
    else
        debugTrace(QStringLiteral("Operation completed: %1 (%2ms)")
                       .arg(operation->name)
                       .arg(result.duration.count()),
                   traceSource);
    processQueue();
    // The waiter resumes inside complete(); it finds the slot already free.
    operation->completion.complete(std::move(result));
}

// started and ended are only set the first time, so a repeated status keeps the original times.
void AsyncOperationManager::setStatus(AsyncOperation& operation, OperationStatus status)
{
    operation.status = status;
    if (status == OperationStatus::running && !operation.started)
        operation.started = m_clock.read();
    const bool ended = status == OperationStatus::completed || status == OperationStatus::failed ||
                       status == OperationStatus::timeout;
    if (ended && !operation.ended)
        operation.ended = m_clock.read();
}

// Removes only operations whose completion is done and whose end is older than completedRetention;
// pending, queued and running ones stay. With the default 3600000ms retention, an operation that
// ended at monotonic 1000 goes in the first clean-up after 3601000.
void AsyncOperationManager::cleanUp()
{
    const qint64 monotonicNowMs = m_clock.monotonicMs();
    int removed = 0;
    for (auto it = m_operations.begin(); it != m_operations.end();) {
        const AsyncOperation& operation = **it;
        const bool expired =
            operation.completion.isCompleted() && operation.ended &&
            monotonicNowMs - operation.ended->monotonicMs > m_timings.completedRetention.count();
        if (expired) {
            it = m_operations.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    if (removed > 0)
        debugTrace(QStringLiteral("Cleaned up %1 completed operations").arg(removed), traceSource);
}

} // namespace velmo
