/*
 * Tests VpnProfilesApiService against an ApiStandIn that the endpoint override points the service
 * at, with a TunnelServiceStandIn holding account 7's profiles. The fixture tests drive the async
 * calls through runTask and then check both the returned results and the requests the ApiStandIn
 * recorded. The VpnProfilesAnswerTest cases call the static readers readList, readMutation and
 * readReveal directly on hand-built HttpResponse values. The account token comes from TokenSource,
 * and clearing it is how a test checks the signed-out path. The override is set in the fixture
 * constructor and cleared in its destructor, so each test starts from the default base.
 */
#include "core/exceptions/platform_errors.h"
#include "core/http/service_endpoints.h"
#include "core/services/vpn/vpn_profiles_api_service.h"
#include "support/run_task.h"
#include "support/tunnel_service_stand_in.h"

#include <gtest/gtest.h>

#include "platform/json.h"

namespace velmo {
namespace {

using nlohmann::json;
using test::runTask;
using test::StandInAnswer;
using test::TunnelServiceStandIn;

// Token source a test can empty: accountToken returns whatever the public token member holds, and
// initialize completes at once without doing anything.
class TokenSource final : public AccountTokenSource {
public:
    std::optional<QString> accountToken() const override { return token; }
    QCoro::Task<void> initialize() override { co_return; }
    // Defaults to the bearer the fixture tells the tunnel to accept for account 7, so requests are
    // authorised unless a test resets it.
    std::optional<QString> token = QStringLiteral("acct-7");
};

// Always returns an engaged response, so the reader tests exercise status and body handling rather
// than the no-response path.
std::optional<HttpResponse> answer(int status, const QByteArray& body)
{
    HttpResponse response;
    response.statusCode = status;
    response.body = body;
    return response;
}

// Account 7 with its primary profile and one extra device slot on the stand-in.
class VpnProfilesApiServiceTest : public ::testing::Test {
protected:
    // The tunnel is built over standIn, which is declared before it, so the member order is
    // required. Profile 71 starts as a copy of 70 and keeps its account and password, while its
    // id, name, username and flags are changed.
    VpnProfilesApiServiceTest() : tunnel(standIn)
    {
        // Points the service's HTTP calls at the ApiStandIn for this test only; the destructor
        // clears it, so the non-fixture tests further down see no override.
        ServiceEndpoints::setApiBaseOverride(standIn.apiBase());
        // Matches the default token in TokenSource, which is how the service's requests are tied
        // to account 7.
        tunnel.acceptBearer(QStringLiteral("acct-7"), 7);
        TunnelServiceStandIn::Profile primary;
        primary.id = 70;
        primary.accountId = 7;
        primary.username = QStringLiteral("ann-vpn");
        primary.password = QStringLiteral("old-Pa55word");
        tunnel.addProfile(primary);
        TunnelServiceStandIn::Profile laptop = primary;
        laptop.id = 71;
        laptop.name = QStringLiteral("Laptop");
        laptop.username = QStringLiteral("ann-laptop");
        laptop.isPrimary = false;
        // Makes the list report the laptop as connected, and gives disconnectProfile a flag to
        // clear later.
        laptop.connectedElsewhere = true;
        tunnel.addProfile(laptop);
    }
    ~VpnProfilesApiServiceTest() override { ServiceEndpoints::setApiBaseOverride(std::nullopt); }

    // The path is appended to the profiles collection path, so an empty string means the
    // collection itself. Only the first matching recorded request is read.
    json sentBody(const QByteArray& method, const QString& path) const
    {
        return standIn.requestsTo(method, "/api/v1/vpn/profiles" + path).at(0).json();
    }

