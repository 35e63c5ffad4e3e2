/*
 * Tests three helpers around the stored tunnel session. TunnelSessionValidation decides from an
 * AuthData and a clock whether a session still holds. TunnelSessionStorage persists, loads and
 * clears it in the secure store, keeping the VPN user name and password under their own keys and
 * moving an older preferences copy over once. TunnelSessionOwnerValidation also requires a valid
 * session to belong to the account the device is bound to. The storage and owner tests use
 * TunnelSessionFixture for its store, recording backend, preferences and clock.
 */
#include "core/services/auth/tunnel_session_owner_validation.h"
#include "core/services/auth/tunnel_session_storage.h"
#include "core/services/auth/tunnel_session_validation.h"
#include "tunnel_session_fixture.h"

namespace velmo::test {
namespace {

using nlohmann::json;

// The password is given apart from the answer, as AuthData::fromJson takes it.
AuthData sessionOf(const json& answer, const QString& password = {})
{
    return AuthData::fromJson(answer, password);
}

struct ValidityCase {
    const char* name;
    json answer;
    bool valid;
};

TEST(TunnelSessionValidationTest, ValidityOnTheClock)
{
    // Every case is judged against this one fixed instant.
    FakeClock clock(QDateTime(QDate(2026, 3, 14), QTime(9, 0), Qt::UTC));
    // The cases fix the order of checks. A non-empty config_token with its own expiry is valid
    // only strictly before that instant: equal fails, one millisecond later passes. A non-empty
    // token without its own expiry is valid whatever expires_at says. Otherwise a parseable
    // expires_at, top-level or under user, decides alone and outweighs is_active; with no usable
    // expiry text, user.is_active decides, and an empty object is invalid.
    const std::vector<ValidityCase> cases{
        {"empty", json::object(), false},
        {"active user without expiry", {{"user", {{"id", "u"}, {"is_active", true}}}}, true},
        {"inactive user without expiry", {{"user", {{"id", "u"}, {"is_active", false}}}}, false},
        {"token at its expiry instant",
         {{"config_token", "t"}, {"config_token_expires_at", "2026-03-14T09:00:00Z"}},
         false},
        {"token a millisecond before expiry",
         {{"config_token", "t"}, {"config_token_expires_at", "2026-03-14T09:00:00.001Z"}},
         true},
        {"token without expiry beats a past expiry text",
         {{"config_token", "t"}, {"expires_at", "2020-01-01T00:00:00Z"}},
         true},
        {"empty token falls to the texts",
         {{"config_token", ""},
          {"expires_at", "2020-01-01T00:00:00Z"},
          {"user", {{"is_active", true}}}},
         false},
        {"top-level null text lets the user decide",
         {{"expires_at", "NULL"}, {"user", {{"is_active", true}}}},
         true},
        {"unparseable text lets the user decide",
         {{"expires_at", "tomorrow"}, {"user", {{"is_active", false}}}},
         false},
        {"future expiry of an inactive user",
         {{"expires_at", "2026-03-14T10:00:00+00:00"}, {"user", {{"is_active", false}}}},
         true},
        {"past expiry",
         {{"user", {{"expires_at", "2026-03-14T08:59:59Z"}, {"is_active", true}}}},
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TunnelSessionValidation::isValid(sessionOf(c.answer), clock), c.valid) << c.name;

    // parseExpiry reads the general expires_at (10:00), while expiresAt returns the token's own
    // expiry (9:30) when both are present.
    const auto expiring = sessionOf({{"expires_at", "2026-03-14T10:00:00Z"},
                                     {"config_token_expires_at", "2026-03-14T09:30:00Z"}});
    EXPECT_EQ(TunnelSessionValidation::parseExpiry(expiring),
              QDateTime(QDate(2026, 3, 14), QTime(10, 0), Qt::UTC));
    EXPECT_EQ(TunnelSessionValidation::expiresAt(expiring),
              QDateTime(QDate(2026, 3, 14), QTime(9, 30), Qt::UTC));
}

class TunnelSessionStorageTest : public TunnelSessionFixture {
protected:
    // Loads through the same store and clock the fixture gives the service.
    std::optional<TunnelSessionStorage::Loaded> load()
    {
        return runTask(TunnelSessionStorage::loadRaw(store, clock));
    }
    json storedJson()
    {
        return json::parse(stored(QStringLiteral("tunnel_session_json")).value().toStdString());
    }
};

TEST_F(TunnelSessionStorageTest, PersistKeepsTheEmailAndPasswordOutOfTheSession)
{
    const auto session = sessionOf({{"user",
                                     {{"id", "u-7"},
                                      {"username", " vpn-7 "},
                                      {"email", "owner@example.com"},
                                      {"is_active", true}}},
                                    {"expires_at", "2026-03-15T00:00:00Z"},
                                    {"account_id", 7}},
                                   QStringLiteral("pw-7"));
    // A legacy preferences copy is planted so that persist can be seen removing it.
    preferences->setString(QStringLiteral("velmo_session"), QStringLiteral("{}"));
    runTask(TunnelSessionStorage::persist(store, session));

    // The expected text is the session's own JSON with user.email dropped, so the email is never
    // written to the session key.
    auto expected = json::parse(session.toJson().dump());
    expected["user"].erase("email");
    EXPECT_EQ(storedJson(), expected);
    // Position 1 means user is the first member, right after the opening brace.
    EXPECT_EQ(stored(QStringLiteral("tunnel_session_json"))->indexOf("\"user\":{\"id\""), 1);
    // The user name is stored trimmed, and the password under its own key.
    EXPECT_EQ(stored(QStringLiteral("vpn_username")), "vpn-7");
    EXPECT_EQ(stored(QStringLiteral("vpn_password")), "pw-7");
    EXPECT_FALSE(preferences->contains(QStringLiteral("velmo_session")));

    // A session read back has the password from its own key and the same expiry.
    const auto loaded = load();
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->hadLegacyPassword);
    EXPECT_EQ(loaded->session.password, "pw-7");
    EXPECT_EQ(loaded->session.expiresAt, "2026-03-15T00:00:00Z");
    EXPECT_EQ(loaded->session.user.email, "");
}

TEST_F(TunnelSessionStorageTest, AnExpiredSessionStaysExpiredAfterARestart)
{
    const auto session = sessionOf(
        {{"user", {{"id", "u-7"}, {"is_active", true}}}, {"expires_at", "2026-03-14T08:00:00Z"}});
    ASSERT_FALSE(TunnelSessionValidation::isValid(session, clock));
    // The expiry text survives storage, so an expired session does not turn valid after loading.
    runTask(TunnelSessionStorage::persist(store, session));
    const auto loaded = load();
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(TunnelSessionValidation::isValid(loaded->session, clock));
}

TEST_F(TunnelSessionStorageTest, WithoutAPasswordNoCredentialsAreStored)
{
    // Without a password, neither the user name nor a password is stored, though the session
    // itself is.
    runTask(TunnelSessionStorage::persist(store, sessionOf({{"user", {{"username", "vpn-7"}}}})));
    EXPECT_TRUE(stored(QStringLiteral("tunnel_session_json")));
    EXPECT_FALSE(stored(QStringLiteral("vpn_username")));
    EXPECT_FALSE(stored(QStringLiteral("vpn_password")));
}

TEST_F(TunnelSessionStorageTest, AFailedWriteLeavesWhatWasStored)
{
    put(QStringLiteral("tunnel_session_json"), QStringLiteral("{\"user\":{\"id\":\"old\"}}"));
    // The failed session write does not throw out of persist, keeps the old session and leaves no
    // password behind.
    backend->failing << QStringLiteral("write:tunnel_session_json");
    runTask(TunnelSessionStorage::persist(
        store, sessionOf({{"user", {{"id", "new"}, {"username", "vpn"}}}}, QStringLiteral("pw"))));
    backend->failing.clear();
    EXPECT_EQ(storedJson()["user"]["id"], "old");
    EXPECT_FALSE(stored(QStringLiteral("vpn_password")));
}

TEST_F(TunnelSessionStorageTest, TheLegacyCopyMovesOnceWithItsPassword)
{
    preferences->setString(
        QStringLiteral("velmo_session"),
        QStringLiteral(R"({"user":{"id":"u-1","is_active":true},"password":"old-pw"})"));
    // A different stored password is planted to show that the legacy copy's own password wins on
    // migration.
    put(QStringLiteral("vpn_password"), QStringLiteral("other"));

    // The first load moves the legacy copy into the secure store, removes it from preferences and
    // reports the legacy password.
    const auto first = load();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->hadLegacyPassword);
    EXPECT_EQ(first->session.password, "old-pw");
    EXPECT_FALSE(preferences->contains(QStringLiteral("velmo_session")));
    EXPECT_TRUE(stored(QStringLiteral("tunnel_session_json")));

