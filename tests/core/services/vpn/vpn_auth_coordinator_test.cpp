#include "core/services/auth/tunnel_session_fixture.h"
#include "core/services/vpn/vpn_credential_persistence.h"
#include "core/utils/client_platform.h"

namespace velmo::test {
namespace {

using nlohmann::json;

// Every exchange in these tests is a POST to this path; the disconnect and takeover steps are told
// apart by path and body.
const QString kSessionPath = QStringLiteral("/api/v1/vpn/session");

class VpnAuthCoordinatorTest : public TunnelSessionFixture {
protected:
    // Both hooks are replaced before any test runs, so clearing configs only bumps `configClears`
    // and the connected check returns whatever `connected` holds at the time of the call.
    VpnAuthCoordinatorTest()
    {
        auto& hooks = coordinator.credentialChangeHooks();
        // Captures this, so the lambda must not outlive the fixture; the count goes up before
        // co_return, so each invocation counts even though nothing is actually cleared.
        hooks.clearAllConfigs = [this]() -> QCoro::Task<void> {
            ++configClears;
            co_return;
        };
        hooks.tunnelConnected = [this] { return connected; };
    }

    // The exchange body the coordinator sends for these members.
    json exchangeBody(std::optional<qint64> profileId, bool takeover = false)
    {
        // Taken from the coordinator itself, so the expected body follows whatever platform,
        // version and device id it reports rather than copying them here.
        const auto info = runTask(coordinator.clientInfo());
        // Round-trips through text into a plain `json`, which compares objects by key and not by
        // order, so it equals the parsed request body whatever order clientInfo keeps.
        json body{{"client_info", json::parse(info.dump())}};
        // Keys are added only when they apply, so exchangeBody(70) has no takeover key at all and
        // matches a request that omits it, not one that sends false.
        if (profileId)
            body["profile_id"] = *profileId;
        if (takeover)
            body["takeover"] = true;
        return body;
    }

    // Method, path and JSON body of every request from the `from`th on, in order.
    QList<std::tuple<QByteArray, QString, json>> sent(qsizetype from = 0) const
    {
        QList<std::tuple<QByteArray, QString, json>> all;
        // mid(from) drops the first `from` requests, which lets a test take a checkpoint with
        // requests().size() and compare only what came after it.
        for (const auto& request : standIn.requests().mid(from))
            all.append(
                {request.method, request.path, request.body.isEmpty() ? json() : request.json()});
        return all;
    }

