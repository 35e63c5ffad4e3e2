/*
 * Tests for the home screen's connect service, run over real home state, locks and server
 * coordinator. Doubles stand in for the VPN facade, the sign-in and tunnel gate, the screen
 * surfaces and catalog feedback. ConnectWorld owns all of it: each double writes what it sees into
 * the world's lists and counters, and its flags and result queue steer the next connect. A failure
 * table maps facade results, thrown errors and gate answers to dialogs, sheets and picker opens,
 * and expectSettled checks that every flow releases the locks and flags it took. Further tests
 * cover the guards, double taps, joining an in-flight preflight, the minimum presentation time,
 * catalog failover, the reconnect offered on a profile in use, and the preflight coordinator
 * alone.
 */
#include "core/managers/gated_tasks.h"
#include "core/models/vpn_exceptions.h"
#include "core/services/home/home_catalog_double.h"
#include "core/services/home/home_world.h"
#include "core/services/home/main_screen_connect_service.h"
#include "core/services/vpn/catalog_feedback_api_service.h"
#include "core/services/vpn/session_lease_connect_exception.h"
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_lookup.h"
#include "support/fake_clock.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

// Sets id, name and country to the same string, so any of them identifies the server in
// assertions.
VpnServer server(const QString& id)
{
    VpnServer result;
    result.id = id;
    result.name = id;
    result.country = id;
    return result;
}

// Wraps a failed session action with the given code and HTTP-like status, for the lease failure
// rows.
std::exception_ptr leaseError(const QString& code, int status)
{
    return std::make_exception_ptr(
        SessionLeaseConnectException(VelmoSessionActionResult::failure(code, status)));
}

// A plain runtime_error; several table rows are told apart only by this message text.
std::exception_ptr error(const char* text)
{
    return std::make_exception_ptr(std::runtime_error(text));
}

// The home screen's connect over real home state, locks and server coordinator, with doubles
// of the facade, the sign-in gate, the tunnel checks and the screen's surfaces.
struct ConnectWorld {
    // The coordinator takes ownership of the catalog double, and a raw pointer is kept so tests
    // can still change its answers. The coordinator is built before dependencies() is called
    // because that method dereferences it. The service is created last, and server "a" is selected
    // before it.
    explicit ConnectWorld(QString prefix) : ids(std::move(prefix))
    {
        auto owned = std::make_unique<HomeCatalogDouble>(home.serverList);
        catalog = owned.get();
        coordinator = std::make_unique<MainScreenServerCoordinator>(
            MainScreenServerCoordinator::Callbacks{}, std::move(owned), &home.serverList,
            MainScreenServerCoordinatorTimings{.retryDelay = 1ms});
        select(id("a"));
        // Resets the static catalog hooks and routes removal notices into this world's notices
        // list.
        CatalogFeedbackApiService::localDemotion = [](const QString&) {};
        CatalogFeedbackApiService::serverRemovedNoticePending = false;
        CatalogFeedbackApiService::serverRemovedNotifier =
            [this](const QString& serverId, const std::optional<QString>&) { notices << serverId; };
        service = MainScreenConnectService::create(dependencies());
    }

    // Clears the static hooks again, so a later world in the same process does not call into this
    // one after it is gone.
    ~ConnectWorld()
    {
        CatalogFeedbackApiService::serverRemovedNotifier = nullptr;
        CatalogFeedbackApiService::serverRemovedNoticePending = false;
        CatalogFeedbackApiService::localDemotion = nullptr;
    }

    // For a prefix "cs-failover", id("b") gives "cs-failover-b". Each test uses its own prefix, so
    // ids never repeat across worlds.
    QString id(const char* name) const { return ids + QStringLiteral("-") + name; }

    // Sets both the catalog's current server and the server list's selection to the same server.
    void select(const QString& serverId)
    {
        catalog->current = server(serverId);
        home.serverList.commit({.selected = server(serverId)});
    }

