/*
 * Drives the tunnel auth service through its two sign-in paths, a username/password POST and a
 * session exchange that sends the account bearer, against answers routed through the fixture's
 * standIn. Each test then checks the returned AuthResult, the request that went out, the keys left
 * in secure storage, the monitoring and tunnel event logs, and the shared auth state. Table-driven
 * cases show how error answers become a message and an optional failure reason. Further tests
 * cover how initialize reloads or drops a stored session, and how clearing, logout and the
 * stale-owner check end a held session. Loops reuse one fixture and re-route the path before each
 * call, so only the latest route answers.
 */
#include "core/services/auth/tunnel_session_validation.h"
#include "tunnel_session_fixture.h"

namespace velmo::test {
namespace {

using nlohmann::json;

// Routes and recorded requests are looked up by HTTP method plus these paths.
const QString kAuthPath = QStringLiteral("/api/v1/vpn/auth");
const QString kSessionPath = QStringLiteral("/api/v1/vpn/session");

// Wraps the service's coroutine calls in runTask so each test reads a finished AuthResult.
class AuthServiceTest : public TunnelSessionFixture {
protected:
    // With the default arguments the fixture's own route signs in as account 7, which the success
    // test relies on; other arguments reach the same route unless a test re-routes it.
    AuthResult signIn(const QString& username = QStringLiteral("vpn-7"),
                      const QString& password = QStringLiteral("pw-7"))
    {
        return runTask(tunnel.authenticate(username, password));
    }
    // Always sends the bearer acct-7. With profileId 70 and takeover false the body is exactly
    // client_info followed by profile_id, as the exchange test's string comparison shows.
    AuthResult exchange(std::optional<qint64> profileId = std::nullopt, bool takeover = false)
    {
        // ordered_json keeps platform before version, so the request body can be compared as an
        // exact string.
        nlohmann::ordered_json info{{"platform", "linux"}, {"version", "1.0"}};
        return runTask(
            tunnel.exchangeSanctumSession(info, profileId, QStringLiteral("acct-7"), takeover));
    }
};

// A credential sign-in must return the session, hold it, persist both the session JSON and the
// credentials, schedule monitoring once, and announce one established event.
TEST_F(AuthServiceTest, ACredentialSignInTakesTheSessionEverywhere)
{
    addOwnProfile();
    const auto result = signIn();
    ASSERT_TRUE(result.success) << result.message.value_or("").toStdString();
    ASSERT_TRUE(result.authData);
    EXPECT_EQ(result.authData->user.username, "vpn-7");
    EXPECT_EQ(result.authData->accountId, 7);
    EXPECT_EQ(result.authData->password, "pw-7");
    ASSERT_TRUE(result.profileContext);
    EXPECT_TRUE(result.profileContext->hasOwnerBillingSession());

    // value(0) picks the first recorded POST to the auth path.
    const auto request = standIn.requestsTo("POST", kAuthPath).value(0);
    EXPECT_EQ(request.json(), (json{{"username", "vpn-7"}, {"password", "pw-7"}}));
    EXPECT_EQ(request.header(QStringLiteral("Content-Type")), "application/json");
    // Credential sign-in carries no bearer, unlike the exchange path.
    EXPECT_FALSE(request.header(QStringLiteral("Authorization")));

    // The held session must equal the data handed back in the result.
    EXPECT_EQ(tunnel.currentSession(), result.authData);
    EXPECT_TRUE(stored(QStringLiteral("tunnel_session_json")));
    EXPECT_EQ(stored(QStringLiteral("vpn_username")), "vpn-7");
    EXPECT_EQ(stored(QStringLiteral("vpn_password")), "pw-7");
    EXPECT_EQ(stored(QStringLiteral("user_email")), "owner@example.com");
    EXPECT_EQ(monitoring, QStringList{"schedule"});
    // vpn_auth is the source tag for this path; an exchange logs sanctum_exchange instead.
    EXPECT_EQ(tunnelEvents, QStringList{"established:vpn_auth:0"});
    EXPECT_TRUE(authState.isTunnelActive());
    EXPECT_EQ(authState.tunnelAccountId(), 7);
}

// The answer has no user.username, so the typed name fills it. account_id arrives as the text "9"
// and still parses to 9, and config_token_expires_in 60 becomes an absolute time 60 seconds after
// the fixture clock's now.
TEST_F(AuthServiceTest, AnAnswerWithoutUserNameKeepsTheTypedOne)
{
    standIn.route("POST", kAuthPath,
                  StandInAnswer::json(200, successEnvelope({{"user", {{"id", "u-9"}}},
                                                            {"account_id", "9"},
                                                            {"profile_id", 90},
                                                            {"config_token_expires_in", 60}})));
    const auto result = signIn(QStringLiteral("typed"), QStringLiteral("pw"));
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.authData->user.username, "typed");
    EXPECT_EQ(result.authData->user.id, "u-9");
    EXPECT_EQ(result.authData->accountId, 9);
    EXPECT_EQ(result.authData->profileId, 90);
    EXPECT_EQ(result.authData->configTokenExpiresAt, clock.now().addSecs(60));
}

// One row of the refusal table: the routed answer, the expected message, and the reason when the
// result carries a failure.
struct SignInFailureCase {
    const char* name;
    StandInAnswer answer;
    QString message;
    std::optional<VpnAuthFailureReason> reason;
};

// A non-JSON body or a non-string message falls back to "Server error: <status>". JSON without any
// text gives the generic text, and an error key becomes the message. A 200 with success false uses
// its message and parses data.failure_reason. A success without a data object is a shape error.
TEST_F(AuthServiceTest, ASignInRefusalIsAResultWithItsText)
{
    addOwnProfile();
    const std::vector<SignInFailureCase> cases{
        {"401 not json", StandInAnswer::text(401, "<html>no</html>"), "Server error: 401",
         std::nullopt},
        {"422 without texts", StandInAnswer::json(422, {{"success", false}}),
         "Authentication failed", std::nullopt},
        {"403 with error", StandInAnswer::json(403, {{"error", "Blocked"}}), "Blocked",
         std::nullopt},
        {"401 numeric message", StandInAnswer::json(401, {{"message", 5}}), "Server error: 401",
         std::nullopt},
        {"200 refused",
         StandInAnswer::json(200, {{"success", false},
                                   {"message", "Expired"},
                                   {"data", {{"failure_reason", "ACCOUNT_EXPIRED"}}}}),
         "Expired", VpnAuthFailureReason::accountExpired},
        {"200 without data", StandInAnswer::json(200, {{"success", true}}),
         "The answer's data is not a JSON object", std::nullopt},
    };
    // Each row re-routes the same path, so every call sees only that row's answer.
    for (const auto& c : cases) {
        standIn.route("POST", kAuthPath, c.answer);
        const auto result = signIn();
        EXPECT_FALSE(result.success) << c.name;
        EXPECT_EQ(result.message, c.message) << c.name;
        // An absent failure collapses to nullopt, so rows without a reason compare equal.
        EXPECT_EQ(result.failure ? std::optional(result.failure->reason) : std::nullopt, c.reason)
            << c.name;
    }
    // No refusal may leave a session held or announce an event.
    EXPECT_FALSE(tunnel.currentSession());
    EXPECT_TRUE(tunnelEvents.isEmpty());
}

// The fixture's route turns a wrong password into a parsed invalidCredentials failure with its own
// text.
TEST_F(AuthServiceTest, WrongCredentialsCarryTheParsedFailure)
{
    addOwnProfile();
    const auto result = signIn(QStringLiteral("vpn-7"), QStringLiteral("wrong"));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, "Invalid VPN credentials");
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(result.failure->reason, VpnAuthFailureReason::invalidCredentials);

