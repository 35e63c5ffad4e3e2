/*
 * Tests the coordinator that watches a tunnel session's expires_at. It arms refresh and expiry
 * timers relative to the fixture clock and decides what an expiry does: sign out, disconnect,
 * publish an expired event or leave a pending notice in preferences. The fixture replaces tunnel
 * control with lambdas over a test-owned connection state, records every disconnect origin and
 * expired event, and shares a preferences file for the duration of each test.
 */
#include "core/services/account/user_mode_store.h"
#include "core/services/auth/tunnel_session_fixture.h"
#include "core/services/vpn/vpn_tunnel_session_coordinator.h"
#include "platform/json_file_preferences_store.h"
#include "support/event_loop_waits.h"

namespace velmo::test {
namespace {

// Account 7's tunnel session watched on the fake clock (09:00), with a stand-in for the VPN
// service whose state the test sets.
class VpnTunnelSessionCoordinatorTest : public TunnelSessionFixture {
protected:
    // Members are declared in the order preferences, identity, state, monitor, so the lambdas
    // handed to the monitor read members that already exist.
    VpnTunnelSessionCoordinatorTest()
        : preferences(JsonFilePreferencesStore::open(folder.filePath("preferences.json"))),
          identity(service(), tunnel, store, authState),
          monitor({tunnel, service(), coordinator, identity, bus, clock,
                   [this] { return preferences; }, [this] { return state; }})
    {
        // Shared for the coordinator and UserModeStore during the test; the destructor clears it
        // again.
        PreferencesStore::setShared(preferences);
        VpnTunnelSessionCoordinator::TunnelControl control;
        control.connectionState = [this] { return state; };
        control.isActuallyConnected = [this]() -> QCoro::Task<bool> {
            co_return state == VpnConnectionState::connected;
        };
        // Records the origin and marks the tunnel disconnected, so a later connected check sees
        // nothing up.
        control.disconnect = [this](QString origin) -> QCoro::Task<void> {
            disconnects << origin;
            state = VpnConnectionState::disconnected;
            co_return;
        };
        VpnTunnelSessionCoordinator::configure(std::move(control));
        bus.subscribeToTypeCallback<VpnTunnelSessionExpiredEvent>([this](const auto& event) {
            // Events are flattened to source:isSharedUser:wasConnected, with each bool printed as
            // 1 or 0.
            expiredEvents << QStringLiteral("%1:%2:%3")
                                 .arg(event.source())
                                 .arg(event.isSharedUser())
                                 .arg(event.wasConnected());
        });
    }
    ~VpnTunnelSessionCoordinatorTest() override { PreferencesStore::setShared(nullptr); }

    void holdSession(const char* expiresAt)
    {
        // The session must be stored and then loaded by initialize before the coordinator can see
        // it; the assertion stops the test if loading failed.
        storeSession({{"expires_at", expiresAt}});
        runTask(tunnel.initialize());
        ASSERT_TRUE(tunnel.currentSession());
    }

    // Yields nullopt for a missing or non-boolean key, so EXPECT_FALSE on it checks absence, while
    // comparing with false checks a stored false.
    std::optional<bool> notice(const QString& key) const
    {
        const auto value = preferences->value(key);
        return value && value->is_boolean() ? std::optional(value->get<bool>()) : std::nullopt;
    }