    // The facade's double: see connect.
    struct Facade final : HomeVpnConnectPort {
        explicit Facade(ConnectWorld& world) : w(world) {}
        // Never reports a connect of its own in progress; the state comes from vpnState, which
        // defaults to disconnected.
        bool isConnecting() const override { return false; }
        VpnConnectionState connectionState() const override { return w.vpnState; }
        QCoro::Task<ConnectResult> connectStandard(VpnServer target) override
        {
            return w.connect(std::move(target));
        }
        ConnectWorld& w;
    };

    struct Checks final : HomeConnectGate {
        explicit Checks(ConnectWorld& world) : w(world) {}
        bool updateBlocksVpn() override { return w.updateBlocks; }
        // Records each intent it is asked about, so tests can tell whether a flow got as far as
        // the sign-in check.
        QCoro::Task<bool> ensureAuthenticated(ActionIntent intent) override
        {
            w.intents.push_back(intent);
            co_return copyOf(w.signedIn);
        }
        std::optional<VpnAuthFailure> lastAuthFailure() override { return w.lastFailure; }
        bool hasAccountBearer() override { return true; }
        QCoro::Task<void> ensureTunnelSession() override { co_return; }
        // Advances the fake clock by preflightTime, so the service measures that much preflight
        // time. When preflightGate is set it also waits on it, which keeps a preflight in flight
        // while a second call arrives.
        QCoro::Task<bool> canFetchServerConfig() override
        {
            w.clock.advance(w.preflightTime);
            if (w.preflightGate)
                co_await w.preflightGate->wait();
            co_return copyOf(w.canFetch);
        }
        QCoro::Task<bool> hasValidTunnelSessionForOps() override { co_return false; }
        QCoro::Task<void> clearAuthIntent() override
        {
            ++w.intentClears;
            co_return;
        }
        QCoro::Task<void> showPreConnectAd() override
        {
            ++w.ads;
            co_return;
        }
        ConnectWorld& w;
    };

    struct Screen final : HomeConnectSurfaces {
        explicit Screen(ConnectWorld& world) : w(world) {}
        bool isMounted() const override { return w.mounted; }
        const AppLocalizations& l10n() const override { return *w.en; }
        QCoro::Task<void> endOfFrame() override { co_return; }
        void showErrorDialog(const QString& message) override { w.dialogs << message; }
        void openServerPicker() override { ++w.pickerOpens; }
        // With onAuthFailure set, the reconnect is handed over and nothing is recorded. Otherwise
        // the failure's reason name is noted.
        QCoro::Task<void> showAuthFailure(VpnAuthFailure failure, Reconnect reconnect) override
        {
            if (w.onAuthFailure) {
                w.onAuthFailure(std::move(reconnect));
                co_return;
            }
            w.authFailures << vpnAuthFailureReasonName(failure.reason);
        }
        void showSessionLimitReached(VelmoSessionActionResult) override { ++w.limitSheets; }
        void showFloatingSnack(const QString& text, std::chrono::milliseconds) override
        {
            w.snacks << text;
        }
        ConnectWorld& w;
    };

    struct Catalog final : CatalogFailureFeedback {
        explicit Catalog(ConnectWorld& world) : w(world) {}
        // Forwards to the server list, so a test can check isLocallyDemoted afterwards.
        void demoteLocally(const QString& serverId) override
        {
            w.home.serverList.demoteLocally(serverId);
        }
        void reportFailure(QString, QString, std::optional<QString>) override {}
        ConnectWorld& w;
    };

    // Sleep records the requested duration and advances the fake clock instead of waiting, so
    // timing tests run instantly.
    MainScreenConnectService::Dependencies dependencies()
    {
        return MainScreenConnectService::Dependencies{
            .serverCoordinator = *coordinator,
            .stateProvider = home.provider,
            .vpn = std::make_shared<Facade>(*this),
            .gate = std::make_shared<Checks>(*this),
            .surfaces = std::make_shared<Screen>(*this),
            .catalogFeedback = std::make_shared<Catalog>(*this),
            .locks = &home.locks,
            .sleep = [this](std::chrono::milliseconds duration) -> QCoro::Task<void> {
                sleeps.push_back(duration);
                clock.advance(duration);
                co_return;
            },
            .clock = &clock,
        };
    }

