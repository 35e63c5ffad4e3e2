/*
 * Drives the settings state manager through its lifecycle against real user preferences in a
 * temporary folder: loading defaults and stored switches, refreshing cache statistics, resetting,
 * and saving, where one failed write is survived and two end in the error state. A listener added
 * in the fixture records the state at every notification, so tests compare the sequence of states
 * and not just the end. The mixin tests pair the manager with a frame scheduler and check that
 * loading waits for the end of a frame and that a destroyed screen neither loads nor rebuilds.
 * Compile-time checks pin which kinds of closure handleAsyncOperation accepts.
 */
#include "../settings_fixture.h"

#include "core/services/settings/settings_state_manager.h"
#include "support/capture.h"
#include "support/run_task.h"

#include <QHashFunctions>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace velmo {
namespace {

using test::runTask;

// Suspends until the gate is completed, then throws with the given reason; reason is a by-value
// coroutine parameter, so the frame holds its own copy while suspended, and the throw surfaces
// where the returned task is awaited.
QCoro::Task<void> failAfter(Completer<void> gate, QString reason)
{
    co_await gate.wait();
    throw std::runtime_error(reason.toStdString());
}

class SettingsStateManagerTest : public test::UserPrefsFixture {
protected:
    // The base fixture is built first, so clock and appCache already exist when atomic and the
    // manager take them; the manager is made in the body, after every member including stats is
    // initialized.
    SettingsStateManagerTest()
        : atomic(AtomicStateUpdateService::Timings{std::chrono::milliseconds(1)}, clock)
    {
        SettingsStateSources sources;
        sources.appCache = appCache.get();
        // The source reads statsFail and stats through this at each call, so a test can change
        // them after construction and the next load or refresh sees the new values.
        sources.cacheStats = [this] {
            if (statsFail)
                throw std::runtime_error("statistics unavailable");
            return stats;
        };
        sources.atomicService = &atomic;
        sources.clock = &clock;
        manager = std::make_unique<SettingsStateManager>(std::move(sources));
        // Records the manager's state at every notification; for initialize this yields loading
        // then loaded.
        manager->addListener([this] { seen.push_back(manager->state().state); });
    }

