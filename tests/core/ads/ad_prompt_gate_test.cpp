/*
 * Tests the gate's count of prompts running through runBlocked: nesting counts up and back down, a
 * failing prompt still gives its count back, and lowering never goes below zero. The static
 * asserts check which action types runBlocked accepts.
 */
#include "core/ads/ad_prompt_gate.h"
#include "core/utils/async_utils.h"
#include "support/run_task.h"

#include <QString>

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmo {
namespace {

// True when runBlocked can be called with an action of this type and value category.
template <typename Action>
concept GateTakes = requires(Action&& action)
{
    AdPromptGate::runBlocked(std::forward<Action>(action));
};
using OwningAction = decltype([text = QString()]() -> QCoro::Task<void> { co_return; });
// A closure that owns what it captures is taken only by name: written inside the caller's
// co_await, g++ 12 would free its captures twice.
static_assert(!GateTakes<OwningAction>);
// An lvalue reference to the same closure is accepted, so callers keep the closure in a named
// variable.
static_assert(GateTakes<OwningAction&>);

TEST(AdPromptGate, NestedPromptsCountUpAndBackToZero)
{
    ASSERT_EQ(AdPromptGate::activeCount(), 0);
    Completer<> innerShown;
    Completer<> closeInner;
    Completer<> closeOuter;

    // Both prompts start at once through test::launch and stop at their waits, so the count is 2
    // while both are open.
    auto outer = test::launch(AdPromptGate::runBlocked([&]() -> QCoro::Task<int> {
        const int inner = co_await AdPromptGate::runBlocked([&]() -> QCoro::Task<int> {
            innerShown.complete();
            co_await closeInner.wait();
            co_return 2;
        });
        co_await closeOuter.wait();
        co_return inner + 1;
    }));

    EXPECT_TRUE(innerShown.isCompleted());
    EXPECT_EQ(AdPromptGate::activeCount(), 2);
    // The count is checked right after each complete, with no event-loop turn, so the waiting
    // prompt must resume synchronously.
    closeInner.complete();
    EXPECT_EQ(AdPromptGate::activeCount(), 1);
    closeOuter.complete();
    ASSERT_TRUE(outer.isCompleted());
    EXPECT_EQ(outer.get(), 3);
    EXPECT_EQ(AdPromptGate::activeCount(), 0);
}

TEST(AdPromptGate, AFailingPromptLeavesTheCountAndPassesTheFailureOn)
{
    // A raise outside runBlocked sets a base count of 1, so the prompt brings it to 2 and its
    // failure must leave exactly 1.
    AdPromptGate::raise();
    Completer<> fail;
    auto prompt = test::launch(AdPromptGate::runBlocked([&]() -> QCoro::Task<void> {
        co_await fail.wait();
        throw std::logic_error("sheet failed");
    }));
    EXPECT_EQ(AdPromptGate::activeCount(), 2);

    fail.complete();
    ASSERT_TRUE(prompt.isCompleted());
    EXPECT_THROW(
        {
            try {
                prompt.get();
            } catch (const std::logic_error& e) {
                EXPECT_STREQ(e.what(), "sheet failed");
                throw;
            }
        },
        std::logic_error);
    EXPECT_EQ(AdPromptGate::activeCount(), 1);
    AdPromptGate::lower();
}

// Lowering at zero leaves zero, and a second lower after one raise is ignored the same way.
TEST(AdPromptGate, LoweringStopsAtZero)
{
    AdPromptGate::lower();
    EXPECT_EQ(AdPromptGate::activeCount(), 0);
    AdPromptGate::raise();
    AdPromptGate::lower();
    AdPromptGate::lower();
    EXPECT_EQ(AdPromptGate::activeCount(), 0);
}

} // namespace
} // namespace velmo