    // The facade takes both locks as a connect does and leaves them held when it fails; a
    // suppressed connect never got them.
    QCoro::Task<ConnectResult> connect(VpnServer target)
    {
        connected << target.id;
        if (onConnect)
            onConnect();
        // Each call consumes the front of the results queue, and an empty queue means success. The
        // failover test queues two results for its two connects.
        const ConnectResult next = results.empty() ? ConnectResult::succeeded() : results.front();
        if (!results.empty())
            results.pop_front();
        if (!next.suppressed) {
            home.held.hold(QStringLiteral("connect_vpn"));
            home.held.hold(QStringLiteral("switch_server"));
        }
        // With throwInstead the result's error escapes as an exception instead of being returned
        // inside the result.
        if (next.error && throwInstead)
            std::rethrow_exception(next.error);
        co_return next;
    }

    // Checked after each flow: no connect in progress, no catalog failover, neither lock name
    // active and no connect presentation left.
    void expectSettled() const
    {
        EXPECT_FALSE(service->connectInProgress());
        EXPECT_FALSE(service->catalogFailoverActive());
        EXPECT_FALSE(home.locks.isOperationActive(QStringLiteral("connect_vpn")));
        EXPECT_FALSE(home.locks.isOperationActive(QStringLiteral("switch_server")));
        EXPECT_FALSE(home.provider.connectUiIntent());
    }

    QString ids;
    HomeWorld home;
    HomeCatalogDouble* catalog = nullptr;
    std::unique_ptr<MainScreenServerCoordinator> coordinator;
    FakeClock clock;
    std::unique_ptr<AppLocalizations> en = lookupAppLocalizations(u"en");
    std::shared_ptr<MainScreenConnectService> service;

    // The defaults make a plain successful connect: mounted, no update block, signed in, config
    // fetchable and disconnected.
    bool mounted = true;
    bool updateBlocks = false;
    bool signedIn = true;
    bool canFetch = true;
    bool throwInstead = false;
    std::chrono::milliseconds preflightTime = 0ms;
    Gate* preflightGate = nullptr;
    std::function<void()> onConnect;
    // Takes the auth failure's reconnect in place of noting the failure.
    std::function<void(MainScreenConnectService::Task)> onAuthFailure;
    VpnConnectionState vpnState = VpnConnectionState::disconnected;
    std::optional<VpnAuthFailure> lastFailure;
    std::deque<ConnectResult> results;

    QStringList connected;
    QStringList dialogs;
    QStringList snacks;
    QStringList notices;
    QStringList authFailures;
    std::vector<ActionIntent> intents;
    std::vector<std::chrono::milliseconds> sleeps;
    int pickerOpens = 0;
    int ads = 0;
    int limitSheets = 0;
    int intentClears = 0;
};

// Expected outcome of one table row. Most rows reach the facade once, so connects defaults to 1.
struct FailureRow {
    const char* name;
    std::function<void(ConnectWorld&)> arrange;
    QStringList dialogs;
    int connects = 1;
    int pickerOpens = 0;
    int limitSheets = 0;
    QStringList authFailures = {};
};