    // A dropped connection still ends in a failed result.
    standIn.route("POST", kAuthPath, StandInAnswer::drop());
    EXPECT_FALSE(signIn().success);
}

// The exchange commits the session before returning, so currentSession already matches the result
// when the test reads it.
TEST_F(AuthServiceTest, AGrantedExchangeIsCommittedBeforeTheResult)
{
    addOwnProfile();
    signInAccount();
    // A stale stored password is planted to show that a granted exchange removes it, since an
    // exchange session has no password.
    put(QStringLiteral("vpn_password"), QStringLiteral("stale"));
    const auto result = exchange(70);
    ASSERT_TRUE(result.success) << result.message.value_or("").toStdString();
    EXPECT_EQ(tunnel.currentSession(), result.authData);
    // The fixture's tunnel backend records every config token it issues; the default grant expires
    // 3600 seconds after now.
    EXPECT_EQ(result.authData->configToken, tunnels.issuedConfigTokens().value(0));
    EXPECT_EQ(result.authData->configTokenExpiresAt, clock.now().addSecs(3600));
    EXPECT_TRUE(result.profileContext && result.profileContext->hasOwnerBillingSession());

    const auto request = standIn.requestsTo("POST", kSessionPath).value(0);
    EXPECT_EQ(request.header(QStringLiteral("Authorization")), "Bearer acct-7");
    // Exact body: client_info first, then profile_id, and no takeover key when takeover is false.
    EXPECT_EQ(request.body,
              R"({"client_info":{"platform":"linux","version":"1.0"},"profile_id":70})");
    EXPECT_EQ(stored(QStringLiteral("vpn_username")), "vpn-7");
    EXPECT_FALSE(stored(QStringLiteral("vpn_password")));
    EXPECT_EQ(tunnelEvents, QStringList{"established:sanctum_exchange:1"});
    EXPECT_EQ(monitoring, QStringList{"schedule"});
}

