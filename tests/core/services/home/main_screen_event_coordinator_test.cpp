/*
 * Drives MainScreenEventCoordinator through events published on the HomeWorld bus and checks what
 * reaches its ports. RecordingNavigator records page pushes, and the Screen and Switches adapters
 * write every call back into fields of the fixture. Each test publishes an event and drains the
 * event loop so the coordinator's handlers run. It then inspects those recorded fields, the shared
 * home state provider and the manual promo timer. The fixture builds the server coordinator over a
 * HomeCatalogDouble bound to the world's server list and calls setup() before any test publishes.
 * A parameterised table maps navigation destinations and their parameters to the route and
 * arguments expected.
 */
#include "core/services/home/main_screen_event_coordinator.h"

#include "core/services/home/main_screen_server_coordinator.h"
#include "core/services/promos/in_app_promo_ui_binder.h"
#include "home_catalog_double.h"
#include "home_world.h"
#include "support/capture.h"
#include "support/event_loop_waits.h"
#include "support/manual_promo_timer.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

// Pages by route name, as registered by the screens' issues; records what was opened.
struct RecordingNavigator final : HomeNavigatorPort {
    // One recorded push: the route and the arguments exactly as the coordinator passed them,
    // compared whole by the navigation table.
    struct Push {
        QString route;
        QVariantMap arguments;
    };

    // Returns false and records nothing for a route not in registered, so a test can remove a
    // route to reach the coordinator's unregistered-route path. An accepted push keeps its pop
    // callback so the test can later act as if the page closed.
    bool pushNamed(const QString& route, const QVariantMap& arguments,
                   std::function<void()> onPopped) override
    {
        if (!registered.contains(route))
            return false;
        pushes.push_back({route, arguments});
        popCallbacks.push_back(std::move(onPopped));
        return true;
    }

    // Routes that pushNamed accepts; UnknownDestinationAndUnregisteredRouteWarn removes "logs"
    // from it.
    QStringList registered = {"settings",      "settings_referrals", "logs",
                              "notifications", "settings_support",   "settings_support_detail"};
    std::vector<Push> pushes;
    // Parallel to pushes: entry i is the onPopped callback of push i, and calling it plays the
    // page being popped.
    std::vector<std::function<void()>> popCallbacks;
};

// Builds a minimal server whose id doubles as its name; every server made here is in Germany with
// code DE.
VpnServer server(const QString& id)
{
    VpnServer s;
    s.id = id;
    s.name = id;
    s.country = QStringLiteral("Germany");
    s.countryCode = QStringLiteral("DE");
    return s;
}

class EventCoordinatorTest : public ::testing::Test {
protected:
    // Order matters here. The promo binder is reset and given the manual timer before the
    // coordinator exists, so any after-connect scheduling lands on promoTimer. The catalog
    // double's raw pointer is taken before ownership moves into the server coordinator.
    EventCoordinatorTest()
    {
        InAppPromoUiBinder::resetForTests();
        InAppPromoUiBinder::useTimer(promoTimer);
        auto owned = std::make_unique<HomeCatalogDouble>(world.serverList);
        catalog = owned.get();
        servers = std::make_unique<MainScreenServerCoordinator>(
            MainScreenServerCoordinator::Callbacks{}, std::move(owned), &world.serverList);
        coordinator =
            std::make_unique<MainScreenEventCoordinator>(MainScreenEventCoordinator::Dependencies{
                .eventBus = world.bus,
                .lockService = world.locks,
                .navigator = navigator,
                .locationServices = nullptr,
                .serverCoordinator = *servers,
                .screen = std::make_shared<Screen>(*this),
                .switchTracking = std::make_shared<Switches>(*this),
            });
        // Subscriptions must be in place before any test publishes;
        // OnlyConnectAndSwitchLocksNotify later calls dispose() and checks that events stop
        // reaching the coordinator.
        coordinator->setup();
    }

    // Resets the static binder so this fixture's timer is not left installed for the next test.
    ~EventCoordinatorTest() override { InAppPromoUiBinder::resetForTests(); }