TEST(MainScreenConnectServiceTest, FailureTable)
{
    const auto en = lookupAppLocalizations(u"en");
    // Each row arranges one cause and lists exactly the dialogs, facade calls, picker opens, limit
    // sheets and auth failures it must produce.
    const FailureRow rows[] = {
        {"facade suppressed",
         [](ConnectWorld& w) { w.results.push_back(ConnectResult::suppressedResult()); },
         {}},
        {"failure without error", [](ConnectWorld& w) { w.results.push_back({}); }, {}},
        {"partner access denied",
         [](ConnectWorld& w) {
             w.results.push_back(ConnectResult::failed(
                 std::make_exception_ptr(vpn::PartnerAccessDeniedException("denied"))));
         },
         {}},
        {"partner credentials by text",
         [](ConnectWorld& w) {
             w.results.push_back(
                 ConnectResult::failed(error("Partner VPN credentials are missing")));
         },
         {en->tryAgainOrChooseServer()}},
        {"no server selected",
         [](ConnectWorld& w) {
             w.results.push_back(ConnectResult::failed(error("No server selected")));
         },
         {en->pleaseSelectServerFirst()}},
        {"session not ready",
         [](ConnectWorld& w) {
             w.results.push_back(ConnectResult::failed(error("VPN session is not ready yet")));
         },
         {en->notificationVpnConnectionFailedGeneric()}},
        {"session limit opens the sheet",
         [](ConnectWorld& w) {
             w.results.push_back(
                 ConnectResult::failed(leaseError(QStringLiteral("session_limit_reached"), 409)));
         },
         {},
         1,
         0,
         1},
        {"other lease failure",
         [](ConnectWorld& w) {
             w.results.push_back(
                 ConnectResult::failed(leaseError(QStringLiteral("network_error"), 0)));
         },
         {en->sessionLeaseNetworkError()}},
        {"other error is left to the lifecycle",
         [](ConnectWorld& w) {
             w.results.push_back(ConnectResult::failed(error("engine exploded")));
         },
         {}},
        {"pending catalog notice silences the dialog",
         [](ConnectWorld& w) {
             CatalogFeedbackApiService::serverRemovedNoticePending = true;
             w.results.push_back(ConnectResult::failed(error("No server selected")));
         },
         {}},
        {"screen gone silences the dialog",
         [](ConnectWorld& w) {
             w.results.push_back(ConnectResult::failed(error("No server selected")));
             // The screen unmounts during the facade call, after the connect has started, so the
             // failure dialog is dropped.
             w.onConnect = [&w] { w.mounted = false; };
         },
         {}},
        {"escaped failure shows the lease message",
         [](ConnectWorld& w) {
             // Same lease failure as the row above but thrown, and the same message is still
             // shown.
             w.throwInstead = true;
             w.results.push_back(
                 ConnectResult::failed(leaseError(QStringLiteral("network_error"), 0)));
         },
         {en->sessionLeaseNetworkError()}},
        {"not signed in: sent to sign in", [](ConnectWorld& w) { w.signedIn = false; }, {}, 0},
        {"invalid selection opens the picker",
         [](ConnectWorld& w) { w.catalog->guardAnswer = false; },
         {},
         0,
         1},
        {"tunnel config unavailable shows the auth failure",
         [](ConnectWorld& w) { w.canFetch = false; },
         {},
         0,
         0,
         0,
         {"unknown"}},
        {"refused tunnel sign-in of a signed-in account",
         [](ConnectWorld& w) {
             w.signedIn = false;
             w.lastFailure = VpnAuthFailure(VpnAuthFailureReason::profileAlreadyConnected);
         },
         {},
         0,
         0,
         0,
         {"profileAlreadyConnected"}},
    };
    // Gives every row's world its own prefix, such as cs-table-0, cs-table-1 and so on.
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ConnectWorld world(QStringLiteral("cs-table-%1").arg(index++));
        row.arrange(world);
        runTask(world.service->connectToVpn());
        drainEvents();
        EXPECT_EQ(world.dialogs, row.dialogs);
        EXPECT_EQ(world.connected.size(), row.connects);
        EXPECT_EQ(world.pickerOpens, row.pickerOpens);
        EXPECT_EQ(world.limitSheets, row.limitSheets);
        EXPECT_EQ(world.authFailures, row.authFailures);
        world.expectSettled();
    }
}

// An update block, a non-disconnected state and a held switch_server lock each stop the connect
// before the sign-in check. Not one reaches the facade, and none leaves a connect in progress.
TEST(MainScreenConnectServiceTest, GuardsRefuseWithoutTouchingTheFacade)
{
    ConnectWorld blocked(QStringLiteral("cs-guard-update"));
    blocked.updateBlocks = true;
    runTask(blocked.service->connectToVpn());
    EXPECT_TRUE(blocked.intents.empty());

    ConnectWorld connecting(QStringLiteral("cs-guard-state"));
    connecting.vpnState = VpnConnectionState::authenticating;
    runTask(connecting.service->connectToVpn());
    EXPECT_TRUE(connecting.intents.empty());
    EXPECT_FALSE(connecting.service->connectInProgress());

    ConnectWorld locked(QStringLiteral("cs-guard-lock"));
    locked.home.held.hold(QStringLiteral("switch_server"));
    runTask(locked.service->connectToVpn());
    EXPECT_TRUE(locked.intents.empty());
    EXPECT_FALSE(locked.service->connectInProgress());

    for (auto* world : {&blocked, &connecting, &locked})
        EXPECT_TRUE(world->connected.isEmpty());
}

