#pragma once

#include "core/utils/async_utils.h"

#include <QCoroTask>

namespace velmo::test {

// Lets an action run until the test opens it.
class Gate {
public:
    void open() { m_opened.complete(); }
    auto wait() const { return m_opened.wait(); }

private:
    Completer<void> m_opened;
};

// Starts a task without waiting; its outcome lands in the returned completer.
template <typename T> Completer<T> launch(QCoro::Task<T> task)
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

} // namespace velmo::test