    // Adapter held by the coordinator through a shared_ptr but writing into the fixture through t;
    // mounted and provider are read on each call, so a test can change them mid-test.
    struct Screen final : HomeEventScreen {
        explicit Screen(EventCoordinatorTest& test) : t(test) {}
        bool isMounted() const override { return t.mounted; }
        MainScreenStateProvider& stateProvider() override { return *t.provider; }
        void handleAnimationStateChange(const QString& stage) override { t.stages << stage; }
        void openServerPicker(bool focusSearch, bool openFavorites) override
        {
            // Records the two flags as digits, e.g. focusSearch true and openFavorites false give
            // "1/0".
            t.pickers << QStringLiteral("%1/%2").arg(focusSearch).arg(openFavorites);
        }
        void selectServer(const VpnServer& picked) override { t.selected << picked.id; }
        QCoro::Task<void> loadServerList() override
        {
            ++t.loads;
            co_return;
        }
        void clearSnackBars() override { ++t.snackClears; }
        void removeCurrentBanner() override {}
        void showContactSupport(const QString& message) override { t.support << message; }
        // Forwards to the real binder so promoTimer sees the scheduled after-connect check.
        void scheduleAfterVpnConnectPromo() override
        {
            InAppPromoUiBinder::scheduleAfterVpnConnect();
        }
        EventCoordinatorTest& t;
    };

    // Reports a fixed connected VPN; only the switch flag and the start time are live, and every
    // write of the flag is appended to switchFlags.
    struct Switches final : HomeSwitchTracking {
        explicit Switches(EventCoordinatorTest& test) : t(test) {}
        VpnConnectionState vpnRuntimeState() const override
        {
            return VpnConnectionState::connected;
        }
        QString vpnStage() const override { return QStringLiteral("connected"); }
        bool isServerSwitchInProgress() const override { return t.switchInProgress; }
        void setServerSwitchInProgress(bool value) override { t.switchFlags << value; }
        std::optional<qint64> switchStartedAt() const override { return t.startedAt; }
        void setSwitchStartedAt(std::optional<qint64> at) override { t.startedAt = at; }
        EventCoordinatorTest& t;
    };

    // Drains right after publishing so the coordinator's handlers have run before the caller's
    // expectations.
    void publish(auto event)
    {
        world.bus.publish(std::move(event));
        drainEvents();
    }

    void setFleet(QList<VpnServer> fleet) { world.serverList.commit({.servers = fleet}); }

    HomeWorld world;
    // Read through Screen::stateProvider; OnlyConnectAndSwitchLocksNotify points it at another
    // HomeWorld's provider to count notifications apart from the world's own.
    MainScreenStateProvider* provider = &world.provider;
    RecordingNavigator navigator;
    HomeCatalogDouble* catalog = nullptr;
    std::unique_ptr<MainScreenServerCoordinator> servers;
    // Handed to InAppPromoUiBinder in the constructor body; all member initializers run before
    // that body, so the timer already exists.
    std::shared_ptr<ManualPromoTimer> promoTimer = std::make_shared<ManualPromoTimer>();
    // Declared last, so it is destroyed first, before the navigator, server coordinator and world
    // it holds references to.
    std::unique_ptr<MainScreenEventCoordinator> coordinator;

    // Set to false by tests to act as a screen that is gone; the coordinator then skips animation
    // stages, lock notifications and promo scheduling.
    bool mounted = true;
    bool switchInProgress = false;
    QStringList stages;
    QList<bool> switchFlags;
    QStringList pickers;
    QStringList selected;
    QStringList support;
    int loads = 0;
    int snackClears = 0;
    std::optional<qint64> startedAt;
};

// One row of the table: the destination and parameters of a NavigationRequestEvent, and the route
// and arguments the coordinator should push; name also becomes the test name.
struct NavigationCase {
    const char* name;
    QString destination;
    QVariantMap parameters;
    QString route; // empty: nothing opens
    QVariantMap arguments;
};

class NavigationTable : public EventCoordinatorTest,
                        public ::testing::WithParamInterface<NavigationCase> {};

