/*
 * Tests the text forms and creation times of the app event types. Each case holds an event through
 * shared_ptr<const AppEvent> and compares toString() with an exact string. The word before the
 * first parenthesis of that string must also equal typeName(). The strings fix the formatting
 * rules: absent optionals print as null, map keys print in sorted order, lists print in brackets,
 * and doubles always keep a decimal part. Most durations print as H:MM:SS with microseconds, while
 * ConnectionMetricsEvent prints whole seconds. The second test checks that createdAt is the time
 * given, or else the current time.
 */
#include "core/events/app_events.h"
#include "support/fake_clock.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

using namespace std::chrono_literals;

// Holds the event through its base pointer, so toString and typeName are reached by virtual call.
struct TextFormCase {
    std::shared_ptr<const AppEvent> event;
    QString expected;
};

// Some forms leave fields out. ServerSelectionEvent prints from, to and name, but not the country
// code or metadata. FavoritesUpdatedEvent prints the number of ids rather than the ids themselves.
// Empty metadata prints as {}.
TEST(AppEvents, TextFormsNameTheTypeAndPrintEveryFieldWithAbsentValuesAsNull)
{
    // Metadata keys come out sorted (connectionState, origin, selectedServer) whatever order they
    // were given in. A null QVariant prints null, and 1.0 keeps its decimal. A progress given as
    // the integer 1 prints 1.0. A duration of 90500ms prints 90s, dropping the half second. 2h +
    // 3min + 4s + 5us prints 2:03:04.000005.
    const std::vector<TextFormCase> cases = {
        {std::make_shared<VpnStateChangedEvent>(
             std::nullopt, "connecting",
             QVariantMap{{"selectedServer", "de-1"}, {"origin", "user"}, {"connectionState", 1}}),
         "VpnStateChangedEvent(previousState: null, newState: connecting, metadata: "
         "{connectionState: 1, origin: user, selectedServer: de-1})"},
        {std::make_shared<VpnStateChangedEvent>(
             "connected", "error",
             QVariantMap{{"error", QVariant()},
                         {"ratio", 1.0},
                         {"flags", QVariantList{true, "x", 0.25}},
                         {"nested", QVariantMap{{"ids", QStringList{"p", "q"}}}}}),
         "VpnStateChangedEvent(previousState: connected, newState: error, metadata: "
         "{error: null, flags: [true, x, 0.25], nested: {ids: [p, q]}, ratio: 1.0})"},
        {std::make_shared<VpnConnectionStartedEvent>(std::nullopt, std::nullopt, "quick_connect"),
         "VpnConnectionStartedEvent(serverId: null, serverName: null, flowType: quick_connect)"},
        {std::make_shared<VpnConnectionStartedEvent>("de-1", "Frankfurt", "picker"),
         "VpnConnectionStartedEvent(serverId: de-1, serverName: Frankfurt, flowType: picker)"},
        {std::make_shared<VpnConnectionProgressEvent>("c1", 0.3, "configuring", std::nullopt),
         "VpnConnectionProgressEvent(connectionId: c1, progress: 0.3, stage: configuring, "
         "serverId: null)"},
        {std::make_shared<VpnConnectionProgressEvent>("c1", 1, "connected", "de-1"),
         "VpnConnectionProgressEvent(connectionId: c1, progress: 1.0, stage: connected, "
         "serverId: de-1)"},
        {std::make_shared<VpnConnectionCompletedEvent>(true, std::nullopt, "de-1", 1500ms),
         "VpnConnectionCompletedEvent(success: true, error: null, serverId: de-1, "
         "duration: 0:00:01.500000)"},
        {std::make_shared<VpnConnectionCompletedEvent>(false, "timeout", std::nullopt,
                                                       std::nullopt),
         "VpnConnectionCompletedEvent(success: false, error: timeout, serverId: null, "
         "duration: null)"},
        {std::make_shared<VpnDisconnectionCompletedEvent>(true),
         "VpnDisconnectionCompletedEvent(success: true, error: null, duration: null)"},
        {std::make_shared<VpnDisconnectionCompletedEvent>(false, "stuck", 2min),
         "VpnDisconnectionCompletedEvent(success: false, error: stuck, duration: 0:02:00.000000)"},
        {std::make_shared<ConnectionMetricsEvent>(1024, 2048, 90500ms),
         "ConnectionMetricsEvent(bytesIn: 1024, bytesOut: 2048, duration: 90s)"},
        {std::make_shared<ConnectionMetricsEvent>(0, 0, 0ms),
         "ConnectionMetricsEvent(bytesIn: 0, bytesOut: 0, duration: 0s)"},
        {std::make_shared<VpnServerSwitchStartedEvent>(std::nullopt, "nl-2", "Amsterdam"),
         "VpnServerSwitchStartedEvent(from: null, to: nl-2, toName: Amsterdam)"},
        {std::make_shared<VpnServerSwitchCompletedEvent>(false, "config_unavailable", std::nullopt,
                                                         2h + 3min + 4s + 5us),
         "VpnServerSwitchCompletedEvent(success: false, error: config_unavailable, "
         "newServerId: null, duration: 2:03:04.000005)"},
        {std::make_shared<VpnServerSwitchCompletedEvent>(true, std::nullopt, "nl-2", std::nullopt),
         "VpnServerSwitchCompletedEvent(success: true, error: null, newServerId: nl-2, "
         "duration: null)"},
        {std::make_shared<VpnTunnelSessionExpiredEvent>(true, false, false, "session_monitor"),
         "VpnTunnelSessionExpiredEvent(wasConnected: true, isSharedUser: false, "
         "silentReauthSucceeded: false, source: session_monitor)"},
        {std::make_shared<VpnLeakDetectedEvent>(QStringList{"dns", "ipv6"}),
         "VpnLeakDetectedEvent(leakTypes: [dns, ipv6])"},
        {std::make_shared<UserAuthenticatedEvent>(42, "google"),
         "UserAuthenticatedEvent(userId: 42, source: google)"},
        {std::make_shared<TunnelSessionEstablishedEvent>("exchange", std::nullopt, true),
         "TunnelSessionEstablishedEvent(source: exchange, accountId: null, hasConfigToken: true)"},
        {std::make_shared<TunnelSessionEstablishedEvent>("bootstrap", 7, false),
         "TunnelSessionEstablishedEvent(source: bootstrap, accountId: 7, hasConfigToken: false)"},
        {std::make_shared<UserSignedOutEvent>(AuthSignOutScope::account, "settings"),
         "UserSignedOutEvent(scope: AuthSignOutScope.account, source: settings)"},
        {std::make_shared<UserSignedOutEvent>(AuthSignOutScope::tunnel, "expired"),
         "UserSignedOutEvent(scope: AuthSignOutScope.tunnel, source: expired)"},
        {std::make_shared<ServerSelectionEvent>(
             std::nullopt, "de-1", "Frankfurt",
             "DE", QVariantMap{{"serverAlias", "fra"}, {"isActive", true}}),
         "ServerSelectionEvent(from: null, to: de-1, name: Frankfurt)"},
        {std::make_shared<ServerSelectionEvent>("nl-2", "de-1", "Frankfurt", std::nullopt,
                                                QVariantMap{}),
         "ServerSelectionEvent(from: nl-2, to: de-1, name: Frankfurt)"},
        {std::make_shared<ServerListRefreshRequestEvent>("config_unavailable", false,
                                                         QVariantMap{}),
         "ServerListRefreshRequestEvent(source: config_unavailable, forceRefresh: false, "
         "metadata: {})"},
        {std::make_shared<ServerSelectionRequestEvent>(
             "main_screen_header", QVariantMap{{"serverId", "de-1"}, {"autoConnect", false}}),
         "ServerSelectionRequestEvent(source: main_screen_header, metadata: "
         "{autoConnect: false, serverId: de-1})"},
        {std::make_shared<FavoritesUpdatedEvent>(QStringList{"a", "b", "c"},
                                                 "AppCacheService.setFavoriteServerIds"),
         "FavoritesUpdatedEvent(count: 3, changedServerId: null, added: null, "
         "source: AppCacheService.setFavoriteServerIds)"},
        {std::make_shared<FavoritesUpdatedEvent>(QStringList{}, "toggle", "b", false),
         "FavoritesUpdatedEvent(count: 0, changedServerId: b, added: false, source: toggle)"},
        {std::make_shared<ActionStartedEvent>("load_servers", QVariantMap{{"force", true}}),
         "ActionStartedEvent(actionType: load_servers, metadata: {force: true})"},
        {std::make_shared<ActionCompletedEvent>("load_servers", false, "Empty server list received",
                                                250ms),
         "ActionCompletedEvent(actionType: load_servers, success: false, "
         "error: Empty server list received, duration: 0:00:00.250000)"},
        {std::make_shared<NavigationRequestEvent>("support_ticket", QVariantMap{{"ticket_id", 17}}),
         "NavigationRequestEvent(destination: support_ticket, parameters: {ticket_id: 17})"},
        {std::make_shared<AppNotificationsChangedEvent>(), "AppNotificationsChangedEvent()"},
    };

    // SCOPED_TRACE labels any failure inside the loop body with the expected string.
    for (const auto& [event, expected] : cases) {
        SCOPED_TRACE(expected.toStdString());
        EXPECT_EQ(event->toString(), expected);
        // typeName must be the text before the first '('. For AppNotificationsChangedEvent(), that
        // is the whole name without the empty parentheses.
        EXPECT_EQ(event->typeName(), expected.left(expected.indexOf('(')));
    }
}

// An explicit timestamp is stored as given. Without one, the stamp must fall between the times
// read just before and just after construction.
TEST(AppEvents, CreationTimeIsTheGivenOneOrNow)
{
    // The first check relies on clock.now() returning the same value on both calls.
    const test::FakeClock clock;
    const AppNotificationsChangedEvent stamped(clock.now());
    EXPECT_EQ(stamped.createdAt(), clock.now());

    const auto before = QDateTime::currentDateTime();
    const AppNotificationsChangedEvent unstamped;
    EXPECT_GE(unstamped.createdAt(), before);
    EXPECT_LE(unstamped.createdAt(), QDateTime::currentDateTime());
}

} // namespace
} // namespace velmo