// The gate holds the first preflight open, so the second tap arrives while it is in flight. Only
// one auth check, one ad and one facade call result.
TEST(MainScreenConnectServiceTest, DoubleTapMakesOneFacadeCall)
{
    ConnectWorld world(QStringLiteral("cs-double"));
    Gate gate;
    world.preflightGate = &gate;
    auto first = launch(world.service->connectToVpn());
    auto second = launch(world.service->connectToVpn());
    gate.open();
    runTask(outcomeOf(first));
    runTask(outcomeOf(second));
    EXPECT_EQ(world.connected, QStringList{world.id("a")});
    EXPECT_EQ(world.intents.size(), 1u);
    EXPECT_EQ(world.ads, 1);
}

// The pick's preflight is started while the tap's preflight waits on the gate, so it joins that
// one: it reports ready and joinedInFlight, and only one intent is asked. That intent is a connect
// carrying server "a" as serverId.
TEST(MainScreenConnectServiceTest, PickDuringInFlightPreflightJoinsIt)
{
    ConnectWorld world(QStringLiteral("cs-join"));
    Gate gate;
    world.preflightGate = &gate;
    auto tap = launch(world.service->connectToVpn());
    // The picker's selection flow: its own preflight joins the running one.
    auto pick = launch(world.service->ensureReadyForConnect(true));
    gate.open();
    runTask(outcomeOf(tap));
    drainEvents();
    const ConnectPreflightResult joined = pick.get();
    EXPECT_TRUE(joined.ready);
    EXPECT_TRUE(joined.joinedInFlight);
    EXPECT_EQ(world.intents.size(), 1u);
    EXPECT_EQ(world.connected.size(), 1);
    ASSERT_EQ(world.intents.size(), 1u);
    EXPECT_EQ(world.intents[0].type, QStringLiteral("connect"));
    EXPECT_EQ(world.intents[0].payload.value("serverId", ""), world.id("a").toStdString());
}

// The elapsed time is read from the fake clock. With 100ms of preflight the service waits 500ms
// more before clearing the presentation; with 700ms it does not wait at all.
TEST(MainScreenConnectServiceTest, PresentationStaysAtLeastTheMinimum)
{
    ConnectWorld world(QStringLiteral("cs-minimum"));
    world.preflightTime = 100ms;
    world.results.push_back(ConnectResult::suppressedResult());
    runTask(world.service->connectToVpn());
    ASSERT_EQ(world.sleeps.size(), 1u);
    EXPECT_EQ(world.sleeps[0], 500ms);
    EXPECT_FALSE(world.home.provider.connectUiIntent());

    // A slow preflight needs no extra wait.
    ConnectWorld slow(QStringLiteral("cs-minimum-slow"));
    slow.preflightTime = 700ms;
    slow.results.push_back(ConnectResult::suppressedResult());
    runTask(slow.service->connectToVpn());
    EXPECT_TRUE(slow.sleeps.empty());
}