    test::ApiStandIn standIn;
    TunnelServiceStandIn tunnel;
    TokenSource tokens;
    // Built over the fixture's token source, so resetting tokens.token changes what every later
    // call sees.
    VpnProfilesApiService service{RoridadAvuClient(tokens, std::make_shared<HttpClient>())};
};

TEST_F(VpnProfilesApiServiceTest, WithoutAnAccountTokenNothingIsSent)
{
    // The token is cleared before any call. Each mutation must then fail locally with the same
    // not_authenticated shape, and the last check proves nothing reached the ApiStandIn.
    tokens.token.reset();
    EXPECT_FALSE(runTask(service.listProfiles()));
    const auto mutations = {
        runTask(service.createProfile(QStringLiteral("n"), QStringLiteral("u"))),
        runTask(service.updateProfile(71, QStringLiteral("n"))),
        runTask(service.deleteProfile(71)),
        runTask(service.setPassword(71, QStringLiteral("p"))),
        runTask(service.resetPassword(71)),
        runTask(service.disconnectProfileResult(71))};
    for (const auto& result : mutations) {
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.message, "Sign in required");
        EXPECT_EQ(result.errorCode, "not_authenticated");
        // An empty status code shows the failure was decided before any HTTP exchange.
        EXPECT_FALSE(result.statusCode);
    }
    const auto reveal = runTask(service.revealPassword(71));
    EXPECT_FALSE(reveal.success);
    EXPECT_FALSE(reveal.credentialsRevealAvailable);
    EXPECT_EQ(reveal.errorCode, "not_authenticated");
    // Unlike disconnectProfileResult, this variant yields only a success value, and here it is
    // false.
    EXPECT_FALSE(runTask(service.disconnectProfile(71)));
    EXPECT_TRUE(standIn.requests().isEmpty());
}

TEST_F(VpnProfilesApiServiceTest, ListsTheAccountsProfilesFromTheStandIn)
{
    const auto list = runTask(service.listProfiles());

    ASSERT_TRUE(list);
    ASSERT_EQ(list->profiles.size(), 2);
    EXPECT_EQ(list->profiles[0].id, 70);
    EXPECT_TRUE(list->profiles[0].isPrimary);
    // Only the primary profile is reported as locked to the account.
    EXPECT_TRUE(list->profiles[0].lockedToAccount);
    EXPECT_EQ(list->profiles[1].name, "Laptop");
    EXPECT_TRUE(list->profiles[1].isConnected);
    EXPECT_TRUE(list->canCreate);
    EXPECT_EQ(list->usedSlots, 2);
    // The fixture adds two profiles and sets no limit, so the 3 comes from the ApiStandIn's own
    // answer.
    EXPECT_EQ(list->maxVpnAccounts, 3);
    const auto sent = standIn.requestsTo("GET", "/api/v1/vpn/profiles").at(0);
    EXPECT_EQ(sent.header(QStringLiteral("Authorization")), "Bearer acct-7");
    // A GET is sent without a Content-Type; the DELETE checked later carries one.
    EXPECT_FALSE(sent.header(QStringLiteral("Content-Type")));
}

TEST_F(VpnProfilesApiServiceTest, TheThreeListShapesReadAlike)
{
    // The string id "5" is read as 5, the bare number 7 is skipped as a non-object entry, and
    // {"id":6} is kept. That is why exactly two profiles with ids 5 and 6 are expected.
    const json profiles = json::array({{{"id", "5"}, {"name", "Desk"}}, 7, {{"id", 6}}});
    // A numeric string is also accepted for used_slots. max_vpn_accounts is absent, so
    // maxVpnAccounts stays empty.
    const json inner = {{"profiles", profiles}, {"can_create", true}, {"used_slots", "2"}};
    const auto wrapped = VpnProfilesApiService::readList(
        QByteArray::fromStdString(json{{"success", true}, {"data", inner}}.dump()));
    const auto bare = VpnProfilesApiService::readList(QByteArray::fromStdString(inner.dump()));
    const auto doubled = VpnProfilesApiService::readList(
        QByteArray::fromStdString(json{{"data", {{"data", inner}}}}.dump()));

    ASSERT_TRUE(wrapped);
    ASSERT_EQ(wrapped->profiles.size(), 2);
    EXPECT_EQ(wrapped->profiles[0].id, 5);
    EXPECT_EQ(wrapped->profiles[1].id, 6);
    EXPECT_TRUE(wrapped->canCreate);
    EXPECT_EQ(wrapped->usedSlots, 2);
    EXPECT_FALSE(wrapped->maxVpnAccounts);
    // The bare and double-wrapped forms compare equal to the wrapped one, so the envelope adds
    // nothing to the result.
    EXPECT_EQ(bare, wrapped);
    EXPECT_EQ(doubled, wrapped);

    // Shapes the profile screens cannot use read as no list.
    for (const char* broken : {R"([1])", R"({"data":"x"})", R"({"profiles":[{"name":5}]})",
                               R"({"profiles":[{"is_primary":"yes"}]})", "not json"}) {
        SCOPED_TRACE(broken);
        // A non-object top level, a non-object data, or a wrongly typed field inside a profile
        // each reject the whole answer. This differs from a non-object array entry, which is only
        // skipped.
        EXPECT_FALSE(VpnProfilesApiService::readList(broken));
    }
    // A null data reads as an empty default list, not as no list.
    EXPECT_EQ(VpnProfilesApiService::readList(R"({"data":null})"), VpnProfilesListResponse{});
}

TEST_F(VpnProfilesApiServiceTest, MutationsSendTrimmedBodiesAndReadTheStandInsAnswers)
{
    // Names are trimmed, and both password arguments are blank or whitespace, so the body must
    // hold only name and username.
    const auto created =
        runTask(service.createProfile(QStringLiteral(" Phone "), QStringLiteral(" ann-phone "),
                                      QStringLiteral("  "), QStringLiteral("")));
    ASSERT_TRUE(created.success);
    EXPECT_EQ(sentBody("POST", ""), (json{{"name", "Phone"}, {"username", "ann-phone"}}));
    // Compares the raw bytes to pin the field order and compact form, not just JSON equality.
    EXPECT_EQ(standIn.requestsTo("POST", "/api/v1/vpn/profiles").at(0).body,
              R"({"name":"Phone","username":"ann-phone"})");
    ASSERT_TRUE(created.profile);
    EXPECT_EQ(created.profile->name, "Phone");
    EXPECT_TRUE(created.hasEchoedPassword());
    EXPECT_EQ(created.username, "ann-phone");
    EXPECT_EQ(created.credentialsRevealAvailable, true);
    // The new profile's id comes from the answer, because the ApiStandIn assigns it.
    const qint64 phone = created.profile->id;

    const auto renamed = runTask(service.updateProfile(phone, QStringLiteral(" Tablet ")));
    ASSERT_TRUE(renamed.success);
    EXPECT_EQ(sentBody("PATCH", QStringLiteral("/%1").arg(phone)), (json{{"name", "Tablet"}}));
    ASSERT_TRUE(renamed.profile);
    EXPECT_EQ(renamed.profile->name, "Tablet");
    // A rename answer carries no password echo.
    EXPECT_FALSE(renamed.password);

    const auto set = runTask(service.setPassword(phone, QStringLiteral(" new-Pa55word ")));
    ASSERT_TRUE(set.success);
    EXPECT_EQ(sentBody("POST", QStringLiteral("/%1/set-password").arg(phone)),
              (json{{"password", "new-Pa55word"}}));
    EXPECT_EQ(set.password, "new-Pa55word");
    // passwordOf shows the trimmed password reached the tunnel record, not only the echo in the
    // answer.
    EXPECT_EQ(tunnel.passwordOf(QStringLiteral("ann-phone")), "new-Pa55word");

    const auto reset = runTask(service.resetPassword(phone));
    EXPECT_TRUE(reset.success);
    EXPECT_EQ(reset.credentialsRevealAvailable, true);
    // A reset answer reports the reveal flag but no profile object.
    EXPECT_FALSE(reset.profile);

    const auto deleted = runTask(service.deleteProfile(phone));
    EXPECT_TRUE(deleted.success);
    const auto sentDelete =
        standIn.requestsTo("DELETE", QStringLiteral("/api/v1/vpn/profiles/%1").arg(phone)).at(0);
    // The DELETE has no payload arguments, yet it still carries a JSON Content-Type.
    EXPECT_EQ(sentDelete.header(QStringLiteral("Content-Type")), "application/json");

    // Deleting the primary profile 70 is refused. The 409 status, error code and message from the
    // answer are passed through unchanged.
    const auto locked = runTask(service.deleteProfile(70));
    EXPECT_FALSE(locked.success);
    EXPECT_EQ(locked.errorCode, "PRIMARY_PROFILE_LOCKED");
    EXPECT_EQ(locked.message, "The primary profile cannot be deleted");
    EXPECT_EQ(locked.statusCode, 409);

    // Id 999 is unknown to the tunnel, and its 404 maps to the not_found code.
    const auto missing = runTask(service.updateProfile(999, QStringLiteral("x")));
    EXPECT_EQ(missing.errorCode, "not_found");
    EXPECT_EQ(missing.statusCode, 404);

    EXPECT_TRUE(runTask(service.disconnectProfile(71)));
    // Index 1 is profile 71 because it was added second; disconnecting clears its
    // connectedElsewhere flag.
    EXPECT_FALSE(tunnel.profiles()[1].connectedElsewhere);
}

TEST_F(VpnProfilesApiServiceTest, TheStrictListTellsABrokenAnswerFromARefusal)
{
    // On a good answer, the strict and plain list calls produce the same value.
    EXPECT_EQ(runTask(service.fetchProfileList()), runTask(service.listProfiles()));
    standIn.route("GET", "/api/v1/vpn/profiles", StandInAnswer::json(401, {{"message", "no"}}));
    // A 401 refusal is reported as no list, not as an exception.
    EXPECT_FALSE(runTask(service.fetchProfileList()));
    for (const QByteArray& body : {QByteArray("[1]"), QByteArray("not json")}) {
        SCOPED_TRACE(body.constData());
        standIn.route("GET", "/api/v1/vpn/profiles",
                      StandInAnswer::text(200, body, "application/json"));
        // A 200 answer whose body is not a usable list throws FormatError from the strict call.
        // The plain call reads the same answer as no list.
        EXPECT_THROW(runTask(service.fetchProfileList()), FormatError);
        EXPECT_FALSE(runTask(service.listProfiles())) << "the plain list reads it as none";
    }
    tokens.token.reset();
    // Without a token, the strict call also returns no list instead of throwing.
    EXPECT_FALSE(runTask(service.fetchProfileList()));
}

TEST_F(VpnProfilesApiServiceTest, ALockedProfileKeepsItsUserNameAndAClosedRevealWindowIsTold)
{
    // Giving the primary a different username is refused, and the tunnel keeps "ann-vpn". Sending
    // the unchanged username with a new name succeeds, so only an actual change is refused.
    const auto renamed =
        runTask(service.updateProfile(70, QStringLiteral("Home"), QStringLiteral("someone-else")));
    EXPECT_FALSE(renamed.success);
    EXPECT_EQ(renamed.errorCode, "PRIMARY_PROFILE_LOCKED");
    EXPECT_EQ(tunnel.profile(70).username, "ann-vpn");
    EXPECT_TRUE(
        runTask(service.updateProfile(70, QStringLiteral("Home"), QStringLiteral("ann-vpn")))
            .success);

    tunnel.profile(71).revealAvailable = true;
    // Opens profile 71's reveal window and marks it expired, so the reveal is answered with the
    // expired code.
    tunnel.profile(71).revealExpired = true;
    const auto late = runTask(service.revealPassword(71));
    EXPECT_EQ(late.errorCode, "VPN_PASSWORD_REVEAL_EXPIRED");
    EXPECT_TRUE(late.needsPasswordReset());
    // With resetOffersReveal off, the reset reports no reveal. The reset still clears the expired
    // mark.
    tunnel.resetOffersReveal = false;
    EXPECT_EQ(runTask(service.resetPassword(71)).credentialsRevealAvailable, false);
    EXPECT_FALSE(tunnel.profile(71).revealExpired);
}

TEST_F(VpnProfilesApiServiceTest, RevealShowsThePasswordOnceThenAsksForAReset)
{
    // The reset opens a one-time reveal window on profile 71.
    runTask(service.resetPassword(71));

    const auto shown = runTask(service.revealPassword(71));
    ASSERT_TRUE(shown.success);
    EXPECT_EQ(shown.username, "ann-laptop");
    // The revealed password is the one the tunnel generated on reset, and the answer closes the
    // window.
    EXPECT_EQ(shown.password, tunnel.resetPassword);
    EXPECT_FALSE(shown.credentialsRevealAvailable);

    const auto again = runTask(service.revealPassword(71));
    EXPECT_FALSE(again.success);
    // A second reveal gets 410, which counts as needing a password reset.
    EXPECT_EQ(again.statusCode, 410);
    EXPECT_TRUE(again.needsPasswordReset());
}

TEST(VpnProfilesAnswerTest, ErrorCodesByStatusAndBody)
{
    struct Case {
        int status;
        QByteArray body;
        QString code;
        QString message;
    };
    // In order: 404 maps to not_found whatever the body says, while the message still comes from
    // the body. 409 takes the trimmed body code. A 403 with no code and a 400 carrying
    // SANCTUM_REQUIRED both give sanctum_required. A 401 with a null code gives not_authenticated.
    // A 502 HTML page gives server_error with "Server error". A 422 whose message is an array
    // falls back to request_failed and the default message, and its error_code X is not used.
    const Case cases[] = {
        {404, R"({"error_code":"PRIMARY_PROFILE_LOCKED","message":"m"})", "not_found", "m"},
        {409, R"({"error_code":" PRIMARY_PROFILE_LOCKED "})", "PRIMARY_PROFILE_LOCKED",
         "Request failed"},
        {403, R"({})", "sanctum_required", "Request failed"},
        {400, R"({"error":"SANCTUM_REQUIRED"})", "sanctum_required", "Request failed"},
        {401, R"({"error_code":null})", "not_authenticated", "Request failed"},
        {502, "<html>bad gateway</html>", "server_error", "Server error"},
        {422, R"({"message":["a"],"error_code":"X"})", "request_failed", "Request failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.constData());
        const auto result =
            VpnProfilesApiService::readMutation(answer(c.status, c.body), true, true);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.errorCode, c.code);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(result.statusCode, c.status);
    }
}

TEST(VpnProfilesAnswerTest, MutationAnswersKeepEchoesAndTheAnswersRevealFlag)
{
    const auto spaced = VpnProfilesApiService::readMutation(
        answer(200, R"({"data":{"id":3,"username":"u","password":" pw ",
                        "credentials_reveal_available":true}})"),
        true, true);
    // Echoed passwords keep their spaces, unlike request bodies, which are trimmed.
    EXPECT_EQ(spaced.password, " pw ");
    EXPECT_TRUE(spaced.hasEchoedPassword());

    const auto blank = VpnProfilesApiService::readMutation(
        answer(200, R"({"data":{"profile":{"id":3,"username":"p-user"},"password":"  "}})"), true,
        true);
    // A whitespace-only password reads as no echo. The username is taken from the nested profile,
    // and a missing reveal flag reads as false.
    EXPECT_FALSE(blank.password);
    EXPECT_FALSE(blank.hasEchoedPassword());
    EXPECT_EQ(blank.username, "p-user");
    EXPECT_EQ(blank.credentialsRevealAvailable, false);

    // The data-level flag (true) overrides the nested profile's own flag (false), both on the
    // profile and on the result.
    const auto flagged = VpnProfilesApiService::readMutation(
        answer(200, R"({"data":{"credentials_reveal_available":true,
                        "profile":{"id":3,"credentials_reveal_available":false}}})"),
        true, false);
    ASSERT_TRUE(flagged.profile);
    EXPECT_TRUE(flagged.profile->credentialsRevealAvailable);
    EXPECT_EQ(flagged.credentialsRevealAvailable, true);

    // A null flag in "data" hides the top-level one.
    const auto nulled = VpnProfilesApiService::readMutation(
        answer(200, R"({"data":{"credentials_reveal_available":null},
                        "credentials_reveal_available":true})"),
        false, false);
    EXPECT_FALSE(nulled.credentialsRevealAvailable);

    // The change went through even when the answer cannot be read past the profile.
    const auto partial = VpnProfilesApiService::readMutation(
        answer(200, R"({"profile":{"id":4,"username":"x"},"credentials_reveal_available":"y"})"),
        true, true);
    // A non-boolean top-level flag does not undo the success or drop the already-read profile.
    EXPECT_TRUE(partial.success);
    ASSERT_TRUE(partial.profile);
    EXPECT_EQ(partial.profile->id, 4);
    // A 204 with an empty body still counts as a successful mutation.
    EXPECT_TRUE(VpnProfilesApiService::readMutation(answer(204, ""), true, true).success);
}

