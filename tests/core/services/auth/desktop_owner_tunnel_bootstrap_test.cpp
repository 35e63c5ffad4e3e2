/*
 * Exercises the desktop owner-tunnel bootstrap, which either finds a held tunnel session ready,
 * asks for credentials, or exchanges the account bearer for a session. Tests count requests to the
 * session path to tell which branch ran. The file also covers the routing rule that picks the
 * exchange by primary auth method, and the hooks that let the account service renew its owner
 * session through the tunnel. The last tests cover identity checks over stored VPN credentials and
 * which expiry reasons produce a user alert.
 */
#include "core/services/auth/account_alert_dedupe.h"
#include "core/services/auth/app_session_identity.h"
#include "core/services/auth/desktop_owner_tunnel_bootstrap.h"
#include "core/services/auth/owner_tunnel_auth_routing.h"
#include "core/services/auth/tunnel_session_account_hooks.h"
#include "tunnel_session_fixture.h"

namespace velmo::test {
namespace {

const QString kSessionPath = QStringLiteral("/api/v1/vpn/session");

// Builds profile info with tunnelAuth present and only its primary method filled.
VpnProfileInfo vpnWithMethod(const QString& method)
{
    VpnProfileInfo vpn;
    vpn.tunnelAuth = TunnelAuthInfo();
    vpn.tunnelAuth->primaryMethod = method;
    return vpn;
}

class DesktopOwnerTunnelBootstrapTest : public TunnelSessionFixture {
protected:
    DesktopOwnerTunnelOutcome bootstrap(std::optional<VpnProfileInfo> vpn = std::nullopt)
    {
        return runTask(owner.bootstrap(tunnel, std::move(vpn)));
    }