    backend->operations.clear();
    // The second load reads the moved copy and does not write the session again.
    const auto second = load();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->session.user.id, "u-1");
    EXPECT_FALSE(backend->operations.contains(QStringLiteral("write:tunnel_session_json")));
}

TEST_F(TunnelSessionStorageTest, UnreadableSessionsLoadAsNoneAndStay)
{
    // With nothing stored, load gives none; text that is no JSON, an array, or a user id of the
    // wrong kind also gives none and is left in place unchanged.
    EXPECT_FALSE(load());
    for (const QString& text : {QStringLiteral("not json"), QStringLiteral("[1]"),
                                QStringLiteral(R"({"user":{"id":5}})")}) {
        put(QStringLiteral("tunnel_session_json"), text);
        EXPECT_FALSE(load()) << text.toStdString();
        EXPECT_EQ(stored(QStringLiteral("tunnel_session_json")), text);
    }
    // A failing read also loads as none instead of throwing.
    backend->failing << QStringLiteral("read:tunnel_session_json");
    EXPECT_FALSE(load());
}

TEST_F(TunnelSessionStorageTest, ClearLeavesTheVpnCredentials)
{
    runTask(TunnelSessionStorage::persist(
        store, sessionOf({{"user", {{"username", "vpn-7"}}}}, QStringLiteral("pw-7"))));
    preferences->setString(QStringLiteral("velmo_session"), QStringLiteral("{}"));
    // Clear removes the session and the legacy copy but keeps the VPN credentials.
    runTask(TunnelSessionStorage::clear(store));
    EXPECT_FALSE(stored(QStringLiteral("tunnel_session_json")));
    EXPECT_FALSE(preferences->contains(QStringLiteral("velmo_session")));
    EXPECT_EQ(stored(QStringLiteral("vpn_password")), "pw-7");
}

