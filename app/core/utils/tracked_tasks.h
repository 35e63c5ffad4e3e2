#pragma once

#include "core/utils/async_utils.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace velmo {

// The work one owner starts without waiting: each task is counted while it runs, so the
// owner's disposal can wait until none runs. Failures go where `startDetached` sends them.
class TrackedTasks {
public:
    template <typename T>
    void start(QCoro::Task<T> task, const QString& context)
    {
        ++m_state->running;
        startDetached(track(std::move(task), m_state), context);
    }

    int running() const { return m_state->running; }

    // Settles once no task runs, at once when none does.
    QCoro::Task<void> whenIdle()
    {
        const std::shared_ptr<State> state = m_state;
        while (state->running > 0) {
            Completer<void> idle;
            state->idle.push_back(idle);
            co_await idle.wait();
        }
    }

private:
    struct State {
        int running = 0;
        std::vector<Completer<void>> idle;
    };

    template <typename T>
    static QCoro::Task<void> track(QCoro::Task<T> task, std::shared_ptr<State> state)
    {
        // Counted down however the task ends, a failure included.
        struct Done {
            std::shared_ptr<State> counted;
            ~Done()
            {
                if (--counted->running > 0)
                    return;
                auto waiting = std::exchange(counted->idle, {});
                for (Completer<void>& idle : waiting)
                    idle.complete();
            }
        } done{state};
        co_await std::move(task);
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace velmo
