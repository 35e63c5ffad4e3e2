/*
 * Tests AsyncOperationManager against a fake clock: results and identifiers, slot limits and the
 * priority queue, the manager's own time-out, absent results, which kinds of action execute
 * accepts, and periodic clean-up. The fixture starts long-running operations that each wait on a
 * Gate the test opens later. Its destructor opens every gate and waits until nothing runs, so no
 * operation outlives the manager. Time-based checks set the wall clock and advance the monotonic
 * clock separately, showing which one the manager reads.
 */
#include "core/managers/async_operation_manager.h"

#include "core/exceptions/app_exceptions.h"
#include "core/managers/gated_tasks.h"
#include "platform/copy_of.h"
#include "support/capture.h"
#include "support/fake_clock.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace velmo {
namespace {

// Builds a config with only a name and priority set; every other field keeps its default, so no
// time-out applies unless a test sets one.
OperationConfig named(const QString& name, OperationPriority priority = OperationPriority::normal)
{
    OperationConfig config;
    config.name = name;
    config.priority = priority;
    return config;
}

class AsyncOperationManagerTest : public ::testing::Test {
protected:
    // The gates are opened and the event loop drained in the body, which runs before any member is
    // destroyed, so every held action ends while the manager still exists.
    ~AsyncOperationManagerTest() override
    {
        // Nothing may still run once the manager is gone.
        for (auto& gate : m_gates)
            gate->open();
        EXPECT_TRUE(test::waitUntil([this] { return manager.runningCount() == 0; }));
        test::drainEvents();
    }

    // Starts an operation that runs until the returned gate opens.
    test::Gate& startHeld(const QString& name,
                          OperationPriority priority = OperationPriority::normal)
    {
        // Each Gate sits behind a unique_ptr so its address survives the vector growing; the
        // action captures it by reference.
        m_gates.push_back(std::make_unique<test::Gate>());
        test::Gate& gate = *m_gates.back();
        // The launched outcome is stored so it stays alive for the whole test rather than being
        // dropped here.
        m_outcomes.push_back(test::launch(manager.execute<bool>(
            [&gate]() -> QCoro::Task<bool> {
                co_await gate.wait();
                co_return true;
            },
            named(name, priority))));
        return gate;
    }

    void fillAllSlots()
    {
        for (int i = 0; i < 10; ++i)
            startHeld(QStringLiteral("running_%1").arg(i));
        ASSERT_EQ(manager.runningCount(), 10);
    }

