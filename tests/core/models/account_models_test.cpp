/*
 * Pins how account JSON is read into models: session identity kinds, capability flags, the VPN
 * profile block, the account user and the account answer that wraps them all. Each test builds
 * nlohmann::json literals, passes them to a fromJson or parse function, and checks the resulting
 * fields against defaults or expects FormatError. A block that is absent or null falls back to a
 * default-constructed value. A value of the wrong JSON type makes the read throw instead.
 */
#include "core/exceptions/platform_errors.h"
#include "core/models/account_models.h"
#include "core/models/session_identity.h"
#include "core/models/vpn_profile_info.h"

#include <gtest/gtest.h>

#include "platform/json.h"

namespace velmo {
namespace {

using nlohmann::json;

// Parsing trims surrounding spaces and ignores case, so "  Account_Owner " still matches. A
// partial name like "owner", an empty string and a missing value all land on unknown.
TEST(SessionIdentityKindTest, ParsesTheTwoKindsLooselyAndNothingElse)
{
    const std::vector<std::pair<std::optional<QString>, SessionIdentityKind>> cases{
        {"account_owner", SessionIdentityKind::accountOwner},
        {"  Account_Owner ", SessionIdentityKind::accountOwner},
        {"SHARED_PROFILE", SessionIdentityKind::sharedProfile},
        {"owner", SessionIdentityKind::unknown},
        {"", SessionIdentityKind::unknown},
        {std::nullopt, SessionIdentityKind::unknown},
    };
    for (const auto& [text, kind] : cases)
        EXPECT_EQ(parseSessionIdentityKind(text), kind) << text.value_or("<none>").toStdString();
}

// fromJson takes a pointer, so a missing capabilities block is passed as nullptr rather than as an
// empty object.
TEST(AccountCapabilitiesTest, DefaultsToNoCapabilities)
{
    EXPECT_FALSE(AccountCapabilities::fromJson(nullptr).manageVpnProfiles);
    const json empty = json::object();
    EXPECT_FALSE(AccountCapabilities::fromJson(&empty).manageVpnProfiles);
    const json set{{"manage_vpn_profiles", true}};
    EXPECT_TRUE(AccountCapabilities::fromJson(&set).manageVpnProfiles);
    // An explicit JSON null counts as false instead of failing the read.
    const json null{{"manage_vpn_profiles", nullptr}};
    EXPECT_FALSE(AccountCapabilities::fromJson(&null).manageVpnProfiles);
}

TEST(VpnProfileInfoTest, WithoutABlockEverythingIsOff)
{
    // With no vpn block at all, the result compares equal to a default-constructed VpnProfileInfo.
    // The next two checks confirm that every flag in it is false and every optional member is
    // empty.
    const VpnProfileInfo info = VpnProfileInfo::fromJson(nullptr);
    EXPECT_EQ(info, VpnProfileInfo());
    EXPECT_FALSE(info.profileReady || info.canConnect || info.loginAvailable);
    EXPECT_FALSE(info.primaryProfile || info.tunnelAuth || info.username);
}

// Only id and username are given, so the remaining members show their defaults: an empty name,
// isPrimary and lockedToAccount true, and no password.
TEST(VpnProfileInfoTest, APrimaryProfileWithoutFlagsIsPrimaryAndLocked)
{
    const json block{{"primary_profile", {{"id", 5}, {"username", "vpn-5"}}}};
    const auto profile = VpnProfileInfo::fromJson(&block).primaryProfile;
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->id, 5);
    EXPECT_EQ(profile->name, "");
    EXPECT_TRUE(profile->isPrimary);
    EXPECT_TRUE(profile->lockedToAccount);
    EXPECT_FALSE(profile->password);
}

TEST(VpnProfileInfoTest, CredentialsComeFromOneLevelOnly)
{
    // The primary profile has a name but no password: the block's own pair is used, while the
    // resolved name stays the primary profile's.
    const json block{{"username", "own"},
                     {"password", "own-pass"},
                     {"primary_profile", {{"username", "primary"}}}};
    const auto info = VpnProfileInfo::fromJson(&block);
    EXPECT_EQ(info.resolvedCredentials(), std::pair(QString("own"), QString("own-pass")));
    EXPECT_EQ(info.resolvedUsername(), "primary");

    // When the primary profile has both a username and a password, its pair wins over the block's
    // own pair.
    const json complete{{"username", "own"},
                        {"password", "own-pass"},
                        {"primary_profile", {{"username", "primary"}, {"password", "p"}}}};
    EXPECT_EQ(VpnProfileInfo::fromJson(&complete).resolvedCredentials(),
              std::pair(QString("primary"), QString("p")));

    // Neither level holds a complete pair here, and a pair is never assembled across levels, so
    // there are no credentials. The username still falls back to the block's "own", because the
    // primary profile has none.
    const json mixed{{"username", "own"}, {"primary_profile", {{"password", "p"}}}};
    EXPECT_EQ(VpnProfileInfo::fromJson(&mixed).resolvedCredentials(), std::nullopt);
    EXPECT_EQ(VpnProfileInfo::fromJson(&mixed).resolvedUsername(), "own");

    // Empty usernames count as missing at both levels, so nothing resolves.
    const json blank{{"username", ""}, {"primary_profile", {{"username", ""}}}};
    EXPECT_EQ(VpnProfileInfo::fromJson(&blank).resolvedUsername(), std::nullopt);
    // The username is not trimmed; " own " comes back with its spaces.
    const json padded{{"username", " own "}};
    EXPECT_EQ(VpnProfileInfo::fromJson(&padded).resolvedUsername(), " own ");
}

TEST(VpnProfileInfoTest, TunnelAuthTakesItsDefaults)
{
    // The empty credential_fallback object is enough to produce a fallback, with its endpoint and
    // both flags at their defaults. Leaving primary_method out of tunnel_auth means the sanctum
    // session is used.
    const json block{{"tunnel_auth", {{"credential_fallback", json::object()}}}};
    const auto info = VpnProfileInfo::fromJson(&block);
    ASSERT_TRUE(info.tunnelAuth);
    EXPECT_TRUE(info.tunnelAuth->usesSanctumSession());
    EXPECT_EQ(info.tunnelAuth->primaryEndpoint, "/api/v1/vpn/session");
    EXPECT_TRUE(info.tunnelAuth->primaryProfileLockedToAccount);
    ASSERT_TRUE(info.tunnelAuth->credentialFallback);
    EXPECT_EQ(info.tunnelAuth->credentialFallback->endpoint, "/api/v1/vpn/auth");
    EXPECT_TRUE(info.tunnelAuth->credentialFallback->deprecatedForOwnerConnect);
    EXPECT_TRUE(info.tunnelAuth->credentialFallback->ownerPasswordNeverReturned);

    // tunnelAuth is dereferenced without a check because the block is present, and an explicit
    // "credentials" method turns usesSanctumSession off.
    const json credentials{{"tunnel_auth", {{"primary_method", "credentials"}}}};
    EXPECT_FALSE(VpnProfileInfo::fromJson(&credentials).tunnelAuth->usesSanctumSession());
}

TEST(VpnProfileInfoTest, AValueOfTheWrongKindFailsTheRead)
{
    // Each entry has exactly one value of the wrong JSON type. Note that 5.0 is rejected as an id
    // even though it is integral, and an array or text where an object belongs is rejected too.
    const std::vector<json> blocks{
        {{"primary_profile", {{"id", "5"}}}},
        {{"primary_profile", {{"id", 5.0}}}},
        {{"username", 7}},
        {{"can_connect", "yes"}},
        {{"primary_profile", json::array()}},
        {{"tunnel_auth", "sanctum_session"}},
        {{"tunnel_auth",
          {{"credential_fallback", {{"use_cases", json::array()}, {"endpoint", 1}}}}}},
    };
    for (const auto& block : blocks)
        EXPECT_THROW(VpnProfileInfo::fromJson(&block), FormatError) << block.dump();
    // A top-level array is not read as an empty block; it throws.
    const json notAnObject = json::array();
    EXPECT_THROW(VpnProfileInfo::fromJson(&notAnObject), FormatError);
}

TEST(AccountUserTest, ReadsTheUserAndItsDashboardPassword)
{
    // The set_via list mixes kinds: the number 3 is kept as the text "3" and the empty string is
    // kept as it is. "UNSET" matches unset whatever its case. canChange is true even though the
    // answer never mentions it.
    const auto user = AccountUser::fromJson(
        json{{"id", 42},
             {"email", "a@b.example"},
             {"name", "Ann"},
             {"auth_providers", {"google"}},
             {"dashboard_password",
              {{"status", "UNSET"}, {"can_set", true}, {"set_via", {"email_link", "", 3}}}}});
    EXPECT_EQ(user.id, 42);
    EXPECT_EQ(user.email, "a@b.example");
    EXPECT_EQ(user.dashboardPassword.status, DashboardPasswordStatus::unset);
    EXPECT_TRUE(user.dashboardPassword.canSet);
    EXPECT_TRUE(user.dashboardPassword.canChange);
    EXPECT_EQ(user.dashboardPassword.setVia, QStringList({"email_link", "", "3"}));

    // An unrecognised status such as "pending" falls back to set, not to unset.
    const auto pending =
        AccountUser::fromJson(json{{"dashboard_password", {{"status", "pending"}}}});
    EXPECT_EQ(pending.dashboardPassword.status, DashboardPasswordStatus::set);
    // An empty object gives the default user, whose password status is set, with canSet false and
    // canChange true.
    const auto bare = AccountUser::fromJson(json::object());
    EXPECT_EQ(bare, AccountUser());
    EXPECT_EQ(bare.dashboardPassword.status, DashboardPasswordStatus::set);
    EXPECT_FALSE(bare.dashboardPassword.canSet);
    EXPECT_TRUE(bare.dashboardPassword.canChange);

    // Wrong kinds throw at every depth: a text id, a text where the dashboard_password object
    // belongs, and a numeric status.
    EXPECT_THROW(AccountUser::fromJson(json{{"id", "42"}}), FormatError);
    EXPECT_THROW(AccountUser::fromJson(json{{"dashboard_password", "set"}}), FormatError);
    EXPECT_THROW(AccountUser::fromJson(json{{"dashboard_password", {{"status", 1}}}}), FormatError);
}

TEST(AccountMeResponseTest, ReadsTheDataObjectOrTheWholeAnswer)
{
    // dashboard_ready is absent from the account object, so dashboardReady stays false. The empty
    // string in next_steps is kept in the list.
    const json data{{"user", {{"id", 3}, {"email", "c@d.example"}}},
                    {"account", {{"email_verified", true}, {"signup_source", "google"}}},
                    {"vpn", {{"username", "c-vpn"}}},
                    {"next_steps", {"verify_email", ""}},
                    {"capabilities", {{"manage_vpn_profiles", true}}}};
    const auto fromData = AccountMeResponse::fromJson(json{{"success", true}, {"data", data}});
    EXPECT_EQ(fromData.user.id, 3);
    EXPECT_TRUE(fromData.account.emailVerified);
    EXPECT_FALSE(fromData.account.dashboardReady);
    EXPECT_EQ(fromData.account.signupSource, "google");
    EXPECT_EQ(fromData.vpn.username, "c-vpn");
    EXPECT_EQ(fromData.nextSteps, QStringList({"verify_email", ""}));
    EXPECT_TRUE(fromData.capabilities.manageVpnProfiles);
    // Passing the data object directly gives an equal result, so the "data" wrapper is optional.
    EXPECT_EQ(AccountMeResponse::fromJson(data), fromData);

    // Without a "user" object the data object itself is the user.
    const auto flat =
        AccountMeResponse::fromJson(json{{"data", {{"id", 9}, {"email", "f@g.example"}}}});
    EXPECT_EQ(flat.user.id, 9);
    EXPECT_EQ(flat.account, AccountStatusInfo());
    EXPECT_EQ(flat.vpn, VpnProfileInfo());
    // A null "data" counts as absent, so the top-level object itself is read and id 4 is found
    // there.
    EXPECT_EQ(AccountMeResponse::fromJson(json{{"data", nullptr}, {"id", 4}}).user.id, 4);

    // An array under "data" throws instead of falling back to the top level. A user id of the
    // wrong kind and a top-level array throw as well.
    EXPECT_THROW(AccountMeResponse::fromJson(json{{"data", json::array()}}), FormatError);
    EXPECT_THROW(AccountMeResponse::fromJson(json{{"user", {{"id", true}}}}), FormatError);
    EXPECT_THROW(AccountMeResponse::fromJson(json::array()), FormatError);
}

} // namespace
} // namespace velmo