class TunnelSessionOwnerValidationTest : public TunnelSessionFixture {
protected:
    bool forOps(const json& answer)
    {
        return runTask(TunnelSessionOwnerValidation::hasValidTunnelSessionForOps(
            store, sessionOf(answer), clock));
    }
    const json activeUser{{"id", "u"}, {"username", "vpn-7"}, {"is_active", true}};
};

TEST_F(TunnelSessionOwnerValidationTest, AnUnboundDeviceTakesAnyValidSession)
{
    // Account user id 0 means the device is bound to no account, so only validity counts.
    put(QStringLiteral("account_user_id"), QStringLiteral("0"));
    EXPECT_TRUE(forOps({{"user", activeUser}, {"account_id", 13}}));
    EXPECT_FALSE(forOps({{"user", {{"is_active", false}}}}));
    EXPECT_FALSE(runTask(
        TunnelSessionOwnerValidation::hasValidTunnelSessionForOps(store, std::nullopt, clock)));
}

TEST_F(TunnelSessionOwnerValidationTest, ABoundDeviceNeedsItsOwnAccountAndUser)
{
    LogCapture logs;
    // Bound to account 12, a session of account 13 is refused even with a token, and the reason is
    // logged.
    put(QStringLiteral("account_user_id"), QStringLiteral("12"));
    EXPECT_FALSE(forOps({{"user", activeUser}, {"account_id", 13}, {"config_token", "t"}}));
    EXPECT_TRUE(logs.contains(QStringLiteral("Owner tunnel session invalid: account_id_mismatch")));

    // Without an account id the token, else the stored user name, decides.
    EXPECT_TRUE(forOps({{"user", activeUser}, {"config_token", "t"}}));
    // With no account id, no token and no stored user name, nothing ties the session to this
    // device.
    EXPECT_FALSE(forOps({{"user", activeUser}}));
    // The stored name is trimmed but compared case-sensitively, so VPN-7 does not match vpn-7.
    put(QStringLiteral("vpn_username"), QStringLiteral(" VPN-7"));
    EXPECT_FALSE(forOps({{"user", activeUser}}));
    put(QStringLiteral("vpn_username"), QStringLiteral(" vpn-7 "));
    EXPECT_TRUE(forOps({{"user", activeUser}, {"account_id", 12}}));

    // With no session at all, the owner check fails and logs no_session.
    EXPECT_FALSE(runTask(
        TunnelSessionOwnerValidation::hasValidOwnerTunnelSession(store, std::nullopt, clock)));
    EXPECT_TRUE(logs.contains(QStringLiteral("Owner tunnel session invalid: no_session")));
}

} // namespace
} // namespace velmo::test
