#pragma once

#include "core/utils/async_utils.h"
#include "core/utils/await_safe_operation.h"
#include "core/utils/clock.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace velmo {

// From highest to lowest.
enum class OperationPriority { critical, high, normal, low, background };

// The enum's text form, e.g. "OperationPriority.high".
QString operationPriorityName(OperationPriority priority);

enum class OperationStatus { pending, queued, running, completed, failed, timeout };

// The enum's text form, e.g. "OperationStatus.timeout".
QString operationStatusName(OperationStatus status);

struct OperationConfig {
    std::optional<QString> name;
    OperationPriority priority = OperationPriority::normal;
    std::optional<std::chrono::milliseconds> timeout;
    QStringList tags;
    QVariantMap metadata;
};

// A failure of an operation that carries no error of its own.
class OperationFailure : public std::runtime_error {
public:
    explicit OperationFailure(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

struct OperationResult {
    QString operationId;
    OperationStatus status = OperationStatus::pending;
    // The caller's value behind its erased type; empty when the run gave none.
    std::shared_ptr<void> value;
    std::exception_ptr error;
    std::chrono::milliseconds duration{0};
    QDateTime startTime;
    QDateTime endTime;
    QVariantMap metadata;

    QString toString() const;
};

// The slots for running operations.
struct ResourcePool {
    int maxConcurrent = 10;
    int runningCount = 0;

    bool hasFreeSlot() const { return runningCount < maxConcurrent; }
    void acquire() { ++runningCount; }
    void release()
    {
        if (runningCount > 0)
            --runningCount;
    }
};

namespace detail {

// Owns the action for as long as its task runs, which may outlast a time-out.
template <typename T>
QCoro::Task<std::shared_ptr<void>>
runErased(std::shared_ptr<std::function<QCoro::Task<T>()>> action)
{
    T value = co_await (*action)();
    if (isAbsentValue(value))
        co_return std::shared_ptr<void>();
    co_return std::make_shared<T>(std::move(value));
}

} // namespace detail

// Runs asynchronous operations with a priority and an optional time limit, at most
// maxConcurrent at once; the others wait in a queue ordered by priority.
class AsyncOperationManager {
public:
    struct Timings {
        int maxConcurrent = 10;
        std::chrono::milliseconds cleanupInterval = std::chrono::seconds(300);
        std::chrono::milliseconds completedRetention = std::chrono::seconds(3600);
    };

    explicit AsyncOperationManager(const Clock& clock = Clock::system());
    AsyncOperationManager(const Clock& clock, Timings timings);
    ~AsyncOperationManager();
    AsyncOperationManager(const AsyncOperationManager&) = delete;
    AsyncOperationManager& operator=(const AsyncOperationManager&) = delete;

    static AsyncOperationManager& instance();

    // Starts the periodic clean-up of ended operations.
    void start();

    // Runs the action as a new operation and gives its value. Callers whose action has no
    // natural value return one such as true. The action is copied before the first wait.
    template <typename T, typename Action>
    requires AwaitSafeOperation<Action> QCoro::Task<T> execute(Action&& action,
                                                               OperationConfig config);

    std::optional<OperationStatus> operationStatus(const QString& operationId) const;
    // Identifiers of the operations still kept, oldest first.
    QStringList operationIds() const;
    // Names of the waiting operations, head first.
    QStringList queuedOperationNames() const;
    int runningCount() const { return m_pool.runningCount; }

private:
    using ErasedAction = std::function<QCoro::Task<std::shared_ptr<void>>()>;
    struct AsyncOperation;

    QCoro::Task<std::shared_ptr<void>> executeErased(ErasedAction action, OperationConfig config);
    void enqueue(std::shared_ptr<AsyncOperation> operation);
    void processQueue();
    QCoro::Task<void> run(std::shared_ptr<AsyncOperation> operation);
    void startRun(std::shared_ptr<AsyncOperation> operation);
    void setStatus(AsyncOperation& operation, OperationStatus status);
    void cleanUp();

    const Clock& m_clock;
    Timings m_timings;
    QHash<QString, std::shared_ptr<AsyncOperation>> m_operations;
    std::deque<std::shared_ptr<AsyncOperation>> m_queue;
    ResourcePool m_pool;
    bool m_processingQueue = false;
    quint64 m_counter = 0;
    QTimer m_cleanupTimer;
};

template <typename T, typename Action>
requires AwaitSafeOperation<Action> QCoro::Task<T>
AsyncOperationManager::execute(Action&& action, OperationConfig config)
{
    static_assert(!std::is_void_v<T>, "an operation gives a value");
    // Its own copy: the caller's may be gone before the action's task ends.
    auto owned = std::make_shared<std::function<QCoro::Task<T>()>>(action);
    ErasedAction erased = [owned] { return detail::runErased<T>(owned); };
    auto value = co_await executeErased(std::move(erased), std::move(config));
    co_return std::move(*std::static_pointer_cast<T>(value));
}

} // namespace velmo