// Without a user object, the username is taken from the top level of data and trimmed; the
// password is empty.
TEST_F(AuthServiceTest, AnExchangeGrantTakesTheUserNameFromTheAnswer)
{
    standIn.route("POST", kSessionPath,
                  StandInAnswer::json(200, successEnvelope({{"config_token", "cfg"},
                                                            {"vpn_connect_available", false},
                                                            {"username", "  from-top  "}})));
    const auto result = exchange();
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.authData->user.username, "from-top");
    EXPECT_EQ(result.authData->password, "");
}

// Same row shape as the sign-in table, for the exchange path.
struct ExchangeFailureCase {
    const char* name;
    StandInAnswer answer;
    QString message;
    std::optional<VpnAuthFailureReason> reason;
};

TEST_F(AuthServiceTest, ARefusedExchangeIsAResultWithItsText)
{
    const std::vector<ExchangeFailureCase> cases{
        {"500 html", StandInAnswer::text(500, "<html>down</html>", "text/html"),
         "Server error: 500", std::nullopt},
        {"401 envelope",
         StandInAnswer::json(401, {{"success", false}, {"message", "Unauthenticated."}}),
         "Unauthenticated.", VpnAuthFailureReason::unknown},
        {"409 in use",
         StandInAnswer::json(
             409,
             {{"success", false},
              {"data", {{"failure_reason", "PROFILE_ALREADY_CONNECTED"}, {"profile_id", 70}}}}),
         "This profile is already connected on another device",
         VpnAuthFailureReason::profileAlreadyConnected},
        {"200 not successful", StandInAnswer::json(200, {{"success", false}, {"message", "No"}}),
         "No", VpnAuthFailureReason::unknown},
        {"200 connect blocked",
         StandInAnswer::json(200, successEnvelope({{"vpn", {{"can_connect", false}}},
                                                   {"failure_reason", "PROFILE_NOT_READY"}})),
         "VPN profile is still being set up", VpnAuthFailureReason::profileNotReady},
        {"200 not json", StandInAnswer::text(200, "oops"), "The answer is not JSON", std::nullopt},
        {"dropped", StandInAnswer::drop(), "", std::nullopt},
    };
    for (const auto& c : cases) {
        standIn.route("POST", kSessionPath, c.answer);
        const auto result = exchange();
        EXPECT_FALSE(result.success) << c.name;
        // An empty expected message marks rows whose text is not pinned, such as the dropped
        // connection; the next check still requires some non-empty text.
        if (!c.message.isEmpty()) {
            EXPECT_EQ(result.message, c.message) << c.name;
        }
        EXPECT_TRUE(result.message && !result.message->isEmpty()) << c.name;
        EXPECT_EQ(result.failure ? std::optional(result.failure->reason) : std::nullopt, c.reason)
            << c.name;
    }
    EXPECT_FALSE(tunnel.currentSession());
}

// The grant's token lasts 60 seconds and the clock moves two minutes. The first getSessionData
// still returns the just-committed session without checking expiry. The second call finds it
// expired, clears it, cancels monitoring and logs the expiry with source getSessionData.
TEST_F(AuthServiceTest, AJustCommittedSessionIsHandedOutOnceUnchecked)
{
    standIn.route("POST", kSessionPath,
                  StandInAnswer::json(200, successEnvelope({{"config_token", "cfg"},
                                                            {"config_token_expires_in", 60}})));
    ASSERT_TRUE(exchange().success);
    clock.advance(std::chrono::minutes(2));
    EXPECT_TRUE(tunnel.getSessionData());
    // Clearing the log isolates what the second read triggers.
    monitoring.clear();
    EXPECT_FALSE(tunnel.getSessionData());
    EXPECT_FALSE(tunnel.currentSession());
    EXPECT_EQ(monitoring, (QStringList{"cancel", "expired:getSessionData:1"}));
    // The stored JSON is removed without being awaited, so the test polls until it is gone.
    EXPECT_TRUE(waitUntil([&] { return !stored(QStringLiteral("tunnel_session_json")); }));
}

