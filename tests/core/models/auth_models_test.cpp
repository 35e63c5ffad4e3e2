/*
 * Covers AuthData read from an authentication answer and written back with toJson, the guest
 * session, the reading of VPN auth failures and of VPN profile contexts. fromJson takes the answer
 * plus a password, which is kept in the model but never written out. Reads that turn a relative
 * expiry into an instant take a test::FakeClock fixed at kNow, so the expected times can be stated
 * exactly. Most readers treat a missing value as empty, and a value of the wrong kind throws
 * FormatError.
 */
#include "core/exceptions/platform_errors.h"
#include "core/models/auth_models.h"
#include "support/fake_clock.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include "platform/json.h"

namespace velmo {
namespace {

using nlohmann::json;

// Fixed UTC instant that every fake clock returns. Relative expiries and the guest login time are
// computed from it.
const QDateTime kNow(QDate(2026, 3, 14), QTime(9, 0), Qt::UTC);

// One identifier row: a label printed on failure, the raw JSON value, and the id expected from it,
// or nullopt when the value is rejected.
struct IdentifierCase {
    const char* name;
    json value;
    std::optional<qint64> expected;
};

// The same value goes into account_id and profile_id, so both readers are held to one rule. Only
// integers and decimal text, with an optional minus sign, are accepted. A float like 42.0 is
// rejected even though it is integral. Rejected kinds yield nullopt here rather than FormatError.
TEST(AuthDataTest, IdentifiersAcceptIntegersAndDecimalTextOnly)
{
    const std::vector<IdentifierCase> cases{
        {"integer", 42, 42},
        {"text", "42", 42},
        {"negative text", "-3", -3},
        {"text with letters", "x42", std::nullopt},
        {"fraction", 42.0, std::nullopt},
        {"boolean", true, std::nullopt},
        {"null", nullptr, std::nullopt},
        {"object", json::object(), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto data =
            AuthData::fromJson({{"account_id", c.value}, {"profile_id", c.value}}, {});
        EXPECT_EQ(data.accountId, c.expected) << c.name;
        EXPECT_EQ(data.profileId, c.expected) << c.name;
    }
    EXPECT_FALSE(AuthData::fromJson(json::object(), {}).accountId);
}

struct TokenExpiryCase {
    const char* name;
    json answer;
    std::optional<QDateTime> expected;
};

// An absolute time wins and is converted to UTC, for example 10:30+01:00 becomes 09:30 UTC, with
// milliseconds kept. An absolute time that is present but unparseable gives nullopt and hides the
// relative one. An empty absolute time counts as absent, so kNow plus 3600 seconds is used. A
// relative value is cut to whole seconds, so 90.9 gives 90. Zero, negative and text values give no
// expiry.
TEST(AuthDataTest, TokenExpiryIsAbsoluteOrRelativeToTheClock)
{
    test::FakeClock clock(kNow);
    const std::vector<TokenExpiryCase> cases{
        {"absolute with zone",
         {{"config_token_expires_at", "2026-03-14T10:30:00+01:00"}},
         QDateTime(QDate(2026, 3, 14), QTime(9, 30), Qt::UTC)},
        {"absolute with fraction",
         {{"config_token_expires_at", "2026-03-14T09:30:00.250Z"}},
         QDateTime(QDate(2026, 3, 14), QTime(9, 30, 0, 250), Qt::UTC)},
        {"unparseable absolute hides the relative one",
         {{"config_token_expires_at", "soon"}, {"config_token_expires_in", 3600}},
         std::nullopt},
        {"empty absolute falls to the relative one",
         {{"config_token_expires_at", ""}, {"config_token_expires_in", 3600}},
         kNow.addSecs(3600)},
        {"relative cuts the fraction", {{"config_token_expires_in", 90.9}}, kNow.addSecs(90)},
        {"relative zero", {{"config_token_expires_in", 0}}, std::nullopt},
        {"relative negative", {{"config_token_expires_in", -5}}, std::nullopt},
        {"relative as text", {{"config_token_expires_in", "3600"}}, std::nullopt},
        {"none", json::object(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AuthData::fromJson(c.answer, {}, clock).configTokenExpiresAt, c.expected)
            << c.name;
}

// The nested user.expires_at and session.authenticated_at win over the top-level keys even when
// the nested value is an empty string. That is why expiresAt ends up "" despite the top-level
// time.
TEST(AuthDataTest, NestedTimesWinOverTheAnswersOwnEvenWhenEmpty)
{
    const json answer{{"user", {{"expires_at", ""}}},
                      {"session", {{"authenticated_at", "2026-03-14T08:00:00Z"}}},
                      {"expires_at", "2026-03-15T00:00:00Z"},
                      {"authenticated_at", "2026-03-14T07:00:00Z"}};
    const auto data = AuthData::fromJson(answer, QStringLiteral("pw"));
    EXPECT_EQ(data.expiresAt, "");
    EXPECT_EQ(data.authenticatedAt, "2026-03-14T08:00:00Z");
    EXPECT_EQ(data.password, "pw");

    // A null session and a missing user let the top-level times through, and the user stays
    // default.
    const auto topLevelOnly =
        AuthData::fromJson({{"expires_at", "2026-03-15T00:00:00Z"}, {"session", nullptr}}, {});
    EXPECT_EQ(topLevelOnly.expiresAt, "2026-03-15T00:00:00Z");
    EXPECT_EQ(topLevelOnly.user, User());
}

TEST(AuthDataTest, WrongKindsFailTheRead)
{
    // User ids are text, unlike account_id, so a numeric user id throws, as do a numeric
    // is_active, a text user, a numeric ip_address or expires_at, and a boolean config_token.
    for (const json& answer : {json{{"user", {{"id", 5}}}}, json{{"user", {{"is_active", 1}}}},
                               json{{"user", "someone"}}, json{{"session", {{"ip_address", 1}}}},
                               json{{"expires_at", 5}}, json{{"config_token", true}}})
        EXPECT_THROW(AuthData::fromJson(answer, {}), FormatError) << answer.dump();
    EXPECT_THROW(AuthData::fromJson(json::array(), {}), FormatError);
}

TEST(AuthDataTest, WritesTheKeysInOrderAndNeverThePassword)
{
    // Even an empty answer writes the four base keys, with empty strings and false. Optional
    // members are written only when they are set, and the password is never written.
    const auto bare = AuthData::fromJson(json::object(), QStringLiteral("secret")).toJson();
    EXPECT_EQ(bare.dump(),
              R"({"user":{"id":"","username":"","email":"","expires_at":"","is_active":false},)"
              R"("session":{"authenticated_at":"","ip_address":"","auth_method":""},)"
              R"("authenticated_at":"","expires_at":""})");

    // Each optional member is set here so that the order of every written key can be checked.
    const json full{{"user", {{"id", "u1"}, {"username", "vpn1"}, {"is_active", true}}},
                    {"config_token", "cfg"},
                    {"account_id", "7"},
                    {"profile_id", 70},
                    {"config_token_expires_at", "2026-03-14T10:30:00+01:00"}};
    const auto written = AuthData::fromJson(full, QStringLiteral("secret")).toJson();
    EXPECT_EQ(written.dump().find("secret"), std::string::npos);
    std::vector<std::string> keys;
    for (const auto& item : written.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"user", "session", "authenticated_at", "expires_at",
                                              "config_token", "account_id", "profile_id",
                                              "config_token_expires_at"}));
    // account_id read from the text "7" is written as the number 7. The expiry is written in UTC
    // with milliseconds and a Z, so 10:30+01:00 becomes 09:30:00.000Z.
    EXPECT_EQ(written["account_id"], 7);
    EXPECT_EQ(written["config_token_expires_at"], "2026-03-14T09:30:00.000Z");
}

// Writing, dumping and re-reading with the same password and clock gives an equal AuthData. The
// relative expiry of 60 seconds becomes an instant on the first read and is written as
// config_token_expires_at, so the second read finds the same instant.
TEST(AuthDataTest, ARoundTripKeepsEveryMemberButThePassword)
{
    test::FakeClock clock(kNow);
    const std::vector<json> answers{
        {{"user",
          {{"id", "u1"},
           {"username", "vpn1"},
           {"email", "a@b.c"},
           {"is_active", true},
           {"expires_at", "2026-03-14T12:00:00Z"}}},
         {"session", {{"authenticated_at", "2026-03-14T08:00:00Z"}, {"auth_method", "pw"}}},
         {"config_token", "cfg"},
         {"account_id", 7},
         {"config_token_expires_in", 60}},
        // Times only at the top level, as some answers send them.
        {{"user", {{"id", "u2"}}},
         {"expires_at", "2026-03-14T08:00:00Z"},
         {"authenticated_at", "2026-03-14T07:00:00Z"}},
    };
    for (const auto& answer : answers) {
        const auto original = AuthData::fromJson(answer, QStringLiteral("pw"), clock);
        const auto reread =
            AuthData::fromJson(json::parse(original.toJson().dump()), QStringLiteral("pw"), clock);
        EXPECT_EQ(reread, original) << answer.dump();
    }
}

TEST(AuthDataTest, TheGuestSessionIsActiveWithoutExpiry)
{
    test::FakeClock clock(kNow);
    // The guest login time is kNow in ISO form with milliseconds, copied into the session as well.
    // The guest has no expiry, no config token and no ids.
    const auto guest = AuthData::velmoGuest(clock);
    EXPECT_EQ(guest.user.id, "velmo-guest");
    EXPECT_TRUE(guest.user.isActive);
    EXPECT_EQ(guest.session.authMethod, "velmo_guest");
    EXPECT_EQ(guest.authenticatedAt, "2026-03-14T09:00:00.000Z");
    EXPECT_EQ(guest.session.authenticatedAt, guest.authenticatedAt);
    EXPECT_TRUE(guest.expiresAt.isEmpty());
    EXPECT_FALSE(guest.configToken || guest.accountId || guest.profileId);
}

TEST(VpnAuthFailureTest, ReadsReasonActionAndMessage)
{
    // The reason is trimmed, hyphens are read as underscores and case is ignored. With no
    // top-level message, the reason's own default text becomes the message.
    const auto lowerHyphen =
        VpnAuthFailure::tryParse({{"data", {{"failure_reason", " profile-not-ready "}}}});
    ASSERT_TRUE(lowerHyphen);
    EXPECT_EQ(lowerHyphen->reason, VpnAuthFailureReason::profileNotReady);
    EXPECT_EQ(lowerHyphen->message, "VPN profile is still being set up");

    // failure_reason is blank, so the entitlement denial code decides instead, and
    // PROVISION_PENDING maps to profileNotReady.
    const auto entitlement =
        VpnAuthFailure::tryParse({{"message", "  "},
                                  {"data",
                                   {{"failure_reason", ""},
                                    {"entitlement_denial_code", "PROVISION_PENDING"},
                                    {"entitlement_denial_message", "Later"}}}});
    ASSERT_TRUE(entitlement);
    EXPECT_EQ(entitlement->reason, VpnAuthFailureReason::profileNotReady);
    // The top-level message is present, so it decides even though it is blank.
    EXPECT_EQ(entitlement->message, "VPN profile is still being set up");

    // The action is matched regardless of case, and a suspended account is never retried.
    const auto suspended = VpnAuthFailure::tryParse(
        {{"data", {{"failure_reason", "ACCOUNT_SUSPENDED"}, {"action", "Switch_Profile"}}}});
    EXPECT_EQ(suspended->action, VpnAuthFailureAction::switchProfile);
    EXPECT_TRUE(suspended->shouldNotRetry());
    // Without an explicit action, a suspended account defaults to contactSupport.
    EXPECT_EQ(
        VpnAuthFailure::tryParse({{"data", {{"failure_reason", "ACCOUNT_SUSPENDED"}}}})->action,
        VpnAuthFailureAction::contactSupport);
}

TEST(VpnAuthFailureTest, ResolvingNeverInventsAReason)
{
    // An unrecognised code stays unknown rather than being guessed, and the top-level message is
    // kept.
    const json unknownCode{{"message", "Nope"}, {"data", {{"failure_reason", "WHATEVER"}}}};
    const auto known = VpnAuthFailure::resolveAuthFailure(unknownCode, QStringLiteral("other"));
    EXPECT_EQ(known.reason, VpnAuthFailureReason::unknown);
    EXPECT_EQ(known.message, "Nope");

    // When "data" is not an object, the fallback text is used after trimming, so " Why " becomes
    // "Why".
    const auto noData =
        VpnAuthFailure::resolveAuthFailure({{"data", "x"}}, QStringLiteral(" Why "));
    EXPECT_EQ(noData.reason, VpnAuthFailureReason::unknown);
    EXPECT_EQ(noData.message, "Why");
    // A blank fallback with no message gives the fixed generic text.
    EXPECT_EQ(VpnAuthFailure::resolveAuthFailure(json::object(), QStringLiteral("  ")).message,
              "Authentication failed");
}

TEST(VpnAuthFailureTest, AProfileInUseCarriesItsTakeoverData)
{
    // The profile id arrives as the text "9" and is read as 9. The second available profile has no
    // id, so it is dropped, leaving one entry whose isConnected defaults to false. With no
    // explicit action, the reason implies switchProfile.
    const json answer{
        {"data",
         {{"failure_reason", "PROFILE_ALREADY_CONNECTED"},
          {"profile_id", "9"},
          {"available_profiles", {{{"id", "4"}, {"name", "Laptop"}}, {{"name", "x"}}}},
          {"can_create_profile", true}}}};
    const auto failure = VpnAuthFailure::tryParse(answer);
    ASSERT_TRUE(failure && failure->takeoverContext);
    EXPECT_EQ(failure->action, VpnAuthFailureAction::switchProfile);
    EXPECT_EQ(failure->takeoverContext->profileId, 9);
    ASSERT_EQ(failure->takeoverContext->availableProfiles.size(), 1);
    EXPECT_EQ(failure->takeoverContext->availableProfiles[0].id, 4);
    EXPECT_FALSE(failure->takeoverContext->availableProfiles[0].isConnected);

    // Without any takeover fields, no takeover context is built.
    EXPECT_FALSE(
        VpnAuthFailure::tryParse({{"data", {{"failure_reason", "PROFILE_ALREADY_CONNECTED"}}}})
            ->takeoverContext);
    // can_create_profile of the wrong kind fails the whole parse.
    EXPECT_THROW(VpnAuthFailure::tryParse({{"data",
                                            {{"failure_reason", "PROFILE_ALREADY_CONNECTED"},
                                             {"can_create_profile", "yes"}}}}),
                 FormatError);
}

TEST(VpnProfileContextTest, KeepsTheOwnerSessionOnlyForAnOwnPrimaryProfile)
{
    // Non-objects, and objects holding only unrelated keys such as config_token, give no context.
    // A tunnel_auth key alone is enough to produce one.
    EXPECT_FALSE(VpnProfileContext::tryParse("text"));
    EXPECT_FALSE(VpnProfileContext::tryParse({{"config_token", "x"}}));
    EXPECT_TRUE(VpnProfileContext::tryParse({{"tunnel_auth", json::object()}}));

    // The owner session token is kept because the profile is primary and the identity kind is
    // account_owner. The expiry is kept as seconds, here 600.
    const json primary{{"profile_id", "70"},           {"account_id", 7},
                       {"is_primary", true},           {"identity_kind", "account_owner"},
                       {"owner_session_token", "own"}, {"owner_session_expires_in", 600}};
    const auto context = VpnProfileContext::tryParse(primary);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->profileId, 70);
    EXPECT_TRUE(context->hasOwnerBillingSession());
    EXPECT_EQ(context->ownerSessionExpiresIn, 600);

    // Changing only the identity kind to shared_profile drops the owner token.
    json shared = primary;
    shared["identity_kind"] = "shared_profile";
    EXPECT_FALSE(VpnProfileContext::tryParse(shared)->ownerSessionToken);
    EXPECT_THROW(VpnProfileContext::tryParse({{"is_primary", "yes"}}), FormatError);
}

} // namespace
} // namespace velmo
