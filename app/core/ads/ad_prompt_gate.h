#pragma once

#include "core/utils/await_safe_operation.h"

#include <QCoroTask>

#include <type_traits>

namespace velmo {

// How many blocking prompts (sheets or dialogs that promotions must not cover) are on
// screen. Promotional prompts wait while the count is 1 or more.
class AdPromptGate {
public:
    static int activeCount();

    // For prompts that show and close themselves; lowering stops at 0.
    static void raise();
    static void lower();

    // Runs the action with the count raised, lowering it again however the action ends. The
    // action is copied before the first wait.
    template <typename Action>
    requires AwaitSafeOperation<Action>
    static auto runBlocked(Action&& action)
        -> QCoro::Task<typename OperationTask<Action>::value_type>;
};

template <typename Action>
requires AwaitSafeOperation<Action>
auto AdPromptGate::runBlocked(Action&& action)
    -> QCoro::Task<typename OperationTask<Action>::value_type>
{
    // Its own copy: the caller's may be gone before the action's task ends.
    std::remove_cvref_t<Action> own = action;
    struct Raised {
        Raised() { AdPromptGate::raise(); }
        ~Raised() { AdPromptGate::lower(); }
        Raised(const Raised&) = delete;
        Raised& operator=(const Raised&) = delete;
    } raised;
    co_return co_await own();
}

} // namespace velmo
