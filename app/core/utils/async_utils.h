#pragma once

#include "core/utils/debug_trace.h"
#include "core/utils/uncaught_errors.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace velmo {

namespace detail {

// A coroutine that runs on its own and reports what escapes it.
struct DetachedCoroutine {
    struct promise_type {
        DetachedCoroutine get_return_object() noexcept { return {}; }
        std::suspend_never initial_suspend() const noexcept { return {}; }
        std::suspend_never final_suspend() const noexcept { return {}; }
        void return_void() const noexcept {}
        void unhandled_exception() const noexcept
        {
            reportUncaughtError(std::current_exception(), QStringLiteral("detached coroutine"));
        }
    };
};

template <typename T>
DetachedCoroutine runDetached(QCoro::Task<T> task, QString context)
{
    try {
        co_await task;
    } catch (...) {
        reportUncaughtError(std::current_exception(), context);
    }
}

} // namespace detail

// Starts a task without waiting for it; its failure goes to the uncaught-error handler.
template <typename T>
void startDetached(QCoro::Task<T> task, const QString& context)
{
    detail::runDetached(std::move(task), context);
}

// Awaits `task` and drops its failure: work whose outcome nobody needs.
inline QCoro::Task<void> ignoringErrors(QCoro::Task<void> task)
{
    try {
        co_await task;
    } catch (...) {
    }
}

// A one-shot completion that any number of coroutines can await. The first outcome wins;
// later ones are ignored. Copies share one state.
template <typename T = void>
class Completer {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    struct State {
        std::optional<Stored> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
        bool done() const { return value.has_value() || error; }
    };

public:
    Completer() : m_state(std::make_shared<State>()) {}

    bool isCompleted() const { return m_state->done(); }

    template <typename... Args>
    bool complete(Args&&... value)
    {
        if (m_state->done())
            return false;
        m_state->value.emplace(std::forward<Args>(value)...);
        resumeWaiters();
        return true;
    }

    bool fail(std::exception_ptr error)
    {
        if (m_state->done() || !error)
            return false;
        m_state->error = std::move(error);
        resumeWaiters();
        return true;
    }

    // The outcome of a completed completer: its value, or its failure rethrown.
    T get() const
    {
        if (m_state->error)
            std::rethrow_exception(m_state->error);
        if constexpr (!std::is_void_v<T>)
            return *m_state->value;
    }

    auto wait() const
    {
        struct Awaiter {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept { return state->done(); }
            void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
            T await_resume() const
            {
                if (state->error)
                    std::rethrow_exception(state->error);
                if constexpr (!std::is_void_v<T>)
                    return *state->value;
            }
        };
        return Awaiter{m_state};
    }

private:
    void resumeWaiters()
    {
        auto state = m_state; // a waiter may drop the last other reference
        auto waiters = std::move(state->waiters);
        state->waiters.clear();
        for (auto handle : waiters)
            handle.resume();
    }

    std::shared_ptr<State> m_state;
};

namespace detail {

template <typename T>
DetachedCoroutine forwardOutcome(QCoro::Task<T> task, Completer<T> completer,
                                 std::shared_ptr<QTimer> timer, QString context)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            timer->stop();
            completer.complete();
        } else {
            auto value = co_await task;
            timer->stop();
            completer.complete(std::move(value));
        }
    } catch (...) {
        timer->stop();
        if (!completer.fail(std::current_exception()))
            debugTrace(QStringLiteral("Late failure after time limit (%1): %2")
                           .arg(context, describeException(std::current_exception())));
    }
}

} // namespace detail

// Waits for a task at most `limit`. When the limit is reached the wait fails with the
// exception made by `makeTimeoutError`; the task itself goes on and its outcome is dropped.
template <typename T>
QCoro::Task<T> waitAtMost(QCoro::Task<T> task, std::chrono::milliseconds limit,
                          std::function<std::exception_ptr()> makeTimeoutError,
                          QString context = {})
{
    Completer<T> completer;
    auto timer = std::make_shared<QTimer>();
    timer->setSingleShot(true);
    // A coarse timer may fire up to 5 % before the limit.
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer.get(), &QTimer::timeout, [completer, makeTimeoutError]() mutable {
        completer.fail(makeTimeoutError());
    });
    timer->start(limit);
    detail::forwardOutcome(std::move(task), completer, std::move(timer), std::move(context));
    co_return co_await completer.wait();
}

namespace detail {

template <typename T>
struct IsOptional : std::false_type {
};
template <typename U>
struct IsOptional<std::optional<U>> : std::true_type {
};

} // namespace detail

// Whether an outcome counts as no value: an empty optional or a null (smart) pointer.
template <typename T>
bool isAbsentValue(const T& value)
{
    if constexpr (detail::IsOptional<T>::value)
        return !value.has_value();
    else if constexpr (std::is_pointer_v<T>)
        return value == nullptr;
    else if constexpr (requires {
                           typename T::element_type;
                           value == nullptr;
                       })
        return value == nullptr;
    else
        return false;
}

// Runs a shared action. The frame holds the action, and so what it captured, for as long
// as its task runs, which may outlast a caller that stopped waiting.
template <typename T>
QCoro::Task<T> runSharedAction(std::shared_ptr<std::function<QCoro::Task<T>()>> action)
{
    co_return co_await (*action)();
}

// A pause on the event loop.
inline QCoro::Task<void> delayFor(std::chrono::milliseconds duration)
{
    co_await QCoro::sleepFor(duration);
}

} // namespace velmo