    std::shared_ptr<PreferencesStore> preferences;
    AppSessionIdentity identity;
    VpnConnectionState state = VpnConnectionState::disconnected;
    VpnTunnelSessionCoordinator monitor;
    QStringList disconnects;
    QStringList expiredEvents;
};

TEST_F(VpnTunnelSessionCoordinatorTest, TimersFollowTheExpiry)
{
    using namespace std::chrono_literals;
    monitor.scheduleMonitoring();
    // Without a session, scheduling arms no expiry timer.
    EXPECT_FALSE(monitor.expiryTimer().isActive());

    // 09:01:40 is 100 s after the 09:00 clock; renewal runs 120 s before expiry, which is already
    // past, so no refresh timer is armed.
    holdSession("2026-03-14T09:01:40Z");
    monitor.scheduleMonitoring();
    EXPECT_FALSE(monitor.refreshTimer().isActive());
    EXPECT_EQ(monitor.expiryTimer().remaining(), 100'000ms);

    // 121 s ahead gives a refresh in 121 minus 120 = 1 s and the expiry in 121 s.
    holdSession("2026-03-14T09:02:01Z");
    monitor.scheduleMonitoring();
    EXPECT_EQ(monitor.refreshTimer().remaining(), 1'000ms);
    EXPECT_EQ(monitor.expiryTimer().remaining(), 121'000ms);

    monitor.cancelMonitoring();
    EXPECT_FALSE(monitor.refreshTimer().isActive());
    EXPECT_FALSE(monitor.expiryTimer().isActive());
}

// Qt's timers refuse more than about 24.8 days; a longer session still gets its renewal and
// its expiry at the right time.
TEST_F(VpnTunnelSessionCoordinatorTest, MonthsLongSessionsKeepTheirTimersForTheWholeTerm)
{
    using namespace std::chrono_literals;
    // From 09:00 on 14 March, 14 April is 31 days away and 13 May is 60 days (31 plus 29).
    const std::vector<std::pair<const char*, std::chrono::milliseconds>> cases = {
        {"2026-04-14T09:00:00Z", 24h * 31},
        {"2026-05-13T09:00:00Z", 24h * 60},
    };
    for (const auto& [expiresAt, term] : cases) {
        SCOPED_TRACE(expiresAt);
        holdSession(expiresAt);
        monitor.scheduleMonitoring();
        // Each timer is armed in pieces no longer than kLongestArm, while remaining still reports
        // the whole term.
        for (const LongDeadlineTimer* timer : {&monitor.refreshTimer(), &monitor.expiryTimer()}) {
            ASSERT_TRUE(timer->isActive());
            EXPECT_GT(timer->currentArm(), 0ms);
            EXPECT_LE(timer->currentArm(), LongDeadlineTimer::kLongestArm);
        }
        EXPECT_EQ(monitor.refreshTimer().remaining(), term - 120s);
        EXPECT_EQ(monitor.expiryTimer().remaining(), term);
    }
}

TEST_F(VpnTunnelSessionCoordinatorTest, APastExpiryIsHandledAtOnceAndRetriedAfterAFailedRenewal)
{
    holdSession("2026-03-14T09:01:00Z");
    // The session ended at 09:01 and the clock reads 09:02, so scheduling finds the expiry already
    // past and handles it at once.
    clock.set(QDateTime(QDate(2026, 3, 14), QTime(9, 2), Qt::UTC));
    monitor.scheduleMonitoring();
    // Handling is asynchronous, so the test waits for the retry timer; the session is dropped
    // without a disconnect or an expired event.
    ASSERT_TRUE(waitUntil([&] { return monitor.retryTimer().isActive(); }));
    EXPECT_FALSE(tunnel.currentSession());
    EXPECT_TRUE(tunnelEvents.contains(QStringLiteral("signed_out:expired")));
    EXPECT_TRUE(disconnects.isEmpty());
    EXPECT_TRUE(expiredEvents.isEmpty());
}

TEST_F(VpnTunnelSessionCoordinatorTest, ASharedUserIsDisconnectedWithoutANotice)
{
    runTask(UserModeStore::setMode(UserMode::shared));
    holdSession("2026-03-14T09:01:00Z");
    state = VpnConnectionState::connected;

    // Shared mode with the tunnel up: the tunnel is disconnected with origin session_expired, and
    // no event or pending notice is left.
    runTask(monitor.onTunnelSessionExpired(QStringLiteral("timer")));

    EXPECT_EQ(disconnects, QStringList{"session_expired"});
    EXPECT_FALSE(tunnel.currentSession());
    EXPECT_TRUE(expiredEvents.isEmpty());
    EXPECT_FALSE(notice(QStringLiteral("tunnel_session_expiry_notice_pending")));
}

TEST_F(VpnTunnelSessionCoordinatorTest, ASharedUserWithNothingConnectedGetsTheNotice)
{
    runTask(UserModeStore::setMode(UserMode::shared));
    holdSession("2026-03-14T09:01:00Z");

    // With nothing connected there is no disconnect; the expiry is instead published and saved as
    // a pending notice.
    runTask(monitor.onTunnelSessionExpired(QStringLiteral("timer")));

    EXPECT_TRUE(disconnects.isEmpty());
    EXPECT_EQ(expiredEvents, QStringList{"timer:1:0"});
    // The notice records a shared user, a failed re-authentication and that the tunnel was not
    // connected.
    EXPECT_EQ(notice(QStringLiteral("tunnel_session_expiry_notice_pending")), true);
    EXPECT_EQ(notice(QStringLiteral("tunnel_session_expiry_notice_shared")), true);
    EXPECT_EQ(notice(QStringLiteral("tunnel_session_expiry_reauth_ok")), false);
    EXPECT_EQ(notice(QStringLiteral("tunnel_session_expiry_notice_was_connected")), false);

    // A retry without a session does nothing.
    runTask(monitor.onTunnelSessionExpired(QStringLiteral("timer_entitled_retry")));
    EXPECT_EQ(expiredEvents.size(), 1);
    // Clearing removes the pending key entirely rather than storing false.
    VpnTunnelSessionCoordinator::clearPendingNotice(*preferences);
    EXPECT_FALSE(notice(QStringLiteral("tunnel_session_expiry_notice_pending")));
}

TEST(VpnTunnelSessionAlertTest, OnlyAnExpiryNobodyNoticedIsSurfaced)
{
    struct Case {
        const char* source;
        bool stillActive;
        bool wasConnected;
        bool surfaced;
    };
    // Only an expiry from timer or schedule_past_due, with the tunnel neither still active nor
    // connected, is surfaced; retries, other sources and suffixed sources are not.
    const Case cases[] = {
        {"timer", false, false, true},
        {"schedule_past_due", false, false, true},
        {"timer", true, false, false},
        {"timer", false, true, false},
        {"getSessionData", false, false, false},
        {"proactive_timer_proactive_failed_entitled_retry", false, false, false},
        {"timer_entitled_retry", false, false, false},
        {"timer_vpn_still_active", false, false, false},
        {"fcm_push", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(VpnTunnelSessionCoordinator::shouldSurfaceExpiryAlert(
                      QString::fromLatin1(c.source), c.stillActive, c.wasConnected),
                  c.surfaced);
    }
}

} // namespace
} // namespace velmo::test