// initialize loads a stored session whose expiry is still ahead of the fixture clock and publishes
// tunnel state. A later initialize with an expired one drops both the held session and the stored
// JSON.
TEST_F(AuthServiceTest, InitializeLoadsValidSessionsAndDropsInvalidOnes)
{
    runTask(tunnel.initialize());
    EXPECT_FALSE(tunnel.currentSession());

    storeSession({{"expires_at", "2026-03-14T10:00:00Z"}});
    runTask(tunnel.initialize());
    ASSERT_TRUE(tunnel.currentSession());
    // The stored ISO text is read as UTC.
    EXPECT_EQ(tunnel.tunnelSessionExpiresAt(),
              QDateTime(QDate(2026, 3, 14), QTime(10, 0), Qt::UTC));
    EXPECT_TRUE(authState.isTunnelActive());
    EXPECT_EQ(authState.tunnelUsername(), "vpn-7");
    EXPECT_EQ(monitoring, QStringList{"schedule"});

    // Nothing stored keeps the session held.
    runTask(store.clearTunnelSession());
    runTask(tunnel.initialize());
    EXPECT_TRUE(tunnel.currentSession());

    storeSession({{"expires_at", "2026-03-14T08:00:00Z"}});
    runTask(tunnel.initialize());
    EXPECT_FALSE(tunnel.currentSession());
    EXPECT_FALSE(stored(QStringLiteral("tunnel_session_json")));
}

// Reloading the same user keeps the held password even after vpn_password was cleared. A stored
// session of another user with an embedded password adopts it, moves it to the vpn_password key,
// and rewrites the session JSON without it.
TEST_F(AuthServiceTest, InitializeKeepsTheHeldPasswordOfTheSameUserAndMovesALegacyOne)
{
    addOwnProfile();
    ASSERT_TRUE(signIn().success);
    runTask(store.clearVpnPassword());
    runTask(tunnel.initialize());
    EXPECT_EQ(tunnel.currentSession()->password, "pw-7");

    storeSession({{"user", {{"id", "u-8"}, {"username", "vpn-8"}, {"is_active", true}}},
                  {"password", "legacy"}});
    runTask(tunnel.initialize());
    EXPECT_EQ(tunnel.currentSession()->password, "legacy");
    EXPECT_EQ(stored(QStringLiteral("vpn_password")), "legacy");
    EXPECT_FALSE(stored(QStringLiteral("tunnel_session_json"))->contains("legacy"));
}

// Clearing with nothing held announces nothing. With a session held, clear announces signed_out
// with its reason and ends tunnel state, but removes the JSON without awaiting it.
TEST_F(AuthServiceTest, ClearingAndLogoutAnnounceOnlyAHeldSession)
{
    tunnel.clearTunnelSession();
    EXPECT_TRUE(tunnelEvents.isEmpty());

    addOwnProfile();
    ASSERT_TRUE(signIn().success);
    tunnelEvents.clear();
    tunnel.clearTunnelSession(TunnelSessionClearReason::expired);
    EXPECT_EQ(tunnelEvents, QStringList{"signed_out:expired"});
    EXPECT_FALSE(authState.isTunnelActive());
    EXPECT_TRUE(waitUntil([&] { return !stored(QStringLiteral("tunnel_session_json")); }));
    // Clearing the tunnel session keeps the stored credentials.
    EXPECT_EQ(stored(QStringLiteral("vpn_password")), "pw-7");

    ASSERT_TRUE(signIn().success);
    tunnelEvents.clear();
    runTask(tunnel.logout());
    EXPECT_EQ(tunnelEvents, QStringList{"signed_out:logout"});
    EXPECT_FALSE(tunnel.currentSession());
    // logout is awaited, so the JSON is already gone without polling.
    EXPECT_FALSE(stored(QStringLiteral("tunnel_session_json")));
}

// The held session belongs to account 13. It counts as stale only once a different account user id
// is stored.
TEST_F(AuthServiceTest, AStaleOwnerSessionIsDropped)
{
    LogCapture logs;
    storeSession({{"account_id", 13}, {"config_token", "cfg"}});
    runTask(tunnel.initialize());
    // With no stored account user id there is nothing to compare, so nothing is dropped.
    EXPECT_FALSE(runTask(tunnel.invalidateStaleOwnerTunnelSession()));

    put(QStringLiteral("account_user_id"), QStringLiteral("7"));
    // Stored user 7 differs from 13, so the session is cleared and true is returned once.
    EXPECT_TRUE(runTask(tunnel.invalidateStaleOwnerTunnelSession()));
    EXPECT_FALSE(tunnel.currentSession());
    EXPECT_TRUE(logs.contains(
        QStringLiteral("Cleared stale owner tunnel after account_id_mismatch — remint required")));
    // Nothing is held any more, so a repeat check returns false.
    EXPECT_FALSE(runTask(tunnel.invalidateStaleOwnerTunnelSession()));
}

} // namespace
} // namespace velmo::test
