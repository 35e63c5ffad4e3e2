#pragma once

#include "core/utils/async_utils.h"
#include "core/utils/long_deadline_timer.h"

#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace velmo {

// `waitAtMost` with its limit read on `clock`'s monotonic time, so that a test moves a fake
// clock past the limit instead of waiting for it; Qt's timer looks at the clock again after
// each `longestArm` (a limit within one arm runs on Qt's time alone). As there, the task goes
// on after the limit and its late outcome is dropped.
template <typename T>
QCoro::Task<T> waitAtMost(QCoro::Task<T> task, std::chrono::milliseconds limit,
                          std::function<std::exception_ptr()> makeTimeoutError, const Clock& clock,
                          std::chrono::milliseconds longestArm, QString context = {})
{
    struct Limit {
        Limit(const Clock& clock, std::chrono::milliseconds longestArm)
            : deadline(clock, longestArm)
        {
        }
        LongDeadlineTimer deadline;
        // What the forwarding stops once the task has ended; never started, as the deadline
        // beside it ends the wait.
        QTimer unused;
    };
    Completer<T> completer;
    auto held = std::make_shared<Limit>(clock, longestArm);
    held->deadline.start(
        limit, [completer, makeTimeoutError]() mutable { completer.fail(makeTimeoutError()); });
    // Shares the block's ownership: the deadline lives as long as the task runs.
    std::shared_ptr<QTimer> timer(held, &held->unused);
    detail::forwardOutcome(std::move(task), completer, std::move(timer), std::move(context));
    co_return co_await completer.wait();
}

} // namespace velmo
