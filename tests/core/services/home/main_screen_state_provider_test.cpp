/*
 * Tests the main-screen state provider through a HomeWorld harness. The harness bundles the
 * provider with the stores it observes: the server list, the lock manager and held locks, loading
 * tracking, the switch store, and a counter of provider notifications. Table-driven tests pin the
 * status text and colour for each stage, lock and loading combination, and the location label for
 * each connection and selection state. Other tests check that notifications and UI keys change
 * only on real changes. The listener tests check how stage transitions end connect intents and
 * clear switch state, and that a disposed provider ignores events. Lock and loading changes reach
 * the provider only after drainEvents, so tests drain before reading values that depend on them.
 */
#include "core/services/home/home_world.h"
#include "l10n/app_localizations.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <memory>

namespace velmo::test {
namespace {

using State = VpnConnectionState;
using Text = QString (AppLocalizations::*)() const;

// Builds a server whose name equals its id, with an optional city for the location-label cases.
VpnServer server(const QString& id, const QString& country, std::optional<QString> city = {})
{
    VpnServer result;
    result.id = id;
    result.name = id;
    result.country = country;
    result.city = std::move(city);
    return result;
}

// One status scenario. `stage`/`state` go to HomeWorld::stage, `locks` are held, and
// `vpnSync`/`connection` start loading entries with that message. `key` is null when the text is a
// raw message shown identically in every locale.
struct StatusCase {
    const char* name;
    QString stage;
    State state;
    QStringList locks;
    std::optional<QString> vpnSync;
    std::optional<QString> connection;
    Text key;
    QString english;
    QRgb colour;
};

TEST(MainScreenStatusTest, TextAndColourOverStagesIntentsLocksAndLoading)
{
    const auto en = lookupAppLocalizations(u"en");
    const auto ar = lookupAppLocalizations(u"ar");
    constexpr QRgb blue = 0xFF4D8FFF, yellow = 0xFFF7C80A, green = 0xFF22C55E, amber = 0xFFE19213,
                   red = 0xFFE53935, slate = 0xFF64748B;
    // Order matters only for readability, but together the rows encode the precedence the provider
    // applies. A vpn_sync load overrides the stage and turns blue: its message is shown verbatim,
    // and an empty one falls back to checkingVpnStatus. A switch lock shows switching in yellow. A
    // connection message is shown, trimmed, only while disconnected; on other stages it reads as
    // connecting. A held disconnect lock alone does not change a connected status.
    const StatusCase cases[] = {
        {"authenticating without any connect",
         "authenticating",
         State::disconnected,
         {},
         {},
         {},
         &AppLocalizations::reconnecting,
         "Reconnecting...",
         amber},
        {"disconnect lock while still connected",
         "connected",
         State::connected,
         {"disconnect_vpn"},
         {},
         {},
         &AppLocalizations::connected,
         "Connected",
         green},
        {"disconnecting stage",
         "disconnecting",
         State::disconnecting,
         {"disconnect_vpn"},
         {},
         {},
         &AppLocalizations::disconnecting,
         "Disconnecting...",
         amber},
        {"status sync without message",
         "connected",
         State::connected,
         {},
         "",
         {},
         &AppLocalizations::checkingVpnStatus,
         "Checking VPN status…",
         blue},
        {"status sync with message",
         "error",
         State::error,
         {},
         "Syncing",
         {},
         nullptr,
         "Syncing",
         blue},
        {"switch lock",
         "connected",
         State::connected,
         {"switch_server"},
         {},
         {},
         &AppLocalizations::switchingGeneric,
         "Switching…",
         yellow},
        {"connecting",
         "connecting",
         State::connecting,
         {},
         {},
         {},
         &AppLocalizations::connecting,
         "Connecting...",
         amber},
        {"waiting",
         "wait_connection",
         State::waitingConnection,
         {},
         {},
         {},
         &AppLocalizations::waitingForConnection,
         "Waiting for connection...",
         amber},
        {"prepare",
         "prepare",
         State::preparing,
         {},
         {},
         {},
         &AppLocalizations::preparing,
         "Preparing...",
         amber},
        {"authenticating",
         "authenticating",
         State::authenticating,
         {},
         {},
         {},
         &AppLocalizations::authenticating,
         "Authenticating...",
         amber},
        {"engine reconnect",
         "reconnect",
         State::connecting,
         {},
         {},
         {},
         &AppLocalizations::reconnecting,
         "Reconnecting...",
         amber},
        {"error",
         "error",
         State::error,
         {},
         {},
         {},
         &AppLocalizations::connectionFailed,
         "Connection failed",
         red},
        {"paused", "paused", State::paused, {}, {}, {}, &AppLocalizations::paused, "Paused", amber},
        {"no connection",
         "no_connection",
         State::disconnected,
         {},
         {},
         {},
         &AppLocalizations::noConnection,
         "No connection",
         slate},
        {"disconnected",
         "disconnected",
         State::disconnected,
         {},
         {},
         {},
         &AppLocalizations::disconnected,
         "Disconnected",
         slate},
        {"denied",
         "denied",
         State::disconnected,
         {},
         {},
         {},
         &AppLocalizations::disconnected,
         "Disconnected",
         slate},
        {"connect message while disconnected",
         "disconnected",
         State::disconnected,
         {},
         {},
         "  Fetching profile  ",
         nullptr,
         "Fetching profile",
         amber},
        {"connect message on another stage",
         "error",
         State::error,
         {},
         {},
         "Fetching profile",
         &AppLocalizations::connecting,
         "Connecting...",
         amber},
        {"connect lock only",
         "disconnected",
         State::disconnected,
         {"connect_vpn"},
         {},
         {},
         &AppLocalizations::connecting,
         "Connecting...",
         amber},
    };
    // Each case uses a fresh world so locks and loading entries from one case cannot leak into the
    // next.
    for (const StatusCase& c : cases) {
        HomeWorld world;
        world.stage(c.stage, c.state);
        for (const QString& lock : c.locks)
            world.held.hold(lock);
        if (c.vpnSync)
            world.loading.startLoading(QStringLiteral("vpn_sync"), *c.vpnSync);
        if (c.connection)
            world.loading.startLoading(QStringLiteral("connection"), *c.connection);
        // Without draining, the held locks and loading entries would not yet be visible to the
        // provider.
        drainEvents();

        EXPECT_EQ(world.provider.getStatusText(*en), c.english) << c.name;
        // For raw-message rows (key null), Arabic must show the same text as English.
        EXPECT_EQ(world.provider.getStatusText(*ar), c.key ? ((*ar).*c.key)() : c.english)
            << c.name;
        EXPECT_EQ(world.provider.getStatusColor(), c.colour) << c.name;
    }
}

// Table of location labels. Each case's setUp prepares a fresh world, and the label is read in
// compact or wide form.
TEST(MainScreenLocationTest, LabelTable)
{
    const auto en = lookupAppLocalizations(u"en");
    const VpnServer germany = server("de", "Germany", "Berlin");
    const VpnServer peru = server("pe", "Peru");
    // The blank country forces the label to fall back to the city.
    const VpnServer longCity = server("bo", " ", "Santa Cruz de la Sierra Norte");
    // The trailing space distinguishes the two forms: compact returns the country as stored, wide
    // returns it trimmed.
    const VpnServer longCountry = server("cd", "Democratic Republic of the Congo ");

    struct Case {
        const char* name;
        std::function<void(HomeWorld&)> setUp;
        bool compact;
        QString expected;
    };
    const Case cases[] = {
        {"disconnected with a selection",
         [&](HomeWorld& w) { w.serverList.commit({.selected = germany}); }, false, "Germany"},
        {"disconnected, visible location",
         [&](HomeWorld& w) { w.provider.updateLocationData({.location = "Lima, Peru"}); }, false,
         "Lima, Peru"},
        {"nothing known, wide",
         [&](HomeWorld& w) { w.provider.updateLocationData({.location = ""}); }, false,
         "Your current location"},
        {"nothing known, compact",
         [&](HomeWorld& w) { w.provider.updateLocationData({.location = ""}); }, true,
         "Current Location"},
        {"connecting toward a target in the fleet",
         [&](HomeWorld& w) {
             // The switch target "pe" is in the fleet, so the connecting label names Peru even
             // though Germany is selected and the switch was completed first.
             w.serverList.commit({.servers = QList<VpnServer>{germany, peru}, .selected = germany});
             w.provider.setSwitchingTargetServerId(QStringLiteral("pe"));
             w.provider.completeServerSwitch();
             w.provider.beginConnectUiIntent({});
         },
         false, "Peru"},
        {"connecting toward a target outside the fleet",
         [&](HomeWorld& w) {
             // "ghost" is not in the fleet, so the label falls back to the selected server,
             // Germany.
             w.serverList.commit({.servers = QList<VpnServer>{germany, peru}, .selected = germany});
             w.provider.setSwitchingTargetServerId(QStringLiteral("ghost"));
             w.provider.completeServerSwitch();
             w.provider.beginConnectUiIntent({});
         },
         false, "Germany"},
        {"switching",
         [&](HomeWorld& w) { w.provider.startSwitchingMask(QStringLiteral("pe"), "Peru"); }, true,
         "Switching…"},
        {"connected, compact long country as stored",
         [&](HomeWorld& w) {
             w.stage("connected", State::connected);
             w.serverList.commit({.selected = longCountry});
         },
         true, "Democratic Republic of the Congo "},
        {"connected, wide long country trimmed",
         [&](HomeWorld& w) {
             w.stage("connected", State::connected);
             w.serverList.commit({.selected = longCountry});
         },
         false, "Democratic Republic of the Congo"},
        {"connected, compact long city with a blank country",
         [&](HomeWorld& w) {
             w.stage("connected", State::connected);
             w.serverList.commit({.selected = longCity});
         },
         true, "Santa Cruz de la Sierra Norte"},
        {"connected without selection",
         [&](HomeWorld& w) {
             w.stage("connected", State::connected);
             w.provider.updateLocationData({.location = "Oslo, Norway"});
         },
         true, "Oslo, Norway"},
    };
    // Fresh world per case, as in the status table.
    for (const Case& c : cases) {
        HomeWorld world;
        c.setUp(world);
        EXPECT_EQ(world.provider.getLocationDisplayText(c.compact, *en), c.expected) << c.name;
    }
}

// Shows that the disabled flag is a cached value. After the lock is released but before events
// drain, the provider still reports the list disabled and the label says so. Only after draining
// is it recomputed, and the label falls through to "Unknown".
TEST(MainScreenLocationTest, StalePickerLockShowsServersDisabledUntilRecomputed)
{
    const auto en = lookupAppLocalizations(u"en");
    HomeWorld world;
    world.held.hold(QStringLiteral("connect_vpn"));
    drainEvents();
    ASSERT_TRUE(world.provider.serverListDisabled());

    world.locks.releaseLock(QStringLiteral("connect_vpn"));
    EXPECT_EQ(world.provider.getLocationDisplayText(true, *en), "Servers disabled");
    EXPECT_EQ(world.provider.getLocationDisplayText(false, *en),
              "Server list temporarily disabled");
    drainEvents();
    EXPECT_FALSE(world.provider.serverListDisabled());
    EXPECT_EQ(world.provider.getLocationDisplayText(false, *en), "Unknown");
}

// The first update passes values the test expects to match the provider's initial location, so
// nothing is notified. A switching phase is ignored while no switching mask is active. Traffic
// updates notify only the sessionTraffic holder, and repeated equal values or a repeated reset
// notify once.
TEST(MainScreenNotifyTest, OnlyRealChangesNotifyAndTrafficNotifiesItsHolder)
{
    HomeWorld world;
    int trafficNotifications = 0;
    world.provider.sessionTraffic().addListener([&] { ++trafficNotifications; });

    world.provider.updateLocationData(
        {.countryCode = "XX", .flagUrl = "", .ip = "Unknown", .location = "Unknown"});
    world.provider.updateSwitchingPhase(SwitchPhase::reconnecting);
    EXPECT_EQ(world.notifications, 0);
    EXPECT_FALSE(world.provider.switchingPhase());

    // Changing just the ip is a real change, giving exactly one notification.
    world.provider.updateLocationData({.ip = "10.0.0.1"});
    EXPECT_EQ(world.notifications, 1);
    EXPECT_EQ(world.provider.ipText(), "10.0.0.1");

    world.notifications = 0;
    world.provider.updateDataUsage(10, 20);
    world.provider.updateDataUsage(10, 20);
    EXPECT_EQ(trafficNotifications, 1);
    EXPECT_EQ(world.provider.sessionTraffic().value(), (VpnSessionTraffic{10, 20}));
    world.provider.resetConnectionData();
    world.provider.resetConnectionData();
    EXPECT_EQ(trafficNotifications, 2);
    EXPECT_EQ(world.notifications, 0);

    // Once a mask is active, the same phase update that was ignored earlier is accepted.
    world.provider.startSwitchingMask(QStringLiteral("pe"), QStringLiteral("Peru"));
    world.provider.updateSwitchingPhase(SwitchPhase::reconnecting);
    EXPECT_EQ(world.provider.switchingPhase(), SwitchPhase::reconnecting);
}

// The UI keys are expected to compare the server list by object. Recommitting equal content still
// yields new keys, while rereading without any change yields equal keys and equal hashes.
TEST(MainScreenNotifyTest, KeysChangeWithTheListObjectAndNothingElseUnchanged)
{
    HomeWorld world;
    world.serverList.commit({.servers = QList<VpnServer>{server("a", "A")}});
    const MainScreenHomeUiKey home = world.provider.homeUiKey();
    const MainScreenPanelUiKey panel = world.provider.panelUiKey();
    EXPECT_EQ(world.provider.homeUiKey(), home);
    EXPECT_EQ(qHash(world.provider.homeUiKey()), qHash(home));
    EXPECT_EQ(qHash(world.provider.panelUiKey()), qHash(panel));

    world.serverList.commit({.servers = QList<VpnServer>{server("a", "A")}});
    EXPECT_NE(world.provider.homeUiKey(), home) << "equal content, new list object";
    EXPECT_NE(world.provider.panelUiKey(), panel);

    const MainScreenHomeUiKey before = world.provider.homeUiKey();
    world.provider.updateLocationData({.countryCode = "DE"});
    EXPECT_NE(world.provider.homeUiKey(), before);
    // The test expects the flagEmoji field of the new key to hold the globe emoji after the
    // country code becomes "DE".
    EXPECT_EQ(world.provider.homeUiKey().flagEmoji, "🌍");
}

// Reaching connected ends the connect intent, its connection loading and the list lock. A
// reconnect that ends in connected also drops the switching mask, the target id and the
// in-progress switch.
TEST(MainScreenListenerTest, ConnectedEndsTheIntentAndClearsTheMask)
{
    HomeWorld world;
    world.provider.beginConnectUiIntent(QStringLiteral("Connecting to Peru"));
    EXPECT_TRUE(world.loading.isLoadingConnection());
    EXPECT_TRUE(world.provider.serverListDisabled());
    world.stage("connecting", State::connecting);
    EXPECT_TRUE(world.provider.connectUiIntent());

    // The third argument is the previous stage, which lets the provider's listener see a
    // transition instead of a bare state.
    world.stage("connected", State::connected, "connecting");
    EXPECT_FALSE(world.provider.connectUiIntent());
    EXPECT_FALSE(world.loading.isLoadingConnection());
    EXPECT_FALSE(world.provider.serverListDisabled());

    world.provider.startSwitchingMask(QStringLiteral("pe"), QStringLiteral("Peru"));
    EXPECT_TRUE(world.switchStore.isInProgress(world.locks));
    EXPECT_TRUE(world.provider.isGenuineServerSwitchIntent());
    world.stage("reconnect", State::connecting, "connected");
    world.stage("connected", State::connected, "reconnect");
    EXPECT_FALSE(world.provider.switchingMaskActive());
    EXPECT_FALSE(world.provider.switchingTargetServerId());
    EXPECT_FALSE(world.switchStore.isInProgress(world.locks));

    // Flags left in the store without a mask are cleared on connected too.
    world.stage("reconnect", State::connecting, "connected");
    // A switch begun directly in the store, with no mask, is still cleared when connected is
    // reached.
    world.switchStore.beginUiSwitch(QStringLiteral("x"));
    world.stage("connected", State::connected, "reconnect");
    EXPECT_FALSE(world.switchStore.pendingTargetId());
}

// An error while the connect lock is held keeps the connect intent. Releasing the lock does not
// end it either; only the later move to disconnected does, and that also re-enables the list.
TEST(MainScreenListenerTest, ErrorUnderTheConnectLockKeepsTheIntent)
{
    HomeWorld world;
    world.provider.beginConnectUiIntent({});
    world.held.hold(QStringLiteral("connect_vpn"));
    drainEvents();
    world.stage("error", State::error);
    EXPECT_TRUE(world.provider.connectUiIntent());

    world.locks.releaseLock(QStringLiteral("connect_vpn"));
    drainEvents();
    EXPECT_TRUE(world.provider.connectUiIntent()) << "only a state change ends it";

    world.stage("disconnected", State::disconnected, "error");
    EXPECT_FALSE(world.provider.connectUiIntent());
    EXPECT_FALSE(world.provider.serverListDisabled());
}

// Reaching disconnected from connected while the disconnect lock is held clears both the
// in-progress switch and the UI target.
TEST(MainScreenListenerTest, ExplicitDisconnectClearsSwitchFlags)
{
    HomeWorld world;
    world.stage("connected", State::connected);
    world.switchStore.beginUiSwitch(QStringLiteral("x"));
    world.held.hold(QStringLiteral("disconnect_vpn"));
    drainEvents();
    world.stage("disconnected", State::disconnected, "connected");
    EXPECT_FALSE(world.switchStore.isInProgress(world.locks));
    EXPECT_FALSE(world.switchStore.uiTargetId());
}

// After dispose, lock, loading, switch and stage events change neither the disabled flag nor the
// notification count.
TEST(MainScreenListenerTest, EventsAfterDisposeDoNothing)
{
    HomeWorld world;
    world.provider.dispose();
    world.held.hold(QStringLiteral("connect_vpn"));
    world.loading.startLoading(QStringLiteral("vpn_sync"), {});
    world.switchStore.beginUiSwitch(QStringLiteral("x"));
    world.stage("connecting", State::connecting);
    drainEvents();
    EXPECT_FALSE(world.provider.serverListDisabled());
    EXPECT_EQ(world.notifications, 0);
}

} // namespace
} // namespace velmo::test
