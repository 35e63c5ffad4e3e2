#pragma once

#include "core/utils/async_utils.h"

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>

namespace velmo {

// Runs `work` once for `once`: the first call runs it; every later call, during that run or
// after it, waits for its end and shares its outcome.
inline QCoro::Task<void> runOnce(std::optional<Completer<void>>& once,
                                 std::function<QCoro::Task<void>()> work)
{
    if (once) {
        const Completer<void> shared = *once;
        co_await shared.wait();
        co_return;
    }
    Completer<void> done;
    once = done;
    std::exception_ptr failure;
    try {
        co_await work();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        done.fail(failure);
        std::rethrow_exception(failure);
    }
    done.complete();
}

} // namespace velmo
