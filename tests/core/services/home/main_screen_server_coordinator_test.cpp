/*
 * Tests MainScreenServerCoordinator against a HomeCatalogDouble that shares the fixture's
 * ServerListStore. The fixture wires the coordinator's three callbacks into counters, so each test
 * can check how many selection changes, not-authenticated reports and fleet preloads occurred. The
 * retry delay is shortened to 20 ms so the retry tests finish quickly. Each coroutine is driven to
 * completion with runTask, and then the double's `calls` log is compared with the exact sequence
 * of catalog operations expected.
 */
#include "core/services/catalog/server_list_store.h"
#include "core/services/home/home_catalog_double.h"
#include "core/services/home/main_screen_server_coordinator.h"
#include "support/run_task.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

// Builds a minimal server from an id. The name is the upper-cased id and the country is the id
// itself, which is enough for tests that compare servers by id.
VpnServer server(const QString& id)
{
    VpnServer result;
    result.id = id;
    result.name = id.toUpper();
    result.country = id;
    return result;
}

class CoordinatorTest : public ::testing::Test {
protected:
    CoordinatorTest()
    {
        // The double is built over the same `store` the coordinator receives. The raw pointer is
        // taken before ownership moves into the coordinator, so tests can still script and inspect
        // the double.
        auto owned = std::make_unique<HomeCatalogDouble>(store);
        catalog = owned.get();
        // The callbacks are, in order: selection changed, not authenticated, and fleet preloaded.
        // Only retryDelay is overridden, so maxRetries keeps its default of 3.
        coordinator = std::make_unique<MainScreenServerCoordinator>(
            MainScreenServerCoordinator::Callbacks{
                [this] { ++selectionChanges; }, [this] { ++notAuthenticated; },
                [this](const QList<VpnServer>& fleet) { preloaded << fleet.size(); }},
            std::move(owned), &store, MainScreenServerCoordinatorTimings{.retryDelay = 20ms});
    }

    ServerListStore store;
    HomeCatalogDouble* catalog = nullptr;
    std::unique_ptr<MainScreenServerCoordinator> coordinator;
    int selectionChanges = 0;
    int notAuthenticated = 0;
    // One entry per preload callback, holding the size of the fleet it received.
    QList<qsizetype> preloaded;
};

TEST_F(CoordinatorTest, DefaultRetryWaitIsTwoSeconds)
{
    EXPECT_EQ(MainScreenServerCoordinatorTimings{}.retryDelay, 2s);
    EXPECT_EQ(MainScreenServerCoordinatorTimings{}.maxRetries, 3);
}

// With maxRetries 3, the test expects one first attempt plus three retries, four "load" calls in
// all. The fifth scripted failure is therefore never consumed. A `true` argument shows up as
// "load" and `false` as "refresh:manual" in the call log.
TEST_F(CoordinatorTest, AFailingLoadIsTriedFourTimesApartThenFails)
{
    catalog->loadFailures = {"down", "down", "down", "down", "never reached"};
    QList<qint64> at;
    QElapsedTimer clock;
    clock.start();
    // Records a timestamp at every attempt so the gaps between attempts can be checked against the
    // 20 ms retry delay.
    catalog->duringLoad = [&]() -> QCoro::Task<void> {
        at << clock.elapsed();
        co_return;
    };
    EXPECT_THROW(runTask(coordinator->loadServerList(true)), std::runtime_error);
    EXPECT_EQ(catalog->calls, QStringList({"load", "load", "load", "load"}));
    ASSERT_EQ(at.size(), 4);
    for (int i = 1; i < at.size(); ++i)
        EXPECT_GE(at[i] - at[i - 1], 20) << "attempt " << i;
    EXPECT_EQ(notAuthenticated, 0);
    // A load that never succeeds must not preload and must not report an authentication problem.
    EXPECT_TRUE(preloaded.isEmpty());
}

TEST_F(CoordinatorTest, ALoadFailingTwiceCompletesOnTheThirdAttempt)
{
    // Two failures are followed by a success on the third attempt, which then preloads the
    // two-server fleet exactly once.
    catalog->loadFailures = {"down", "down"};
    catalog->fleetOnSuccess = {server("a"), server("b")};
    runTask(coordinator->loadServerList(false));
    EXPECT_EQ(catalog->calls, QStringList({"refresh:manual", "refresh:manual", "refresh:manual"}));
    EXPECT_EQ(preloaded, QList<qsizetype>({2}));
}

// The "Not authenticated" failure message stops retrying after the first attempt and fires the
// not-authenticated callback once.
TEST_F(CoordinatorTest, NotAuthenticatedFailsAtOnce)
{
    catalog->loadFailures = {"Not authenticated"};
    EXPECT_THROW(runTask(coordinator->loadServerList(true)), std::runtime_error);
    EXPECT_EQ(catalog->calls, QStringList({"load"}));
    EXPECT_EQ(notAuthenticated, 1);
}

