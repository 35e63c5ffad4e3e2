#pragma once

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

    // Runs the action with the count raised, lowering it again however the action ends.
    template <typename Action>
    static auto runBlocked(Action action)
        -> QCoro::Task<typename std::invoke_result_t<Action&>::value_type>;
};

template <typename Action>
auto AdPromptGate::runBlocked(Action action)
    -> QCoro::Task<typename std::invoke_result_t<Action&>::value_type>
{
    struct Raised {
        Raised() { AdPromptGate::raise(); }
        ~Raised() { AdPromptGate::lower(); }
        Raised(const Raised&) = delete;
        Raised& operator=(const Raised&) = delete;
    } raised;
    co_return co_await action();
}

} // namespace velmo