TEST(VpnProfilesAnswerTest, RevealAnswers)
{
    const auto noFlag =
        VpnProfilesApiService::readReveal(answer(200, R"({"username":"u","password":"p"})"));
    EXPECT_TRUE(noFlag.success);
    EXPECT_EQ(noFlag.password, "p");
    // An answer without the flag reads as no further reveal available.
    EXPECT_FALSE(noFlag.credentialsRevealAvailable);

    const auto unreadable = VpnProfilesApiService::readReveal(answer(200, R"({"password":5})"));
    // A non-string password makes the reveal fail with a parse message and the request_failed
    // code.
    EXPECT_FALSE(unreadable.success);
    EXPECT_EQ(unreadable.message, "Could not parse reveal response");
    EXPECT_EQ(unreadable.errorCode, "request_failed");

    // Reveal error codes are matched without regard to case, as the lowercase and mixed-case
    // inputs show.
    EXPECT_TRUE(VpnProfilePasswordRevealErrors::isAlreadyRevealed(
        QStringLiteral("vpn_password_already_revealed")));
    EXPECT_TRUE(VpnProfilePasswordRevealErrors::isRevealExpired(
        QStringLiteral("Vpn_Password_Reveal_Expired")));
    // No code, or an unrelated code, never asks for a password reset.
    EXPECT_FALSE(VpnProfilePasswordRevealErrors::needsPasswordReset(std::nullopt));
    EXPECT_FALSE(VpnProfilePasswordRevealErrors::needsPasswordReset(QStringLiteral("NOT_FOUND")));
}

} // namespace
} // namespace velmo