// The reason string decides preloading: "resume" does not preload, while "launch" preloads the
// one-server fleet.
TEST_F(CoordinatorTest, OnlyALaunchRefreshPreloads)
{
    catalog->fleetOnSuccess = {server("a")};
    runTask(coordinator->refreshIfStale(QStringLiteral("resume")));
    EXPECT_TRUE(preloaded.isEmpty());
    runTask(coordinator->refreshIfStale(QStringLiteral("launch")));
    EXPECT_EQ(preloaded, QList<qsizetype>({1}));
}

// Table-driven test. Every case gets a fresh store holding good, other and bad, with "bad" demoted
// locally. `calls` lists the catalog operations expected: "guard" when the fallback guard is
// consulted, "select:<id>" when a selection is applied, nothing when nothing changes.
TEST_F(CoordinatorTest, EnsureSelectedForConnectNeverReturnsADemotedServer)
{
    struct Case {
        const char* name;
        std::optional<QString> preferred;
        std::optional<QString> selected;
        std::optional<QString> guardPicks;
        bool guardAnswer;
        std::optional<QString> expected;
        QStringList calls;
    };
    const Case cases[] = {
        {"demoted preferred, guard finds another", "bad", "bad", "good", true, "good", {"guard"}},
        {"demoted preferred, guard finds nothing",
         "bad",
         std::nullopt,
         std::nullopt,
         false,
         std::nullopt,
         {"guard"}},
        {"demoted preferred, guard keeps a demoted one",
         "bad",
         std::nullopt,
         "bad",
         true,
         std::nullopt,
         {"guard"}},
        {"healthy preferred is applied",
         "good",
         "other",
         std::nullopt,
         true,
         "good",
         {"select:good"}},
        {"already selected everywhere", "good", "good", std::nullopt, true, "good", {}},
        {"no target at all", std::nullopt, std::nullopt, "good", true, "good", {"guard"}},
    };
    for (const Case& c : cases) {
        ServerListStore caseStore;
        caseStore.commit(
            {.servers = QList<VpnServer>{server("good"), server("other"), server("bad")}});
        auto owned = std::make_unique<HomeCatalogDouble>(caseStore);
        HomeCatalogDouble& caseCatalog = *owned;
        // Empty callbacks and default timings; these cases never retry.
        MainScreenServerCoordinator caseCoordinator({}, std::move(owned), &caseStore);
        if (c.selected) {
            caseCatalog.current = server(*c.selected);
            // The selection is set in both the double and the store, so the "already selected
            // everywhere" case expects no catalog call at all.
            caseStore.commit({.selected = server(*c.selected)});
        }
        // Demoting after the commits makes "bad" demoted whether or not it was also selected.
        caseStore.demoteLocally(QStringLiteral("bad"));
        caseCatalog.guardAnswer = c.guardAnswer;
        if (c.guardPicks)
            caseCatalog.guardPicks = server(*c.guardPicks);

        std::optional<VpnServer> preferred;
        if (c.preferred)
            preferred = server(*c.preferred);
        const auto chosen = runTask(caseCoordinator.ensureSelectedForConnect(preferred));
        // Compares ids only, mapping an empty result to nullopt so the "no server" cases can be
        // expressed.
        EXPECT_EQ(chosen ? std::optional<QString>(chosen->id) : std::nullopt, c.expected) << c.name;
        EXPECT_EQ(caseCatalog.calls, c.calls) << c.name;
    }
}

// The double refuses "a", so selecting it fails and the coordinator falls back to the guard, which
// picks "b". The second half shows that ensureSelectionValidForConnect returns whatever the guard
// answers.
TEST_F(CoordinatorTest, ARefusedSelectionFallsBackToTheGuard)
{
    store.commit({.servers = QList<VpnServer>{server("a"), server("b")}});
    catalog->refuse << QStringLiteral("a");
    catalog->guardPicks = server("b");
    const auto chosen = runTask(coordinator->ensureSelectedForConnect(server("a")));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->id, "b");
    EXPECT_EQ(catalog->calls, QStringList({"select:a", "guard"}));

    catalog->guardAnswer = false;
    EXPECT_FALSE(runTask(coordinator->ensureSelectionValidForConnect()));
    catalog->guardAnswer = true;
    EXPECT_TRUE(runTask(coordinator->ensureSelectionValidForConnect()));
}

// Switching to the already selected server again issues no second select call and no second
// selection-change callback.
TEST_F(CoordinatorTest, SwitchToServerAppliesOnceAndTellsTheChange)
{
    runTask(coordinator->switchToServer(server("a")));
    runTask(coordinator->switchToServer(server("a")));
    EXPECT_EQ(catalog->calls, QStringList({"select:a"}));
    EXPECT_EQ(selectionChanges, 1);
    EXPECT_EQ(coordinator->selectedServer()->id, "a");
}

} // namespace
} // namespace velmo::test