    AtomicStateUpdateService atomic;
    std::unique_ptr<SettingsStateManager> manager;
    nlohmann::ordered_json stats = {{"configCache", {{"fileCount", 3}}}};
    bool statsFail = false;
    std::vector<SettingsState> seen;
};

TEST_F(SettingsStateManagerTest, AFreshInstallationLoadsTheDefaultsAndTheStatistics)
{
    // The capture must exist before initialize runs to collect its messages.
    test::LogCapture log;
    runTask(manager->initialize());

    const auto& state = manager->state();
    EXPECT_EQ(seen, (std::vector{SettingsState::loading, SettingsState::loaded}));
    EXPECT_TRUE(state.backgroundOptimization);
    EXPECT_TRUE(state.smartCacheEnabled);
    EXPECT_FALSE(state.killSwitchEnabled);
    EXPECT_FALSE(state.alwaysEnableKillSwitchOnSwitch);
    EXPECT_EQ(state.language, "en");
    EXPECT_EQ(state.cacheStats, stats);
    EXPECT_FALSE(state.errorMessage);
    // The logged result shows the kill switch reads as false when nothing is stored.
    EXPECT_TRUE(log.contains("Settings init: Kill switch enabled result: "
                             "Result(success, data: false)"));
    EXPECT_TRUE(log.contains("SettingsStateManager initialization completed successfully"));
}

TEST_F(SettingsStateManagerTest, StoredAndMistypedSwitchesAreReadWithTheirDefaultsAsFallback)
{
    // Well-typed stored switches replace the defaults.
    store->setBool("kill_switch_enabled", true);
    store->setBool("background_optimization_enabled", false);
    // Of the wrong kind: the kill switch must not stay on, smart cache keeps its value.
    store->setString("always_enable_kill_switch_on_switch", "yes");
    store->setString("smart_cache_enabled", "no");

    runTask(manager->initialize());

    const auto& state = manager->state();
    EXPECT_EQ(state.state, SettingsState::loaded);
    EXPECT_TRUE(state.killSwitchEnabled);
    EXPECT_FALSE(state.backgroundOptimization);
    EXPECT_FALSE(state.alwaysEnableKillSwitchOnSwitch);
    EXPECT_TRUE(state.smartCacheEnabled);
}

TEST_F(SettingsStateManagerTest, AFailedStatisticsRefreshEndsLoadedWithTheOldStatistics)
{
    runTask(manager->initialize());
    // Drops the two entries from initialize so only the refresh's notifications are compared.
    seen.clear();
    statsFail = true;
    runTask(manager->refreshCacheStats());

    // Even when the source throws, the refresh passes through refreshing back to loaded, not
    // error, and keeps the statistics from initialize.
    EXPECT_EQ(seen, (std::vector{SettingsState::refreshing, SettingsState::loaded}));
    EXPECT_EQ(manager->state().cacheStats, stats);
    EXPECT_FALSE(manager->state().isRefreshingCache);

    statsFail = false;
    stats = {{"configCache", {{"fileCount", 4}}}};
    // With the source working again the next refresh replaces the statistics, here with fileCount
    // 4.
    runTask(manager->refreshCacheStats());
    EXPECT_EQ(manager->state().cacheStats, stats);
}

TEST_F(SettingsStateManagerTest, SnapshotsDifferingOnlyInStatisticsAndTimeAreEqual)
{
    const SettingsStateData first;
    // copyWith takes the new state plus designated overrides; only cacheStats and lastUpdated
    // change here, the time one day later.
    auto second =
        first.copyWith(SettingsState::initial, {.cacheStats = nlohmann::ordered_json{{"x", 1}},
                                                .lastUpdated = clock.now().addDays(1)});
    // Equality and hashing leave out cacheStats and lastUpdated, so these two compare equal and
    // hash alike.
    EXPECT_EQ(first, second);
    EXPECT_EQ(qHash(first), qHash(second));
    // An error message that is present but empty still differs from having none.
    EXPECT_NE(first, first.copyWith(SettingsState::initial, {.errorMessage = QString()}));
    // The state takes part in the hash: initial and loaded must hash apart.
    EXPECT_NE(qHash(first), qHash(first.copyWith(SettingsState::loaded)));

    // At the defaults already: only the time would change, so nobody hears of it.
    manager->reset();
    EXPECT_TRUE(seen.empty());
}

TEST_F(SettingsStateManagerTest, ResetOfALoadedSnapshotNotifiesEvenAtTheDefaultValues)
{
    runTask(manager->initialize());
    seen.clear();
    manager->reset();
    // Loaded back to initial is a real change, so reset notifies once even though every switch is
    // already at its default.
    EXPECT_EQ(seen, std::vector{SettingsState::initial});
    // Reset also drops the statistics, leaving a null cacheStats.
    EXPECT_FALSE(manager->state().cacheStats);
}

TEST_F(SettingsStateManagerTest, AStoreFailingTwiceEndsInErrorAndALaterSuccessClearsIt)
{
    runTask(manager->initialize());
    seen.clear();
    test::LogCapture log;
    // The first attempt and its retry both fail, leaving the counter at zero, so the next call's
    // write goes through.
    store->failingWrites = 2;
    runTask(manager->updateSmartCacheEnabled(false));

    EXPECT_EQ(manager->state().state, SettingsState::error);
    // The failed save leaves the in-memory switch at its old true value.
    EXPECT_TRUE(manager->state().smartCacheEnabled);
    ASSERT_TRUE(manager->state().errorMessage);
    EXPECT_TRUE(manager->state().errorMessage->startsWith("Failed to save smart cache setting: "))
        << manager->state().errorMessage->toStdString();
    // The same error message is logged behind the prefix "Atomic operation failed: ".
    EXPECT_TRUE(log.contains("Atomic operation failed: " + *manager->state().errorMessage));
    EXPECT_EQ(seen.back(), SettingsState::error);

    // Repeating the call now succeeds, clears the error and returns to loaded.
    runTask(manager->updateSmartCacheEnabled(false));
    EXPECT_EQ(manager->state().state, SettingsState::loaded);
    EXPECT_FALSE(manager->state().smartCacheEnabled);
    EXPECT_FALSE(manager->state().errorMessage);
    // Reading back through the app cache shows the value reached the preferences file.
    EXPECT_EQ(runTask(appCache->getSmartCacheEnabled()).data, false);
    EXPECT_TRUE(log.contains("updateSmartCacheEnabled completed successfully"));
}

TEST_F(SettingsStateManagerTest, AStoreFailingOnceSucceedsOnTheSecondAttempt)
{
    runTask(manager->initialize());
    seen.clear();
    test::LogCapture log;
    // One failing write is absorbed: the retry succeeds and no error reaches the state.
    store->failingWrites = 1;
    runTask(manager->updateBackgroundOptimization(false));

    EXPECT_EQ(manager->state().state, SettingsState::loaded);
    EXPECT_FALSE(manager->state().backgroundOptimization);
    EXPECT_FALSE(manager->state().errorMessage);
    EXPECT_EQ(runTask(appCache->getBackgroundOptimization()).data, false);
    EXPECT_TRUE(log.contains("updateBackgroundOptimization(false) called"));
    EXPECT_TRUE(log.contains("Background optimization saved successfully, updating state"));
    EXPECT_TRUE(log.contains("updateBackgroundOptimization completed successfully"));
}

// Adds a frame scheduler and a count of rebuild callbacks to the manager fixture.
class SettingsStateMixinTest : public SettingsStateManagerTest {
protected:
    FrameScheduler scheduler;
    int rebuilds = 0;
};

TEST_F(SettingsStateMixinTest, LoadsAfterTheNextFrameAndRebuildsOnEveryChange)
{
    SettingsStateMixin mixin([this] { ++rebuilds; }, *manager, scheduler);
    // Draining events before any frame shows construction alone does not start loading.
    test::drainEvents();
    EXPECT_EQ(mixin.settingsState().state, SettingsState::initial);

    // Ending a frame starts the load; the callback runs for loading and for loaded, hence two
    // rebuilds.
    scheduler.beginFrame();
    scheduler.endFrame();
    ASSERT_TRUE(
        test::waitUntil([&] { return mixin.settingsState().state == SettingsState::loaded; }));
    EXPECT_EQ(rebuilds, 2);

    // A second visit reuses the loaded snapshot.
    SettingsStateMixin again([] {}, *manager, scheduler);
    scheduler.beginFrame();
    scheduler.endFrame();
    test::drainEvents();
    // seen was never cleared, so its two entries are still the first mixin's loading and loaded:
    // no second initialize ran.
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(SettingsStateMixinTest, AScreenGoneBeforeTheFrameNeitherLoadsNorRebuilds)
{
    {
        // The mixin is destroyed at the closing brace, before any frame ends.
        SettingsStateMixin mixin([this] { ++rebuilds; }, *manager, scheduler);
    }
    scheduler.beginFrame();
    scheduler.endFrame();
    test::drainEvents();
    // The frame after its destruction started no load.
    EXPECT_EQ(manager->state().state, SettingsState::initial);

    // A later direct initialize notifies, but the destroyed mixin's callback is no longer called.
    runTask(manager->initialize());
    EXPECT_EQ(rebuilds, 0);
}

TEST_F(SettingsStateMixinTest, HandleAsyncOperationGivesAFailureInsteadOfThrowing)
{
    SettingsStateMixin mixin([] {}, *manager, scheduler);
    test::LogCapture log;
    // The operation throws before its first suspension; handleAsyncOperation turns that into a
    // failed result carrying the error instead of rethrowing.
    const auto failed = runTask(mixin.handleAsyncOperation(
        []() -> QCoro::Task<int> {
            throw std::runtime_error("boom");
            co_return 0;
        },
        QStringLiteral("clearCache")));
    EXPECT_FALSE(failed.isSuccess);
    ASSERT_TRUE(failed.error);
    // The failure is logged at error level in the settings category.
    const bool logged = std::any_of(log.entries().begin(), log.entries().end(), [](const auto& e) {
        return e.level == LogLevel::error && e.category == "settings";
    });
    EXPECT_TRUE(logged);

    // A succeeding operation's value comes back as the result's data.
    const auto passed = runTask(mixin.handleAsyncOperation(
        []() -> QCoro::Task<int> { co_return 7; }, QStringLiteral("count")));
    EXPECT_EQ(passed.data, 7);
}

// True when handleAsyncOperation can be called with the operation forwarded as given, so the two
// checks below compare a temporary closure with an lvalue reference to one.
template <typename Operation>
concept MixinTakes = requires(SettingsStateMixin& mixin, Operation&& operation)
{
    mixin.handleAsyncOperation(std::forward<Operation>(operation), QString());
};
using OwningOperation = decltype([text = QString()]() -> QCoro::Task<void> { co_return; });
// A closure that owns what it captures is taken only by name: written inside the caller's
// co_await, g++ 12 would free its captures twice.
static_assert(!MixinTakes<OwningOperation>);
static_assert(MixinTakes<OwningOperation&>);

TEST_F(SettingsStateMixinTest, AnAwaitedOperationKeepsWhatItCapturedUntilItFails)
{
    SettingsStateMixin mixin([] {}, *manager, scheduler);
    test::LogCapture log;
    Completer<void> gate;
    // The outer coroutine keeps the failing closure as a local and passes it by name, the form the
    // static checks allow.
    auto clearCache = [](SettingsStateMixin& helper, Completer<void> open) -> QCoro::Task<bool> {
        // reason and the completer are copied into the closure; each call of it hands failAfter
        // fresh copies.
        const auto failing = [reason = QStringLiteral("preferences are read-only"), open] {
            return failAfter(open, reason);
        };
        const auto result = co_await helper.handleAsyncOperation(failing, "Clear Cache");
        co_return result.isSuccess;
    };
    // launch starts the coroutine, which suspends in failAfter on the gate until complete() below.
    auto cleared = test::launch(clearCache(mixin, gate));
    gate.complete();
    ASSERT_TRUE(test::waitUntil([&] { return cleared.isCompleted(); }));

    EXPECT_FALSE(cleared.get());
    // The logged error carries the captured reason, so the capture was still intact when the
    // operation threw after the wait.
    const bool logged = std::any_of(log.entries().begin(), log.entries().end(), [](const auto& e) {
        return e.level == LogLevel::error && e.category == "settings" &&
               e.message == "Clear Cache failed" && e.error &&
               e.error->contains("preferences are read-only");
    });
    EXPECT_TRUE(logged);
}

} // namespace
} // namespace velmo