    // Counts each call to the replaced clearAllConfigs hook.
    int configClears = 0;
    // Read by the tunnelConnected hook on every call, so a test can flip it between two
    // invalidations.
    bool connected = false;
};

TEST_F(VpnAuthCoordinatorTest, ClientInfoNamesPlatformVersionAndDevice)
{
    const auto info = runTask(coordinator.clientInfo());
    EXPECT_EQ(info["platform"], kClientPlatform);
    EXPECT_FALSE(info["version"].get<std::string>().empty());
    EXPECT_EQ(info["device_id"], "device-1");
    // Under alphabetical key order device_id would come first, so expecting platform here pins the
    // serialised key order that clientInfo keeps.
    EXPECT_EQ(info.begin().key(), "platform");
}

// Account 7 signed in; its profile 70 is in use on another device, which comes back at once
// after a disconnect when `reconnects` is set.
class SameProfileConflictTest : public VpnAuthCoordinatorTest,
                                public ::testing::WithParamInterface<bool> {};

TEST_P(SameProfileConflictTest, DisconnectsRetriesThenTakesOverOnce)
{
    // False: the retry after the disconnect succeeds and three requests go out. True: the other
    // device is back, so a fourth exchange carries takeover.
    const bool reconnects = GetParam();
    auto profile = ownProfile(true);
    profile.reconnectsAfterDisconnect = reconnects;
    tunnels.addProfile(profile);
    signInAccount();

    LogCapture logs;
    // The third argument (takeover) stays false and the fourth turns on recovery, so any takeover
    // body seen here comes from the recovery path itself.
    const auto result =
        runTask(coordinator.exchangeOwnerSanctumSession(std::nullopt, 70, false, true));

    ASSERT_TRUE(result.success) << result.message.value_or("").toStdString();
    EXPECT_FALSE(coordinator.lastFailure());
    QList<std::tuple<QByteArray, QString, json>> expected{
        {"POST", kSessionPath, exchangeBody(70)},
        {"POST", "/api/v1/vpn/profiles/70/disconnect", json()},
        {"POST", kSessionPath, exchangeBody(70)}};
    // The takeover is sent at most once, and only when the plain retry meets the conflict again.
    if (reconnects)
        expected.append({"POST", kSessionPath, exchangeBody(70, true)});
    EXPECT_EQ(sent(), expected);
    EXPECT_TRUE(logs.contains(QStringLiteral(
        "Same-profile 409 after password remint — disconnect then retry (profileId=70)")));
    EXPECT_EQ(logs.contains(QStringLiteral("Same-profile 409 — one-shot takeover (profileId=70)")),
              reconnects);
    ASSERT_TRUE(tunnel.currentSession());
    EXPECT_EQ(tunnel.currentSession()->profileId, 70);
}

// Bool() runs the suite twice, with reconnects false and then true.
INSTANTIATE_TEST_SUITE_P(OtherDevice, SameProfileConflictTest, ::testing::Bool());

TEST_F(VpnAuthCoordinatorTest, AConflictWithoutRecoveryOrOverAnotherProfileIsKept)
{
    // With true, the first exchange for profile 70 meets the in-use conflict, as the failed plain
    // exchange below shows.
    addOwnProfile(true);
    signInAccount();
    // Recovery is off by default, so the conflict is kept as a classified failure carrying the
    // user-facing message.
    const auto plain = runTask(coordinator.exchangeOwnerSanctumSession(std::nullopt, 70));
    EXPECT_FALSE(plain.success);
    ASSERT_TRUE(coordinator.lastFailure());
    EXPECT_EQ(coordinator.lastFailure()->reason, VpnAuthFailureReason::profileAlreadyConnected);
    EXPECT_EQ(plain.message, "This profile is already connected on another device");

    // A 409 that names profile 71 while 70 was asked for is a conflict over another profile, so
    // recovery must neither disconnect 70 nor retry.
    standIn.route("POST", kSessionPath,
                  StandInAnswer::json(409, {{"data",
                                             {{"failure_reason", "PROFILE_ALREADY_CONNECTED"},
                                              {"profile_id", 71},
                                              {"active_sessions_count", 1}}}}));
    // Cleared so that the lastFailure check below reflects only the second exchange.
    coordinator.resetLastFailure();
    const auto other =
        runTask(coordinator.exchangeOwnerSanctumSession(std::nullopt, 70, false, true));
    EXPECT_FALSE(other.success);
    EXPECT_TRUE(coordinator.lastFailure());
    // One request per exchange: neither a retry nor a disconnect was sent for the mismatched
    // profile.
    EXPECT_EQ(standIn.requests().size(), 2);
    EXPECT_EQ(standIn.hits("POST", "/api/v1/vpn/profiles/70/disconnect"), 0);
}

TEST_F(VpnAuthCoordinatorTest, AValidSessionSendsNothingUnlessTakenOver)
{
    addOwnProfile();
    signInAccount();
    storeSession({{"expires_at", "2026-03-14T10:00:00Z"},
                  {"account_id", 7},
                  {"profile_id", 70},
                  {"config_token", "cfg"}});
    // initialize loads the stored session as current; the exchange below must then find it held.
    runTask(tunnel.initialize());
    ASSERT_TRUE(tunnel.currentSession());

    // Default arguments with a held session succeed with no failure, no message and no request at
    // all.
    const auto held = runTask(coordinator.exchangeOwnerSanctumSession());
    EXPECT_TRUE(held.success);
    EXPECT_FALSE(held.failure);
    EXPECT_FALSE(held.message);
    EXPECT_TRUE(standIn.requests().isEmpty());

    // A profile id of 0 counts as none: the held session's profile is asked for.
    const auto takenOver = runTask(coordinator.exchangeOwnerSanctumSession(std::nullopt, 0, true));
    EXPECT_TRUE(takenOver.success);
    EXPECT_EQ(sent(), (QList<std::tuple<QByteArray, QString, json>>{
                          {"POST", kSessionPath, exchangeBody(70, true)}}));
    EXPECT_EQ(stored(QStringLiteral("vpn_username")), "vpn-7");
}

TEST_F(VpnAuthCoordinatorTest, WithoutAnAccountSessionNothingIsExchanged)
{
    addOwnProfile();
    put(QStringLiteral("vpn_username"), QStringLiteral("vpn-7"));
    put(QStringLiteral("vpn_password"), QStringLiteral("pw-7"));
    const auto noRoute = runTask(coordinator.authenticateWithStoredCredentialsResult());
    EXPECT_FALSE(noRoute.success);
    EXPECT_EQ(noRoute.message, "Owner tunnel connect requires account session exchange");
    const auto noBearer = runTask(coordinator.exchangeOwnerSanctumSession());
    EXPECT_EQ(noBearer.message, "Missing account session for VPN tunnel exchange");
    EXPECT_FALSE(noBearer.failure);

    signInAccount();
    VpnProfileInfo credentialsOnly;
    credentialsOnly.tunnelAuth = TunnelAuthInfo{};
    credentialsOnly.tunnelAuth->primaryMethod = QStringLiteral("vpn_credentials");
    const auto blocked =
        runTask(coordinator.authenticateWithStoredCredentialsResult(std::nullopt, credentialsOnly));
    EXPECT_EQ(blocked.message, "Owner tunnel connect requires account session exchange");
    EXPECT_TRUE(standIn.requests().isEmpty());
}

TEST_F(VpnAuthCoordinatorTest, ACredentialChangeDropsTheTunnelAndRemintsOnlyWhenDisconnected)
{
    addOwnProfile();
    signInAccount();
    // A first exchange establishes the session; `before` marks where the requests this test looks
    // at begin.
    ASSERT_TRUE(runTask(coordinator.exchangeOwnerSanctumSession(std::nullopt, 70, true)).success);
    const auto before = standIn.requests().size();

    connected = true;
    // While the tunnel is up, the configs are cleared and the session dropped, and no new exchange
    // is sent.
    runTask(coordinator.invalidateLocalTunnelAfterCredentialChange(70, true));
    EXPECT_EQ(configClears, 1);
    EXPECT_FALSE(tunnel.currentSession());
    EXPECT_TRUE(sent(before).isEmpty());

    connected = false;
    // Once disconnected, the same call clears again and remints with a plain exchange body that
    // has no takeover.
    runTask(coordinator.invalidateLocalTunnelAfterCredentialChange(70, true));
    EXPECT_EQ(configClears, 2);
    ASSERT_TRUE(tunnel.currentSession());
    EXPECT_EQ(sent(before), (QList<std::tuple<QByteArray, QString, json>>{
                                {"POST", kSessionPath, exchangeBody(70)}}));

    // A failing cache does not keep the old session.
    coordinator.credentialChangeHooks().clearAllConfigs = []() -> QCoro::Task<void> {
        throw std::runtime_error("cache unreadable");
        co_return;
    };
    // Called with default arguments; the hook throws, yet the current session is still gone
    // afterwards.
    runTask(coordinator.invalidateLocalTunnelAfterCredentialChange());
    EXPECT_FALSE(tunnel.currentSession());
}

TEST(VpnCredentialPersistenceTest, ExtractsTheTunnelSessionCredentials)
{
    struct Case {
        const char* answer;
        std::optional<std::pair<QString, QString>> expected;
    };
    // Each pair is (password, username). A top-level password beats primary_profile's,
    // vpn_password is the fallback key, a user object also works, usernames are trimmed, a number
    // password becomes text, and a blank username or a non-object gives nullopt.
    const Case cases[] = {
        {R"({"primary_profile":{"username":" p ","password":"pp"},"password":"top"})",
         std::pair(QStringLiteral("top"), QStringLiteral("p"))},
        {R"({"primary_profile":{"username":"p"},"vpn_password":"vp"})",
         std::pair(QStringLiteral("vp"), QStringLiteral("p"))},
        {R"({"user":{"username":" u ","vpn_password":"uv"}})",
         std::pair(QStringLiteral("uv"), QStringLiteral("u"))},
        {R"({"username":"t","password":7})", std::pair(QStringLiteral("7"), QStringLiteral("t"))},
        {R"({"primary_profile":{"username":"  ","password":"pp"}})", std::nullopt},
        {R"([1])", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(VpnCredentialPersistence::extractTunnelSessionCredentials(json::parse(c.answer)),
                  c.expected);
    }
}

TEST_F(VpnAuthCoordinatorTest, TheProfileHintKeepsThePasswordOfTheSameName)
{
    put(QStringLiteral("vpn_username"), QStringLiteral("vpn-7"));
    put(QStringLiteral("vpn_password"), QStringLiteral("pw-7"));
    VpnProfileInfo vpn;
    vpn.username = QStringLiteral(" vpn-7 ");
    // The hint's username matches the stored one once trimmed, so the stored password is kept.
    runTask(VpnCredentialPersistence::syncProfileHint(store, vpn, std::nullopt));
    EXPECT_EQ(stored(QStringLiteral("vpn_password")), "pw-7");

    vpn.username = QStringLiteral("vpn-8");
    // A different username replaces the stored one and removes the password that belonged to the
    // old name.
    runTask(VpnCredentialPersistence::syncProfileHint(store, vpn, std::nullopt));
    EXPECT_FALSE(stored(QStringLiteral("vpn_password")));
    EXPECT_EQ(stored(QStringLiteral("vpn_username")), "vpn-8");

    // A tunnel session answer that holds both fields writes the password back; the last argument
    // is an empty QString.
    runTask(VpnCredentialPersistence::persistFromTunnelSessionIfPresent(
        store, json{{"username", "vpn-9"}, {"password", "pw-9"}}, QString()));
    EXPECT_EQ(stored(QStringLiteral("vpn_password")), "pw-9");
}

} // namespace
} // namespace velmo::test
