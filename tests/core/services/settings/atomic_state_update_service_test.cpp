/*
 * Tests the atomic update service's retries, timeouts, serialization and absent-value handling
 * through executeAtomicOperation. Each test builds the service with a 100 ms pause unit, a fake
 * clock for the operation id and reported durations, and a trace capture of its log lines. Most
 * tests use a config of 40 ms per attempt and two attempts. Real waits are measured with
 * QElapsedTimer and compared against atLeast, which allows for early timers.
 */
#include "core/services/settings/atomic_state_update_service.h"
#include "support/capture.h"
#include "support/fake_clock.h"
#include "support/run_task.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velmo {
namespace {

// The pause unit is given to the service through its Timings. After a first attempt fails, the
// service waits one unit before the next attempt.
constexpr auto kPauseUnit = 100ms;
constexpr auto kLimit = 40ms;

// Qt's coarse timers may fire up to 5 % early, and elapsed times are whole milliseconds.
qint64 atLeast(std::chrono::milliseconds duration)
{
    // Takes 90 % of the duration, rounded down by integer division. For example, 100 ms gives 90,
    // and 2 × 40 + 100 = 180 ms gives 162.
    return duration.count() * 9 / 10;
}
// The operation type as the service names it in every trace line.
const QString kKind = QStringLiteral("AtomicOperationType.settingsUpdate");

AtomicOperationConfig shortConfig()
{
    // The three arguments are the type, the per-attempt timeout and the number of attempts.
    return AtomicOperationConfig{AtomicOperationType::settingsUpdate, kLimit, 2};
}

class AtomicStateUpdateServiceTest : public ::testing::Test {
protected:
    test::TraceCapture traces;
    test::FakeClock clock;
    AtomicStateUpdateService service{AtomicStateUpdateService::Timings{kPauseUnit}, clock};
};

TEST(AtomicOperationConfig, DefaultsToSettingsUpdateWithFiveSecondsAndTwoAttempts)
{
    const auto config = AtomicOperationConfig::withDefaults();
    EXPECT_EQ(config.type, AtomicOperationType::settingsUpdate);
    EXPECT_EQ(config.timeout, 5s);
    EXPECT_EQ(config.attempts, 2);
}

TEST_F(AtomicStateUpdateServiceTest, AnActionThatFailsOnceSucceedsOnTheSecondAttemptAfterAPause)
{
    int runs = 0;
    QElapsedTimer sinceFailure;
    qint64 pauseMs = 0;
    const auto result =
        test::runTask(service.executeAtomicOperation<int>(shortConfig(), [&]() -> QCoro::Task<int> {
            // The pause is read at the very start of run 2, before that run's own 1 ms delay, so
            // it covers only the service's wait.
            if (++runs == 2)
                pauseMs = sinceFailure.elapsed();
            co_await delayFor(1ms);
            if (runs == 1) {
                sinceFailure.start();
                throw std::runtime_error("disk busy");
            }
            co_return 7;
        }));

    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_EQ(runs, 2);
    EXPECT_GE(pauseMs, atLeast(kPauseUnit)) << "attempt 1 is followed by one pause unit";
    // The fake clock is not moved during this test, so the id stamp is its current reading and the
    // reported duration is 0 ms.
    const auto startedMs = clock.nowMs();
    EXPECT_EQ(
        traces.messages(),
        (QStringList{
            QStringLiteral("Starting atomic operation: %1 (ID: %1_%2)").arg(kKind).arg(startedMs),
            "Attempt 1 failed for " + kKind + ": disk busy",
            "Atomic operation completed: " + kKind + " in 0ms",
        }));
}

TEST_F(AtomicStateUpdateServiceTest, AnActionThatNeverCompletesFailsWithTheTimeOutAfterBothAttempts)
{
    int runs = 0;
    Completer<void> never;
    QElapsedTimer elapsed;
    elapsed.start();
    const auto result = test::runTask(
        service.executeAtomicOperation<void>(shortConfig(), [&]() -> QCoro::Task<void> {
            ++runs;
            co_await never.wait();
        }));

    EXPECT_FALSE(result.success);
    ASSERT_TRUE(result.error);
    EXPECT_TRUE(result.error->contains("Operation " + kKind + " timed out after 40ms"))
        << result.error->toStdString();
    EXPECT_EQ(runs, 2);
    // Each of the two attempts is cut off at 40 ms, with one pause unit between them, so at least
    // 162 ms must pass.
    EXPECT_GE(elapsed.elapsed(), atLeast(2 * kLimit + kPauseUnit));
    EXPECT_TRUE(traces.containsPrefix("Attempt 1 failed for " + kKind + ": "));
    EXPECT_TRUE(traces.containsPrefix("Attempt 2 failed for " + kKind + ": "));
    EXPECT_TRUE(traces.contains("Atomic operation failed: " + kKind + " - " + *result.error));
    // Completing the completer lets the two abandoned action coroutines, which are still waiting
    // on it, run to their end.
    never.complete();
}

TEST_F(AtomicStateUpdateServiceTest, ATimedOutActionRunsOnWithItsCapturesAlive)
{
    Completer<void> release;
    auto finished = std::make_shared<QStringList>();
    // A single 5 ms attempt fails on timeout while the action is still waiting on release.
    const auto result = test::runTask(service.executeAtomicOperation<void>(
        AtomicOperationConfig{AtomicOperationType::settingsUpdate, 5ms, 1},
        [finished, release, label = QStringLiteral("slow write")]() -> QCoro::Task<void> {
            co_await release.wait();
            finished->append(label);
        }));

    EXPECT_FALSE(result.success);
    EXPECT_TRUE(finished->isEmpty());
    // The action keeps running after its timeout. Because the list, the completer and the label
    // were captured by value, it can still append when released.
    release.complete();
    ASSERT_EQ(finished->size(), 1);
    EXPECT_EQ(finished->front(), "slow write");
}

TEST_F(AtomicStateUpdateServiceTest, TheDurationIsMeasuredOnTheMonotonicClock)
{
    const auto result = test::runTask(
        service.executeAtomicOperation<void>(shortConfig(), [&]() -> QCoro::Task<void> {
            // The wall clock is set back an hour and the monotonic one moved on 250 ms. The
            // reported duration follows the monotonic clock alone.
            clock.set(clock.now().addSecs(-3600));
            clock.advance(250ms);
            co_return;
        }));
    EXPECT_TRUE(result.success);
    EXPECT_TRUE(traces.contains("Atomic operation completed: " + kKind + " in 250ms"));
}

TEST_F(AtomicStateUpdateServiceTest, UpdatesOfOneKindStartedTogetherNeverOverlap)
{
    int running = 0;
    int mostAtOnce = 0;
    QStringList order;
    auto update = [&](QString name) {
        return service.executeAtomicOperation<void>(
            shortConfig(), [&, name]() -> QCoro::Task<void> {
                mostAtOnce = std::max(mostAtOnce, ++running);
                order.append(name + " start");
                co_await delayFor(10ms);
                order.append(name + " end");
                --running;
            });
    };
    // All three operations are created before any is awaited. The service still runs them one at a
    // time, in the order they were started.
    auto all = [&]() -> QCoro::Task<std::vector<AtomicOperationResult>> {
        auto a = update("a");
        auto b = update("b");
        auto c = update("c");
        std::vector<AtomicOperationResult> results;
        results.push_back(co_await std::move(a));
        results.push_back(co_await std::move(b));
        results.push_back(co_await std::move(c));
        co_return results;
    };

    const auto results = test::runTask(all());
    for (const auto& result : results)
        EXPECT_TRUE(result.success);
    EXPECT_EQ(mostAtOnce, 1);
    EXPECT_EQ(order, (QStringList{"a start", "a end", "b start", "b end", "c start", "c end"}));
    // Only b and c find an operation of the same type already running, so the waiting message
    // appears twice.
    EXPECT_EQ(traces.messages().count("Operation " + kKind + " already in progress, waiting..."),
              2);
}

TEST_F(AtomicStateUpdateServiceTest, AnAbsentValueIsRetriedAndThenReportedAsAFailure)
{
    int optionalRuns = 0;
    // An empty optional counts as no result. It is retried through both attempts and then reported
    // as failed with this fixed message.
    const auto optionalResult = test::runTask(service.executeAtomicOperation<std::optional<int>>(
        shortConfig(), [&]() -> QCoro::Task<std::optional<int>> {
            ++optionalRuns;
            co_return std::nullopt;
        }));
    EXPECT_FALSE(optionalResult.success);
    EXPECT_EQ(optionalResult.error, "Operation failed after 2 attempts");
    EXPECT_EQ(optionalRuns, 2);
    EXPECT_TRUE(traces.contains("Atomic operation failed: " + kKind +
                                " - Operation failed after 2 attempts"));

    const auto pointerResult = test::runTask(service.executeAtomicOperation<const int*>(
        shortConfig(), []() -> QCoro::Task<const int*> { co_return nullptr; }));
    EXPECT_FALSE(pointerResult.success);

    static const int stored = 3;
    const auto presentResult = test::runTask(service.executeAtomicOperation<const int*>(
        shortConfig(), []() -> QCoro::Task<const int*> { co_return &stored; }));
    EXPECT_TRUE(presentResult.success);
}

TEST_F(AtomicStateUpdateServiceTest, AnActionThatThrowsBeforeGivingATaskCountsAsAFailedAttempt)
{
    int calls = 0;
    const auto result = test::runTask(
        service.executeAtomicOperation<void>(shortConfig(), [&]() -> QCoro::Task<void> {
            // The first call throws before producing any task. That is counted as a failed
            // attempt, and the second call returns a task that completes at once.
            if (++calls == 1)
                throw std::runtime_error("no task");
            return []() -> QCoro::Task<void> { co_return; }();
        }));
    EXPECT_TRUE(result.success);
    EXPECT_TRUE(traces.contains("Attempt 1 failed for " + kKind + ": no task"));
}

TEST_F(AtomicStateUpdateServiceTest, TheMixinRunsThroughItsService)
{
    struct SettingsHolder : AtomicStateOperationsMixin {
        using AtomicStateOperationsMixin::AtomicStateOperationsMixin;
    };
    // The mixin is built on the existing service, and atomicOperation goes through that service.
    // The trace therefore records two completions: the direct call and the mixin call.
    SettingsHolder holder(service);
    test::runTask(service.executeAtomicOperation<void>(shortConfig(),
                                                       []() -> QCoro::Task<void> { co_return; }));

    const auto result = test::runTask(
        holder.atomicOperation<void>(shortConfig(), []() -> QCoro::Task<void> { co_return; }));
    EXPECT_TRUE(result.success);
    EXPECT_EQ(traces.messages().count("Atomic operation completed: " + kKind + " in 0ms"), 2);
}

} // namespace
} // namespace velmo