TEST_P(NavigationTable, OpensTheRouteOfTheDestination)
{
    const NavigationCase& c = GetParam();
    LogCapture logs;
    publish(NavigationRequestEvent(c.destination, c.parameters));
    // An empty route means the destination is unknown or its parameters unusable, so no push may
    // happen at all.
    if (c.route.isEmpty()) {
        EXPECT_TRUE(navigator.pushes.empty());
        return;
    }
    ASSERT_EQ(navigator.pushes.size(), 1u);
    EXPECT_EQ(navigator.pushes[0].route, c.route);
    EXPECT_EQ(navigator.pushes[0].arguments, c.arguments);
}

// The rows fix the rules. support_tickets passes message only when it is text, so 42 gives empty
// arguments. support_ticket trims ticket_id, so "  T-17 " becomes "T-17", and it opens nothing for
// a blank, missing or non-text id. An unknown destination such as billing opens nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, NavigationTable,
    ::testing::Values(
        NavigationCase{"Settings", "settings", {}, "settings", {}},
        NavigationCase{"Referrals", "referrals", {}, "settings_referrals", {}},
        NavigationCase{"Logs", "logs", {}, "logs", {}},
        NavigationCase{"Notifications", "notifications", {}, "notifications", {}},
        NavigationCase{"SupportTickets",
                       "support_tickets",
                       {{"message", "Refund please"}},
                       "settings_support",
                       {{"message", "Refund please"}}},
        NavigationCase{"SupportTicketsNonTextMessage",
                       "support_tickets",
                       {{"message", 42}},
                       "settings_support",
                       {}},
        NavigationCase{"SupportTicketTrimmed",
                       "support_ticket",
                       {{"ticket_id", "  T-17 "}},
                       "settings_support_detail",
                       {{"ticket_id", "T-17"}}},
        NavigationCase{"SupportTicketBlank", "support_ticket", {{"ticket_id", "   "}}, "", {}},
        NavigationCase{"SupportTicketMissing", "support_ticket", {}, "", {}},
        NavigationCase{"SupportTicketNotText", "support_ticket", {{"ticket_id", 17}}, "", {}},
        NavigationCase{"Unknown", "billing", {}, "", {}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(EventCoordinatorTest, UnknownDestinationAndUnregisteredRouteWarn)
{
    LogCapture logs;
    publish(NavigationRequestEvent(QStringLiteral("billing"), {}));
    EXPECT_TRUE(logs.contains(QStringLiteral("Unknown navigation destination: billing")));

    // With the route gone pushNamed returns false; the coordinator logs it instead of counting the
    // page as opened.
    navigator.registered.removeAll(QStringLiteral("logs"));
    publish(NavigationRequestEvent(QStringLiteral("logs"), {}));
    EXPECT_TRUE(navigator.pushes.empty());
    EXPECT_TRUE(logs.contains(QStringLiteral("No page registered for route: logs")));
}

TEST_F(EventCoordinatorTest, ClosingNotificationsPublishesTheChange)
{
    int changes = 0;
    auto listening = world.bus.subscribeToType<AppNotificationsChangedEvent>(
        [&changes](const AppNotificationsChangedEvent&) { ++changes; });
    // Opening the page publishes nothing; the change is published only when the saved onPopped
    // callback runs, which moves changes from 0 to 1.
    publish(NavigationRequestEvent(QStringLiteral("notifications"), {}));
    drainEvents();
    EXPECT_EQ(changes, 0);
    ASSERT_EQ(navigator.popCallbacks.size(), 1u);
    navigator.popCallbacks[0]();
    drainEvents();
    EXPECT_EQ(changes, 1);
}

TEST_F(EventCoordinatorTest, ContactSupportShowsTheDialogWithTheMessage)
{
    // contact_support is not a route: the message goes to the screen's showContactSupport and no
    // page is pushed.
    publish(NavigationRequestEvent(QStringLiteral("contact_support"),
                                   {{QStringLiteral("message"), QStringLiteral("Charged twice")}}));
    EXPECT_EQ(support, QStringList{QStringLiteral("Charged twice")});
    EXPECT_TRUE(navigator.pushes.empty());
}

TEST_F(EventCoordinatorTest, SelectionRequests)
{
    setFleet({server(QStringLiteral("de-1")), server(QStringLiteral("de-2"))});
    const QVariantMap autoKnown{{"serverId", "de-2"}, {"autoConnect", true}};
    const QVariantMap autoUnknown{{"serverId", "xx-9"}, {"autoConnect", true}};

    // Under the picker lock nothing happens, also with auto-connect.
    world.provider.beginConnectUiIntent(QStringLiteral("Connecting"));
    // beginConnectUiIntent disables the server list; while it is disabled both requests are
    // dropped, even the one with autoConnect and a known server.
    ASSERT_TRUE(world.provider.serverListDisabled());
    publish(ServerSelectionRequestEvent(QStringLiteral("deep_link"), autoKnown));
    publish(ServerSelectionRequestEvent(QStringLiteral("deep_link"), {}));
    EXPECT_TRUE(selected.isEmpty());
    EXPECT_TRUE(pickers.isEmpty());
    // Ending the intent enables the list again, so the next requests are honored.
    world.provider.endConnectUiIntent();
    ASSERT_FALSE(world.provider.serverListDisabled());

    // autoConnect with an id in the fleet selects that server directly and opens no picker.
    publish(ServerSelectionRequestEvent(QStringLiteral("deep_link"), autoKnown));
    EXPECT_EQ(selected, QStringList{QStringLiteral("de-2")});
    EXPECT_TRUE(pickers.isEmpty());

    // An unknown id falls back to the picker with flags "0/0". The quick_row request sets
    // focusSearch true, but openFavorites given as the string "true" is not taken as true, which
    // gives "1/0".
    publish(ServerSelectionRequestEvent(QStringLiteral("deep_link"), autoUnknown));
    publish(ServerSelectionRequestEvent(QStringLiteral("quick_row"),
                                        {{"focusSearch", true}, {"openFavorites", "true"}}));
    EXPECT_EQ(pickers, (QStringList{QStringLiteral("0/0"), QStringLiteral("1/0")}));
    EXPECT_EQ(selected.size(), 1);

    // The header only loads an empty fleet.
    publish(ServerSelectionRequestEvent(QStringLiteral("main_screen_header"), {}));
    EXPECT_EQ(loads, 0);
    // With the fleet emptied the header request calls loadServerList once; neither header request
    // opens a picker, since pickers stays at two.
    setFleet({});
    publish(ServerSelectionRequestEvent(QStringLiteral("main_screen_header"), {}));
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(pickers.size(), 2);
}

TEST_F(EventCoordinatorTest, SwitchLifecycleAndStaleCompletion)
{
    setFleet({server(QStringLiteral("a")), server(QStringLiteral("b"))});
    // Starting a switch records the start time, makes b the provider's switching target and raises
    // the switch flag once.
    publish(
        VpnServerSwitchStartedEvent(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("b")));
    EXPECT_TRUE(startedAt.has_value());
    EXPECT_EQ(world.provider.switchingTargetServerId(), QStringLiteral("b"));
    EXPECT_EQ(switchFlags, QList<bool>{true});

    // A late success of an earlier switch changes nothing.
    publish(VpnServerSwitchCompletedEvent(true, std::nullopt, QStringLiteral("a"), {}));
    EXPECT_EQ(world.provider.switchingTargetServerId(), QStringLiteral("b"));
    EXPECT_EQ(switchFlags, QList<bool>{true});
    EXPECT_TRUE(startedAt.has_value());

    // A completion for the current target b ends the switch: the flag is lowered, target and start
    // time are cleared, and b becomes the selected server.
    publish(VpnServerSwitchCompletedEvent(true, std::nullopt, QStringLiteral("b"), {}));
    // Drained again so work queued by the first round of handlers also runs before the checks.
    drainEvents();
    EXPECT_EQ(switchFlags, (QList<bool>{true, false}));
    EXPECT_FALSE(world.provider.switchingTargetServerId().has_value());
    EXPECT_FALSE(startedAt.has_value());
    EXPECT_EQ(world.serverList.selected()->id, QStringLiteral("b"));
}

TEST_F(EventCoordinatorTest, VpnStatesDriveAnimationTrafficAndSwitchFlag)
{
    publish(VpnStateChangedEvent(QStringLiteral("disconnected"), QStringLiteral("connecting"), {}));
    // The metric values 1200 and 3400 end up unchanged as the provider's session traffic pair.
    publish(ConnectionMetricsEvent(1200, 3400, 1s));
    EXPECT_EQ(world.provider.sessionTraffic().value(), (VpnSessionTraffic{1200, 3400}));
    publish(VpnStateChangedEvent(QStringLiteral("connecting"), QStringLiteral("connected"), {}));
    // Each new state is passed on as an animation stage; reaching connected also writes the switch
    // flag once, as false.
    EXPECT_EQ(stages, (QStringList{QStringLiteral("connecting"), QStringLiteral("connected")}));
    EXPECT_EQ(switchFlags, QList<bool>{false});

    // Once unmounted, state changes are no longer passed on, so stages stays at two.
    mounted = false;
    publish(VpnStateChangedEvent(QStringLiteral("connected"), QStringLiteral("disconnected"), {}));
    EXPECT_EQ(stages.size(), 2);
}

TEST_F(EventCoordinatorTest, TwoPostConnectTriggersMakeOnePromotionCheck)
{
    // Both are published before any draining, so both post-connect triggers are pending when the
    // handlers run.
    world.bus.publish(VpnConnectionCompletedEvent(true, std::nullopt, QStringLiteral("de-1"), {}));
    world.bus.publish(
        VpnStateChangedEvent(QStringLiteral("connecting"), QStringLiteral("connected"), {}));
    drainEvents();
    // The second replaced the first: one after-connect check waits.
    EXPECT_TRUE(promoTimer->isActive());
    EXPECT_EQ(promoTimer->pendingDelay(), 1100ms);
    // The check is only scheduled on the timer, so no post-connect prompt is running yet.
    EXPECT_FALSE(coordinator->postConnectPromptRunning());

    // A failed connect and a screen that is gone schedule nothing.
    promoTimer->stop();
    const int arms = promoTimer->arms;
    publish(VpnConnectionCompletedEvent(false, QStringLiteral("timeout"), std::nullopt, {}));
    // The successful connect comes only after unmounting, so the missing screen alone is why it
    // schedules nothing.
    mounted = false;
    publish(VpnConnectionCompletedEvent(true, std::nullopt, QStringLiteral("de-1"), {}));
    EXPECT_FALSE(promoTimer->isActive());
    EXPECT_EQ(promoTimer->arms, arms);
}

TEST_F(EventCoordinatorTest, OnlyConnectAndSwitchLocksNotify)
{
    // A home state over locks of its own, so only the coordinator notifies it.
    HomeWorld quiet;
    // Switched after setup; Screen::stateProvider reads it on each call, so the coordinator now
    // notifies quiet.provider, whose counter nothing else moves.
    provider = &quiet.provider;
    // Adds a lock in the connection category for the named operation to the world's lock stream,
    // then drains so the coordinator reacts.
    const auto lockEvent = [this](const char* operation) {
        world.locks.lockEvents().add(
            LockEvent::locked(QString::fromLatin1(operation), OperationCategory::connection, {}));
        drainEvents();
    };
    const int before = quiet.notifications;
    // A disconnect lock does not notify; switch_server and connect_vpn notify once each, giving
    // before + 2.
    lockEvent("disconnect_vpn");
    EXPECT_EQ(quiet.notifications, before);
    lockEvent("switch_server");
    lockEvent("connect_vpn");
    EXPECT_EQ(quiet.notifications, before + 2);

    mounted = false;
    // With the screen unmounted even a connect lock is ignored.
    lockEvent("connect_vpn");
    EXPECT_EQ(quiet.notifications, before + 2);
    mounted = true;

    // After dispose neither lock events nor navigation requests reach the coordinator.
    coordinator->dispose();
    lockEvent("connect_vpn");
    publish(NavigationRequestEvent(QStringLiteral("settings"), {}));
    EXPECT_EQ(quiet.notifications, before + 2);
    EXPECT_TRUE(navigator.pushes.empty());
}

} // namespace
} // namespace velmo::test