    // Built from the fixture's account service and coordinator, which the base class sets up
    // first.
    DesktopOwnerTunnelBootstrap owner{service(), coordinator};
};

// A stored session for the signed-in account 7 that holds a config token is used as is, without an
// exchange.
TEST_F(DesktopOwnerTunnelBootstrapTest, AValidSessionIsReadyWithoutAnExchange)
{
    signInAccount();
    storeSession({{"account_id", 7}, {"config_token", "cfg"}});
    EXPECT_EQ(bootstrap(), DesktopOwnerTunnelOutcome::ready);
    EXPECT_EQ(standIn.hits("POST", kSessionPath), 0);
}

// Without an account sign-in there is no bearer, so the bootstrap asks for credentials and sends
// nothing.
TEST_F(DesktopOwnerTunnelBootstrapTest, WithoutABearerCredentialsAreNeededWithoutARequest)
{
    storeSession({{"expires_at", "2026-03-14T08:00:00Z"}});
    EXPECT_EQ(bootstrap(), DesktopOwnerTunnelOutcome::needsCredentials);
    EXPECT_EQ(standIn.hits("POST", kSessionPath), 0);
}

// With a bearer and no held session, one exchange runs. Its client_info carries the device id from
// storage and leaves out profile_id and takeover. The owner session token from the answer is
// stored as well.
TEST_F(DesktopOwnerTunnelBootstrapTest, TheBearerIsExchangedForASession)
{
    addOwnProfile();
    signInAccount();
    EXPECT_EQ(bootstrap(), DesktopOwnerTunnelOutcome::ready);
    ASSERT_EQ(standIn.hits("POST", kSessionPath), 1);
    const auto body = standIn.requestsTo("POST", kSessionPath).value(0).json();
    EXPECT_EQ(
        body["client_info"],
        (nlohmann::json{{"platform", "linux"}, {"version", "0.0.0"}, {"device_id", "device-1"}}));
    EXPECT_FALSE(body.contains("profile_id"));
    EXPECT_FALSE(body.contains("takeover"));
    EXPECT_TRUE(tunnel.currentSession()->configToken);
    // The owner session the answer carried stands by for the account.
    EXPECT_TRUE(service().hasValidOwnerSession());
    EXPECT_EQ(stored(QStringLiteral("owner_session_token")),
              tunnels.issuedOwnerSessionTokens().value(0));
    EXPECT_FALSE(coordinator.lastFailure());
}

// A vpn_credentials method skips the exchange entirely. With this profile setup, the exchange that
// does run is refused as profileAlreadyConnected, and the coordinator keeps that failure.
TEST_F(DesktopOwnerTunnelBootstrapTest, ARefusedOrBypassedExchangeNeedsCredentials)
{
    addOwnProfile(true);
    signInAccount();
    EXPECT_EQ(bootstrap(vpnWithMethod(QStringLiteral("vpn_credentials"))),
              DesktopOwnerTunnelOutcome::needsCredentials);
    EXPECT_EQ(standIn.hits("POST", kSessionPath), 0);

    LogCapture logs;
    EXPECT_EQ(bootstrap(), DesktopOwnerTunnelOutcome::needsCredentials);
    EXPECT_EQ(standIn.hits("POST", kSessionPath), 1);
    ASSERT_TRUE(coordinator.lastFailure());
    EXPECT_EQ(coordinator.lastFailure()->reason, VpnAuthFailureReason::profileAlreadyConnected);
    EXPECT_TRUE(logs.contains(
        QStringLiteral("Owner Sanctum exchange failed: profileAlreadyConnected (no profile_id)")));
}

// A held session of account 13 is cleared with reason manual before the exchange mints one for
// account 7.
TEST_F(DesktopOwnerTunnelBootstrapTest, AConnectDropsASessionOfAnotherAccountFirst)
{
    addOwnProfile();
    signInAccount();
    storeSession({{"account_id", 13}, {"config_token", "old"}});
    EXPECT_TRUE(runTask(owner.ensureForConnect(tunnel)));
    EXPECT_EQ(tunnel.currentSession()->accountId, 7);
    EXPECT_EQ(tunnelEvents.value(0), "signed_out:manual");
}

// Only an explicit vpn_credentials primary method opts out; no profile, empty info or any other
// method goes through the exchange.
TEST_F(DesktopOwnerTunnelBootstrapTest, OnlyTheCredentialsMethodSkipsTheExchange)
{
    EXPECT_TRUE(OwnerTunnelAuthRouting::usesSanctumSession(std::nullopt));
    EXPECT_TRUE(OwnerTunnelAuthRouting::usesSanctumSession(VpnProfileInfo()));
    EXPECT_TRUE(OwnerTunnelAuthRouting::usesSanctumSession(vpnWithMethod("passkey")));
    EXPECT_FALSE(OwnerTunnelAuthRouting::usesSanctumSession(vpnWithMethod("vpn_credentials")));
}

// Installs hooks that hand the account service the tunnel service, coordinator and store, so
// renewal can sign in through the tunnel.
TEST_F(DesktopOwnerTunnelBootstrapTest, TheOwnerSessionRenewsThroughTheTunnelHooks)
{
    TunnelSessionAccountHooks::install(service().hooks(),
                                       {[this]() -> AuthService& { return tunnel; },
                                        [this]() -> VpnAuthCoordinator& { return coordinator; },
                                        [this]() -> SecureCredentialStore& { return store; }});
    addOwnProfile();
    // No account token: only an owner session that the service still accepts as a bearer.
    runTask(store.saveOwnerSession(7, clock.now().addSecs(60), 70, QStringLiteral("owner-old")));
    tunnels.acceptBearer(QStringLiteral("owner-old"), 7);
    put(QStringLiteral("vpn_username"), QStringLiteral("vpn-7"));
    put(QStringLiteral("vpn_password"), QStringLiteral("pw-7"));
    runTask(service().initialize());

    // Renewal goes through the stored VPN credentials and replaces the owner token with the newly
    // issued one, leaving a tunnel session held.
    EXPECT_TRUE(runTask(service().refreshOwnerSessionViaVpnAuth()));
    EXPECT_EQ(service().ownerSession().token(), tunnels.issuedOwnerSessionTokens().value(0));
    EXPECT_TRUE(service().hooks().holdsTunnelSession());

    // Clearing through the hooks clears the tunnel service's own session.
    runTask(service().hooks().clearTunnelSession());
    EXPECT_FALSE(tunnel.currentSession());
}

// A username alone is not stored credentials. Username plus password counts as an app identity,
// but not as a full account identity sync.
TEST_F(DesktopOwnerTunnelBootstrapTest, IdentityCountsStoredVpnCredentials)
{
    AppSessionIdentity identity(service(), tunnel, store, authState);
    EXPECT_FALSE(runTask(identity.hasAppSignedInIdentity()));
    put(QStringLiteral("vpn_username"), QStringLiteral("vpn-7"));
    EXPECT_FALSE(runTask(identity.hasStoredVpnCredentials()));
    put(QStringLiteral("vpn_password"), QStringLiteral("pw-7"));
    EXPECT_TRUE(runTask(identity.hasAppSignedInIdentity()));
    EXPECT_FALSE(identity.hasFullAccountIdentitySync());
}

// Only exact lowercase matches of background sources are silent; empty text, manual, timer and any
// case variant show the alert.
TEST(AccountAlertDedupeTest, TellsTheUserOnlyOfRealExpiries)
{
    const std::vector<std::pair<QString, bool>> cases{
        {"getSessionData", false},
        {"proactive_timer", false},
        {"proactive", false},
        {"timer_vpn_still_active", false},
        {"fcm_push", false},
        {"timer", true},
        {"schedule_past_due", true},
        {"manual", true},
        {"", true},
        {"Timer", true},
        {"GetSessionData", true},
    };
    for (const auto& [reason, shown] : cases)
        EXPECT_EQ(AccountAlertDedupe::shouldShowTunnelSessionExpired(reason), shown)
            << reason.toStdString();
}

} // namespace
} // namespace velmo::test