    test::FakeClock clock;
    // A 10ms clean-up interval keeps clean-up tests short; with the 3600s retention, an ended
    // operation is removed only once more than 3600s have passed on the monotonic clock.
    AsyncOperationManager manager{
        clock, {.maxConcurrent = 10, .cleanupInterval = 10ms, .completedRetention = 3600s}};
    test::TraceCapture traces;

private:
    std::vector<std::unique_ptr<test::Gate>> m_gates;
    std::vector<Completer<bool>> m_outcomes;
};

TEST_F(AsyncOperationManagerTest, GivesTheValueAndNumbersIdentifiersFromOne)
{
    auto value = [](int v) {
        return [v]() -> QCoro::Task<int> {
            co_await delayFor(1ms);
            co_return copyOf(v);
        };
    };
    EXPECT_EQ(test::runTask(manager.execute<int>(value(0), {})), 0);
    EXPECT_EQ(test::runTask(manager.execute<int>(value(8), named("eight"))), 8);

    // The fake clock is not advanced here, so both identifiers carry the same millisecond and
    // differ only in the counter, which starts at 1.
    const QString ms = QString::number(clock.nowMs());
    const QStringList ids = manager.operationIds();
    EXPECT_EQ(ids, QStringList({"op_" + ms + "_1", "op_" + ms + "_2"}));
    EXPECT_EQ(manager.operationStatus(ids[0]), OperationStatus::completed);
    // An operation without a name is traced as "Operation_" followed by its identifier.
    EXPECT_TRUE(traces.contains("Executing operation: Operation_" + ids[0]));
    EXPECT_TRUE(traces.contains("Executing operation: eight"));
    EXPECT_TRUE(traces.containsPrefix("Operation completed: eight ("));
}

TEST_F(AsyncOperationManagerTest, TheEleventhWaitsForASlotAndStartsWhenOneEnds)
{
    test::Gate& firstGate = startHeld("first");
    for (int i = 1; i < 10; ++i)
        startHeld(QStringLiteral("running_%1").arg(i));
    ASSERT_EQ(manager.runningCount(), 10);

    // With all ten slots taken, the eleventh is queued rather than started, and it is traced with
    // its priority.
    startHeld("eleventh");
    const QString eleventh = manager.operationIds().last();
    EXPECT_EQ(manager.operationStatus(eleventh), OperationStatus::queued);
    EXPECT_EQ(manager.queuedOperationNames(), QStringList({"eleventh"}));
    EXPECT_TRUE(traces.contains("Operation queued: eleventh (priority: OperationPriority.normal)"));

    const QString first = manager.operationIds().first();
    // Ending one running operation frees a slot; the queued one takes it, so the running count
    // stays at 10.
    firstGate.open();
    ASSERT_TRUE(test::waitUntil(
        [&] { return manager.operationStatus(eleventh) == OperationStatus::running; }));
    EXPECT_EQ(manager.operationStatus(first), OperationStatus::completed);
    EXPECT_EQ(manager.runningCount(), 10);
    EXPECT_TRUE(manager.queuedOperationNames().isEmpty());
}

TEST_F(AsyncOperationManagerTest, QueuedOperationsWaitInPriorityOrderKeepingArrivalOrder)
{
    fillAllSlots();
    startHeld("low_a", OperationPriority::low);
    startHeld("normal_b", OperationPriority::normal);
    startHeld("low_c", OperationPriority::low);
    // normal_b arrived after low_a but sits ahead of it: higher priority goes first, and
    // operations of equal priority keep their arrival order (low_a before low_c).
    EXPECT_EQ(manager.queuedOperationNames(), QStringList({"normal_b", "low_a", "low_c"}));

    startHeld("high_d", OperationPriority::high);
    EXPECT_EQ(manager.queuedOperationNames(),
              QStringList({"high_d", "normal_b", "low_a", "low_c"}));

    startHeld("normal_e", OperationPriority::normal);
    startHeld("background_f", OperationPriority::background);
    startHeld("critical_g", OperationPriority::critical);
    // Final order runs critical, high, normal, low, background, with normal_b still before
    // normal_e.
    EXPECT_EQ(manager.queuedOperationNames(),
              QStringList({"critical_g", "high_d", "normal_b", "normal_e", "low_a", "low_c",
                           "background_f"}));
}

TEST_F(AsyncOperationManagerTest, AnActionOverItsLimitTimesOutAndFreesItsSlot)
{
    test::Gate never;
    OperationConfig config = named("stuck");
    config.timeout = 20ms;
    try {
        test::runTask(manager.execute<int>(
            [&never]() -> QCoro::Task<int> {
                co_await never.wait();
                co_return 1;
            },
            config));
        FAIL() << "expected a time-out";
    } catch (const TimeoutException& error) {
        // A time-out raised by the manager carries its own message and the configured 20ms limit,
        // and the operation's status becomes timeout.
        EXPECT_EQ(error.message(), "Operation timed out");
        EXPECT_EQ(error.timeout(), 20ms);
    }
    EXPECT_EQ(manager.operationStatus(manager.operationIds().last()), OperationStatus::timeout);
    EXPECT_EQ(manager.runningCount(), 0);
    EXPECT_TRUE(traces.containsPrefix("Operation failed: stuck - [TimeoutException]"));

    // The action goes on; its late end changes nothing.
    never.open();
    test::drainEvents();
    EXPECT_EQ(manager.operationStatus(manager.operationIds().last()), OperationStatus::timeout);
}

TEST_F(AsyncOperationManagerTest, AFailingActionFailsTheCallerUnchanged)
{
    OperationConfig config = named("own_timeout");
    // Five seconds is far longer than the action's 1ms delay, so only the action's own exception
    // can end this operation.
    config.timeout = 5s;
    auto failing = []() -> QCoro::Task<int> {
        co_await delayFor(1ms);
        throw TimeoutException("Request timed out", 2s);
    };
    try {
        test::runTask(manager.execute<int>(failing, config));
        FAIL() << "expected the action's failure";
    } catch (const TimeoutException& error) {
        EXPECT_EQ(error.message(), "Request timed out");
    }
    // The action's own time-out is a failure, not the manager's limit.
    EXPECT_EQ(manager.operationStatus(manager.operationIds().last()), OperationStatus::failed);
    EXPECT_EQ(manager.runningCount(), 0);
}

TEST_F(AsyncOperationManagerTest, AnAbsentValueFailsTheOperation)
{
    const QString message = "Operation completed successfully but returned null result";
    // Runs the task and expects an OperationFailure with the null-result message.
    auto expectNullFailure = [&](auto task) {
        try {
            test::runTask(std::move(task));
            ADD_FAILURE() << "expected the null-result failure";
        } catch (const OperationFailure& error) {
            EXPECT_EQ(error.message(), message);
        }
    };
    // An empty optional and a null shared_ptr both count as no result and fail the operation.
    expectNullFailure(manager.execute<std::optional<int>>(
        []() -> QCoro::Task<std::optional<int>> { co_return std::nullopt; }, {}));
    expectNullFailure(manager.execute<std::shared_ptr<int>>(
        []() -> QCoro::Task<std::shared_ptr<int>> { co_return std::shared_ptr<int>(); }, {}));

    // An optional that holds 0 is still a value and is returned as it is.
    EXPECT_EQ(test::runTask(manager.execute<std::optional<int>>(
                  []() -> QCoro::Task<std::optional<int>> { co_return 0; }, {})),
              0);
    auto moveOnly = [this]() -> QCoro::Task<int> {
        std::function<QCoro::Task<std::unique_ptr<int>>()> make =
            []() -> QCoro::Task<std::unique_ptr<int>> { co_return std::make_unique<int>(6); };
        auto owned = co_await manager.execute<std::unique_ptr<int>>(make, {});
        co_return std::move(*owned);
    };
    EXPECT_EQ(test::runTask(moveOnly()), 6);
}

// True when execute<int> accepts an action of the given type and value category.
template <typename Action>
concept ExecuteTakes = requires(AsyncOperationManager& manager, Action&& action)
{
    manager.execute<int>(std::forward<Action>(action), OperationConfig());
};
using OwningAction = decltype([text = QString()]() -> QCoro::Task<int> { co_return 0; });
// A closure that owns what it captures is taken only by name: written inside the caller's
// co_await, g++ 12 would free its captures twice. One that owns nothing is taken as it is.
static_assert(!ExecuteTakes<OwningAction>);
static_assert(!ExecuteTakes<std::function<QCoro::Task<int>()>>);
static_assert(ExecuteTakes<OwningAction&>);
static_assert(ExecuteTakes<const std::function<QCoro::Task<int>()>&>);
// A closure with no captures may be passed as a temporary.
static_assert(ExecuteTakes<decltype([]() -> QCoro::Task<int> { co_return 0; })>);

// The text is taken by value so the coroutine frame keeps its own copy while it waits on the gate.
QCoro::Task<int> sizeAfter(test::Gate* gate, QString text)
{
    co_await gate->wait();
    co_return int(text.size());
}

TEST_F(AsyncOperationManagerTest, KeepsItsOwnCopyOfTheActionWhileItRuns)
{
    test::Gate gate;
    // Awaited by a coroutine, and started by a caller whose action is gone before it ends.
    auto caller = [this](test::Gate* open) -> QCoro::Task<int> {
        const auto action = [open, text = QStringLiteral("a captured name long enough for the "
                                                         "heap")] { return sizeAfter(open, text); };
        const int value = co_await manager.execute<int>(action, named("awaited"));
        co_return value;
    };
    auto awaited = test::launch(caller(&gate));
    auto detached = [&] {
        const auto action = [&gate, text = QStringLiteral("another name, also on the heap")] {
            return sizeAfter(&gate, text);
        };
        return test::launch(manager.execute<int>(action, named("detached")));
    }();

    gate.open();
    ASSERT_TRUE(test::waitUntil([&] { return awaited.isCompleted() && detached.isCompleted(); }));
    // 40 and 30 are the lengths of the two captured strings.
    EXPECT_EQ(awaited.get(), 40);
    EXPECT_EQ(detached.get(), 30);
    EXPECT_EQ(manager.runningCount(), 0);
}

TEST_F(AsyncOperationManagerTest, CleanUpRemovesOperationsEndedMoreThanTheRetentionAgo)
{
    test::runTask(manager.execute<bool>([]() -> QCoro::Task<bool> { co_return true; }, {}));
    EXPECT_THROW(test::runTask(manager.execute<bool>(
                     []() -> QCoro::Task<bool> { throw std::runtime_error("failed"); }, {})),
                 std::runtime_error);
    startHeld("still_running");
    manager.start();
    EXPECT_TRUE(traces.contains("AsyncOperationManager started (event-driven mode)"));

    // Retention runs on the monotonic clock: moving the wall clock ages nothing.
    clock.set(clock.now().addDays(2));
    // Exactly 3600s is not more than the retention, so all three operations remain.
    clock.advance(3600s);
    // 50ms of real time gives the 10ms clean-up several chances to run.
    test::spinFor(50ms);
    EXPECT_EQ(manager.operationIds().size(), 3);

    clock.set(clock.now().addDays(-4));
    // One more millisecond puts the ended operations just past the retention; both are removed,
    // and the failed one is counted as completed in the trace, while the running one stays.
    clock.advance(1ms);
    ASSERT_TRUE(test::waitUntil([&] { return manager.operationIds().size() == 1; }));
    EXPECT_EQ(manager.operationStatus(manager.operationIds().first()), OperationStatus::running);
    EXPECT_TRUE(traces.contains("Cleaned up 2 completed operations"));
}

TEST_F(AsyncOperationManagerTest, TheDurationIsMeasuredOnTheMonotonicClock)
{
    const auto value = test::runTask(manager.execute<bool>(
        [this]() -> QCoro::Task<bool> {
            // The wall clock goes back an hour while the monotonic clock moves 250ms; the traced
            // duration is 250ms, so it comes from the monotonic clock.
            clock.set(clock.now().addSecs(-3600));
            clock.advance(250ms);
            co_return true;
        },
        named("timed")));
    EXPECT_TRUE(value);
    EXPECT_TRUE(traces.contains("Operation completed: timed (250ms)"));
}

TEST(OperationResult, TextFormNamesIdStatusAndDuration)
{
    OperationResult result;
    result.operationId = "op_1_1";
    result.status = OperationStatus::completed;
    result.duration = 1234ms;
    // Duration is printed in whole milliseconds and the status is printed with its enum name.
    EXPECT_EQ(result.toString(), "OperationResult(id: op_1_1, status: OperationStatus.completed, "
                                 "duration: 1234ms)");
}

} // namespace
} // namespace velmo