// The first connect to "a" fails with not_found, and the forced reload makes the guard pick "b".
// The second connect to "b" also fails. The result is one "trying another" snack, a removal notice
// for "b", "a" demoted locally and no dialog.
TEST(MainScreenConnectServiceTest, CatalogFailoverConnectsOnceThenShowsTheNotice)
{
    ConnectWorld world(QStringLiteral("cs-failover"));
    // The forced reload brings another server.
    world.catalog->duringLoad = [&world]() -> QCoro::Task<void> {
        world.catalog->guardPicks = server(world.id("b"));
        co_return;
    };
    world.results.push_back(ConnectResult::failed(leaseError(QStringLiteral("not_found"), 404)));
    world.results.push_back(ConnectResult::failed(leaseError(QStringLiteral("not_found"), 404)));
    runTask(world.service->connectToVpn());
    drainEvents();
    EXPECT_EQ(world.connected, (QStringList{world.id("a"), world.id("b")}));
    EXPECT_EQ(world.snacks, QStringList{world.en->catalogFailoverTryingAnother()});
    EXPECT_EQ(world.notices, QStringList{world.id("b")});
    EXPECT_TRUE(world.dialogs.isEmpty());
    EXPECT_TRUE(world.home.serverList.isLocallyDemoted(world.id("a")));
    // The failover skips the preflight and the pre-connect ad.
    EXPECT_EQ(world.intents.size(), 1u);
    EXPECT_EQ(world.ads, 1);
    world.expectSettled();
}

// The preflight passes on "a", but after the reload the guard rejects every server. The result is
// a single connect, a notice for "a" and no failover snack.
TEST(MainScreenConnectServiceTest, CatalogFailureWithoutAlternativeShowsTheNotice)
{
    ConnectWorld world(QStringLiteral("cs-noalt"));
    world.catalog->guardAnswer = true;
    world.results.push_back(ConnectResult::failed(leaseError(QStringLiteral("not_found"), 404)));
    // The preflight passes; afterwards the fleet has nothing else.
    world.catalog->duringLoad = [&world]() -> QCoro::Task<void> {
        world.catalog->guardAnswer = false;
        co_return;
    };
    runTask(world.service->connectToVpn());
    EXPECT_EQ(world.connected.size(), 1);
    EXPECT_EQ(world.notices, QStringList{world.id("a")});
    EXPECT_TRUE(world.snacks.isEmpty());
    world.expectSettled();
}

// Refused config with profileAlreadyConnected makes the auth failure sheet offer a reconnect, and
// the auth intent is cleared once. After the cause is removed, that reconnect connects to "a".
TEST(MainScreenConnectServiceTest, ProfileInUseOffersAReconnect)
{
    ConnectWorld world(QStringLiteral("cs-reconnect"));
    world.canFetch = false;
    world.lastFailure = VpnAuthFailure(VpnAuthFailureReason::profileAlreadyConnected);
    MainScreenConnectService::Task reconnect;
    world.onAuthFailure = [&](MainScreenConnectService::Task retry) {
        reconnect = std::move(retry);
    };
    runTask(world.service->connectToVpn());
    EXPECT_EQ(world.intentClears, 1);
    ASSERT_TRUE(reconnect);
    world.canFetch = true;
    world.lastFailure.reset();
    runTask(reconnect());
    EXPECT_EQ(world.connected, QStringList{world.id("a")});

    // The sheet may outlive the screen and its service: its reconnect then does nothing.
    world.service.reset();
    runTask(reconnect());
    EXPECT_EQ(world.connected, QStringList{world.id("a")});
}

// A second run while one is in flight joins it, so both callers get the same exception. Afterwards
// nothing is in flight, and a new run executes its own body.
TEST(ConnectPreflightCoordinatorTest, FailureReachesEveryCallerAndIsForgotten)
{
    ConnectPreflightCoordinator coordinator;
    Gate gate;
    auto failing = [&]() -> QCoro::Task<ConnectPreflightResult> {
        co_await gate.wait();
        throw std::runtime_error("preflight broke");
    };
    auto first = launch(coordinator.run(failing));
    auto joined = launch(coordinator.run(failing));
    EXPECT_TRUE(coordinator.isInFlight());
    gate.open();
    drainEvents();
    EXPECT_THROW(first.get(), std::runtime_error);
    EXPECT_THROW(joined.get(), std::runtime_error);
    EXPECT_FALSE(coordinator.isInFlight());
    const auto fresh = runTask(coordinator.run([]() -> QCoro::Task<ConnectPreflightResult> {
        co_return ConnectPreflightResult::readyResult();
    }));
    EXPECT_EQ(fresh, ConnectPreflightResult::readyResult());
}

} // namespace
} // namespace velmo::test
