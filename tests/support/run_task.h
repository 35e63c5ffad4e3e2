#pragma once

#include "core/utils/async_utils.h"
#include "support/event_loop_waits.h"
#include "support/qt_printers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

namespace velmo::test {

// Thrown when a task or condition did not finish within the test's time limit.
struct TestTimeLimitExceeded : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Starts a task without waiting; its outcome lands in the returned completer.
template <typename T>
Completer<T> launch(QCoro::Task<T> task)
{
    Completer<T> outcome;
    [](QCoro::Task<T> inner, Completer<T> done) -> detail::DetachedCoroutine {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await inner;
                done.complete();
            } else {
                done.complete(co_await inner);
            }
        } catch (...) {
            done.fail(std::current_exception());
        }
    }(std::move(task), outcome);
    return outcome;
}

// A task done at once, for stand-ins of asynchronous callbacks.
template <typename T>
QCoro::Task<T> readyTask(T value)
{
    co_return value;
}

inline QCoro::Task<void> readyTask()
{
    co_return;
}

// Runs the event loop until the task completes and gives its value or rethrows its
// failure. A task still running after `limit` fails the test.
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = kHangLimit)
{
    Completer<T> completer = launch(std::move(task));

    QElapsedTimer elapsed;
    elapsed.start();
    while (!completer.isCompleted()) {
        if (elapsed.elapsed() > limit.count()) {
            ADD_FAILURE() << "task did not finish within " << limit.count() << " ms";
            throw TestTimeLimitExceeded("task did not finish in time");
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return completer.get();
}

// Delivers every event already posted (queued stream deliveries, zero timers).
inline void drainEvents()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The outcome of a task started with `launch`, rethrown here.
inline QCoro::Task<void> outcomeOf(Completer<void> launched)
{
    co_await launched.wait();
}

} // namespace velmo::test
