#include "account_fixture.h"

#include "core/http/velmo_api_headers.h"
#include "core/services/account/account_owner_api_guard.h"
#include "platform/copy_of.h"
#include "support/deep_json.h"

namespace velmo {
namespace {

using nlohmann::json;
using test::AccountServiceFixture;
using test::RecordedRequest;
using test::runTask;
using test::StandInAnswer;

// A missing value parses from an empty string into an invalid QDateTime, so a comparison fails
// instead of throwing.
QDateTime utcText(const std::optional<QString>& text)
{
    return QDateTime::fromString(text.value_or(QString()), Qt::ISODateWithMs);
}

// Adds helpers on top of the fixture for guarded requests and for driving renewal through the VPN
// sign-in hooks.
class OwnerSessionTest : public AccountServiceFixture {
protected:
    // A guarded GET of a stand-in endpoint with the bearer the guard gives.
    QCoro::Task<HttpResponse> guardedGet(QString path)
    {
        // Named before co_await: g++ 12 destroys converted temporaries there twice.
        AccountOwnerApiGuard::Request request =
            [path](QString bearer) -> QCoro::Task<HttpResponse> {
            // The guard passes the bearer it chose, which may be a renewed one on the repeat.
            HttpRequest get;
            get.url = ServiceEndpoints::apiUrl(path);
            get.headers = VelmoApiHeaders::bearer(bearer);
            co_return co_await HttpClient::create()->send(std::move(get));
        };
        // The guard chooses the bearer, may renew and repeat, and slides the expiry from the
        // answer.
        co_return co_await AccountOwnerApiGuard::send(service(), std::move(request));
    }

    QStringList bearersSentTo(const QString& path) const
    {
        QStringList bearers;
        for (const RecordedRequest& request : standIn.requestsTo("GET", "/api/v1" + path))
            bearers << request.header("Authorization").value_or("<none>");
        return bearers;
    }

    // Renewal through the VPN sign-in: each run hands the service the next profile context.
    void renewWith(std::optional<VpnProfileContext> context,
                   std::optional<VpnAuthFailureReason> failure = std::nullopt)
    {
        // The hook reads storedVpnCredentials at call time, so a test can change it after calling
        // renewWith.
        service().hooks().hasStoredVpnCredentials = [this]() -> QCoro::Task<bool> {
            co_return copyOf(storedVpnCredentials);
        };
        // context and failure are captured by value, so each renewWith call replaces the earlier
        // behaviour. Each run counts a renewal and applies the context to the service before
        // returning, so the guard finds the new token when it repeats.
        service().hooks().authenticateWithStoredCredentials =
            [this, context, failure]() -> QCoro::Task<VpnAuthResult> {
            ++renewals;
            VpnAuthResult result;
            // Success exactly when no failure reason was given; a success without a context leaves
            // the owner session as it was.
            result.success = !failure;
            if (failure)
                result.failure = VpnAuthFailure{*failure};
            result.profileContext = context;
            if (context)
                co_await service().applyVpnProfileContext(*context);
            co_return result;
        };
    }

    void signInAccount()
    {
        // Id 7 matches the accountId that primaryContext uses.
        addAccount(7, "ann@example.com");
        ASSERT_TRUE(runTask(service().loginDashboard("ann@example.com", "correct horse")).success);
    }

    bool storedVpnCredentials = true;
    int renewals = 0;
};

TEST_F(OwnerSessionTest, APrimaryProfileBringsTheOwnerSession)
{
    // A lifetime of 3600 s sets the expiry to now + 3600 s, and the stored text must parse back to
    // that same instant with a trailing Z.
    runTask(service().applyVpnProfileContext(primaryContext("owner-1", 3600)));

    EXPECT_TRUE(service().hasValidOwnerSession());
    EXPECT_FALSE(service().isAuthenticated()) << "an owner session alone is no sign-in";
    EXPECT_TRUE(service().hasBillingAuth());
    EXPECT_TRUE(service().isUsingOwnerSessionBearer());
    EXPECT_EQ(service().billingBearerToken(), "owner-1");
    EXPECT_EQ(service().accountToken(), std::nullopt);
    EXPECT_EQ(service().ownerSession().expiresAt(), clock.now().addSecs(3600));
    EXPECT_EQ(stored("owner_session_token"), "owner-1");
    EXPECT_EQ(utcText(stored("owner_session_expires_at")), clock.now().addSecs(3600));
    EXPECT_TRUE(stored("owner_session_expires_at")->endsWith("Z"));
    EXPECT_EQ(stored("is_primary_vpn_profile"), "true");
    EXPECT_EQ(stored("vpn_profile_id"), "70");
    EXPECT_EQ(stored("vpn_account_id"), "7");
    EXPECT_EQ(preferences->getString("velmo_user_mode"), "owner");

    // Without a lifetime the session lasts a day.
    clock.advance(std::chrono::minutes(5));
    // The day is measured from the advanced clock: now + 86400 s, not from the first apply.
    runTask(service().applyVpnProfileContext(primaryContext("owner-2")));
    EXPECT_EQ(service().ownerSession().expiresAt(), clock.now().addSecs(86400));

    // Without a token the session stays as it was.
    runTask(service().applyVpnProfileContext(primaryContext("")));
    // The empty token leaves "owner-2" in place.
    EXPECT_EQ(service().billingBearerToken(), "owner-2");
}

// A shared-profile identity or a non-primary profile clears the token and the profile keys, and a
// shared one sets the user mode to shared.
TEST_F(OwnerSessionTest, SharedAndSecondaryProfilesDropTheOwnerSession)
{
    runTask(service().applyVpnProfileContext(primaryContext("owner-1")));
    auto shared = primaryContext("owner-shared");
    shared.identityKind = SessionIdentityKind::sharedProfile;
    runTask(service().applyVpnProfileContext(shared));
    EXPECT_FALSE(service().hasValidOwnerSession());
    EXPECT_FALSE(service().ownerSession().isPrimaryProfile());
    EXPECT_EQ(stored("owner_session_token"), std::nullopt);
    EXPECT_EQ(stored("is_primary_vpn_profile"), std::nullopt);
    EXPECT_EQ(runTask(UserModeStore::getMode()), UserMode::shared);

    // The owner-1 session is applied again first, so the secondary case starts from a held
    // session.
    runTask(service().applyVpnProfileContext(primaryContext("owner-1")));
    auto secondary = primaryContext("owner-secondary");
    secondary.isPrimary = false;
    runTask(service().applyVpnProfileContext(secondary));
    EXPECT_FALSE(service().hasValidOwnerSession());
    EXPECT_EQ(stored("owner_session_token"), std::nullopt);
    EXPECT_EQ(stored("vpn_profile_id"), std::nullopt);
}

TEST_F(OwnerSessionTest, TheSessionEndsAtItsExpiryAndIsDroppedAtLoad)
{
    // A 60 s lifetime: valid at 59 s and gone at exactly 60 s, after which no billing bearer is
    // offered.
    runTask(service().applyVpnProfileContext(primaryContext("owner-1", 60)));
    clock.advance(std::chrono::seconds(59));
    EXPECT_TRUE(service().hasValidOwnerSession());
    clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(service().hasValidOwnerSession());
    EXPECT_EQ(service().billingBearerToken(), std::nullopt);
    EXPECT_FALSE(service().hasBillingAuth());

    // Loading over the same store finds the session expired and removes both stored keys.
    auto restarted = restartedService();
    runTask(restarted->initialize());
    EXPECT_FALSE(restarted->hasValidOwnerSession());
    EXPECT_EQ(stored("owner_session_token"), std::nullopt);
    EXPECT_EQ(stored("owner_session_expires_at"), std::nullopt);

    // A stored session still ahead is taken in as it was stored.
    runTask(store.saveOwnerSession(7, clock.now().addSecs(600), 70, "owner-2"));
    restarted = restartedService();
    runTask(restarted->initialize());
    EXPECT_EQ(restarted->billingBearerToken(), "owner-2");
    EXPECT_TRUE(restarted->ownerSession().isPrimaryProfile());
    EXPECT_EQ(restarted->ownerSession().expiresAt(), clock.now().addSecs(600));
}

// After the account sign-in the billing bearer is the account token, while the owner session stays
// stored and valid.
TEST_F(OwnerSessionTest, TheAccountTokenGoesBeforeTheOwnerSession)
{
    runTask(service().applyVpnProfileContext(primaryContext("owner-1")));
    signInAccount();
    EXPECT_EQ(service().billingBearerToken(), service().accountToken());
    EXPECT_FALSE(service().isUsingOwnerSessionBearer());
    EXPECT_TRUE(service().hasValidOwnerSession()) << "kept, but not used";
}

TEST_F(OwnerSessionTest, SuccessfulOwnerCallsSlideTheExpiry)
{
    // The expiry starts at applied + 60 s, with the clock moved 30 s past the apply.
    runTask(service().applyVpnProfileContext(primaryContext("owner-1", 60)));
    const QDateTime applied = clock.now().addSecs(60);
    clock.advance(std::chrono::seconds(30));

    struct Case {
        QByteArray name;
        QByteArray value;
        int status;
        std::optional<qint64> slidTo;
    };
    // The header name matches in any letter case, and the value is trimmed. Zero, non-numeric,
    // negative or empty values do not slide, and neither does a 403. A 200 with 3600 slides to now
    // + 3600. The 204 with " 120 " then slides to now + 120, so a slide can also shorten the
    // expiry.
    const std::vector<Case> cases{
        {"x-owner-session-expires-in", "0", 200, std::nullopt},
        {"X-Owner-Session-Expires-In", " 0 ", 200, std::nullopt},
        {"X-Owner-Session-Expires-In", "abc", 200, std::nullopt},
        {"X-Owner-Session-Expires-In", "-60", 200, std::nullopt},
        {"X-Owner-Session-Expires-In", "", 204, std::nullopt},
        {"X-Owner-Session-Expires-In", "3600", 403, std::nullopt},
        {"X-OWNER-SESSION-EXPIRES-IN", "3600", 200, 3600},
        {"x-owner-session-expires-in", " 120 ", 204, 120},
    };
    // Carried across cases and changed only by cases that slide, so a case that does not slide
    // must leave the previous expiry.
    QDateTime expected = applied;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + "=" + c.value.toStdString());
        // A 204 answer carries no body.
        auto answer = c.status == 204 ? StandInAnswer::empty(204)
                                      : StandInAnswer::json(c.status, test::successEnvelope());
        standIn.route("GET", "/api/v1/promotions", answer.withHeader(c.name, c.value));
        runTask(guardedGet("/promotions"));
        if (c.slidTo)
            expected = clock.now().addSecs(*c.slidTo);
        EXPECT_EQ(service().ownerSession().expiresAt(), expected);
        EXPECT_EQ(utcText(stored("owner_session_expires_at")), expected);
    }
    EXPECT_EQ(stored("owner_session_token"), "owner-1") << "sliding leaves the token";

    // With an account token the owner session is not the bearer and does not slide.
    signInAccount();
    // The account token is now the bearer, so the 9999 header must leave the expiry unchanged.
    standIn.route("GET", "/api/v1/promotions",
                  StandInAnswer::json(200, test::successEnvelope())
                      .withHeader("X-Owner-Session-Expires-In", "9999"));
    runTask(guardedGet("/promotions"));
    EXPECT_EQ(service().ownerSession().expiresAt(), expected);
}

TEST_F(OwnerSessionTest, WithoutABearerNothingIsSent)
{
    // With neither token the guard makes up a local 401 JSON answer and contacts no server.
    const HttpResponse response = runTask(guardedGet("/promotions"));
    EXPECT_EQ(response.statusCode, 401);
    EXPECT_EQ(response.header("content-type"), "application/json");
    EXPECT_EQ(json::parse(response.body.toStdString()),
              (json{{"success", false},
                    {"error_code", "UNAUTHENTICATED"},
                    {"message", "Account sign-in required"}}));
    EXPECT_TRUE(standIn.requests().isEmpty());
}

TEST_F(OwnerSessionTest, ARejectedOwnerSessionIsRenewedOnceAndTheRequestRepeatedOnce)
{
    runTask(service().applyVpnProfileContext(primaryContext("owner-1")));
    accounts.acceptOwnerSessionToken("owner-2");
    renewWith(primaryContext("owner-2", 900));

    // resendVerification goes through the owner bearer here, since no account is signed in.
    const auto result = runTask(service().resendVerification());

    EXPECT_EQ(result, AccountAuthResult::plainSuccess());
    EXPECT_EQ(renewals, 1);
    QStringList bearers;
    for (const auto& request : standIn.requestsTo("POST", "/api/v1/auth/resend-verification"))
        bearers << request.header("Authorization").value_or("<none>");
    EXPECT_EQ(bearers, QStringList({"Bearer owner-1", "Bearer owner-2"}));
    EXPECT_EQ(service().billingBearerToken(), "owner-2");
}

TEST_F(OwnerSessionTest, TheRepeatedAnswerIsFinalAndSlidesOnSuccess)
{
    runTask(service().applyVpnProfileContext(primaryContext("owner-1")));
    renewWith(primaryContext("owner-2", 900));
    const auto unauthenticated =
        StandInAnswer::json(401, test::errorEnvelope("UNAUTHENTICATED", "No"));

    // Both tries get 401: the second answer is returned as final, with no second renewal.
    standIn.route("GET", "/api/v1/promotions", unauthenticated);
    EXPECT_EQ(runTask(guardedGet("/promotions")).statusCode, 401);
    EXPECT_EQ(bearersSentTo("/promotions"), QStringList({"Bearer owner-1", "Bearer owner-2"}));
    EXPECT_EQ(renewals, 1) << "one renewal per request";

    // Replaces the renewal hooks. The scripted route answers 401 first and then 200, and the slide
    // applies to the renewed session: now + 7200 s.
    renewWith(primaryContext("owner-3", 900));
    standIn.script("GET", "/api/v1/other",
                   {unauthenticated, StandInAnswer::json(200, test::successEnvelope())
                                         .withHeader("X-Owner-Session-Expires-In", "7200")});
    EXPECT_EQ(runTask(guardedGet("/other")).statusCode, 200);
    EXPECT_EQ(service().ownerSession().expiresAt(), clock.now().addSecs(7200));
}

TEST_F(OwnerSessionTest, OnlyAnUnauthenticatedOwnerBearerStartsARenewal)
{
    runTask(service().applyVpnProfileContext(primaryContext("owner-1")));
    renewWith(primaryContext("owner-2"));
    struct Case {
        const char* name;
        StandInAnswer answer;
        int requests;
    };
    // Requests 2 means a renewal and a repeat, 1 means the answer was returned as is. An "error"
    // field is used only when error_code is absent or null, and it matches in any letter case
    // after trimming. Other codes, 403 and non-JSON bodies do not renew.
    const std::vector<Case> cases{
        {"error without error_code", StandInAnswer::json(401, {{"error", " unauthenticated "}}), 2},
        {"another code", StandInAnswer::json(401, test::errorEnvelope("token_expired", "x")), 1},
        {"the code as error beside a null error_code",
         StandInAnswer::json(401, {{"error_code", nullptr}, {"error", "UNAUTHENTICATED"}}), 2},
        {"403", StandInAnswer::json(403, test::errorEnvelope("UNAUTHENTICATED", "x")), 1},
        {"HTML", StandInAnswer::text(401, "<html>UNAUTHENTICATED</html>", "text/html"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets to owner-1 because a renewal in the previous case swapped in owner-2.
        runTask(service().applyVpnProfileContext(primaryContext("owner-1")));
        // The case index gives each case its own path, so the recorded requests of one case do not
        // mix with another's.
        const QString path = QStringLiteral("/case%1").arg(&c - cases.data());
        standIn.route("GET", "/api/v1" + path, c.answer);
        runTask(guardedGet(path));
        EXPECT_EQ(bearersSentTo(path).size(), c.requests);
    }
}

// A 401 to the account bearer is returned as is, without renewal or a repeat.
TEST_F(OwnerSessionTest, NoRenewalOnTheAccountBearer)
{
    runTask(service().applyVpnProfileContext(primaryContext("owner-1")));
    signInAccount();
    renewWith(primaryContext("owner-2"));
    standIn.route(
        "POST", "/api/v1/auth/resend-verification",
        StandInAnswer::json(401, test::errorEnvelope("UNAUTHENTICATED", "Unauthenticated.")));

    const auto result = runTask(service().resendVerification());

    EXPECT_EQ(result.errorCode, "UNAUTHENTICATED");
    EXPECT_EQ(renewals, 0);
    EXPECT_EQ(standIn.hits("POST", "/api/v1/auth/resend-verification"), 1);
}

TEST_F(OwnerSessionTest, RenewalNeedsStoredCredentialsAndAcceptedOnes)
{
    runTask(service().applyVpnProfileContext(primaryContext("owner-1")));
    const auto unauthenticated =
        StandInAnswer::json(401, test::errorEnvelope("UNAUTHENTICATED", "No"));
    standIn.route("GET", "/api/v1/promotions", unauthenticated);

    // Without stored credentials the renewal hook is never called, and only the first request is
    // sent.
    storedVpnCredentials = false;
    renewWith(primaryContext("owner-2"));
    runTask(guardedGet("/promotions"));
    EXPECT_EQ(renewals, 0);
    EXPECT_EQ(bearersSentTo("/promotions").size(), 1);

    storedVpnCredentials = true;
    // The renewal runs but is refused, so there is no repeat: one more request, for 2 in all.
    renewWith(std::nullopt, VpnAuthFailureReason::invalidCredentials);
    runTask(guardedGet("/promotions"));
    EXPECT_EQ(renewals, 1);
    EXPECT_EQ(bearersSentTo("/promotions").size(), 2) << "refused credentials bring no repeat";

    // Nothing plugged in: no renewal at all.
    service().hooks().authenticateWithStoredCredentials = nullptr;
    // Just the one request, which takes the total from 2 to 3.
    runTask(guardedGet("/promotions"));
    EXPECT_EQ(bearersSentTo("/promotions").size(), 3);
}

TEST_F(OwnerSessionTest, ARenewalWithoutANewSessionRepeatsWithTheSameToken)
{
    // The renewal succeeds but brings no context, so the repeat uses the same token.
    runTask(service().applyVpnProfileContext(primaryContext("owner-1", 600)));
    renewWith(std::nullopt);
    standIn.route("GET", "/api/v1/promotions",
                  StandInAnswer::json(401, test::errorEnvelope("UNAUTHENTICATED", "No")));
    runTask(guardedGet("/promotions"));
    EXPECT_EQ(renewals, 1);
    EXPECT_EQ(bearersSentTo("/promotions"), QStringList({"Bearer owner-1", "Bearer owner-1"}));
}

TEST(AccountOwnerApiGuardTest, ReadsTheSlideHeaderInAnyLetterCase)
{
    using Headers = std::map<QString, QString>;
    // The name matches in any letter case, but a shorter prefix of it does not.
    EXPECT_EQ(AccountOwnerApiGuard::headerIgnoreCase(Headers{{"X-Owner-Session-EXPIRES-in", "5"}}),
              "5");
    EXPECT_EQ(AccountOwnerApiGuard::headerIgnoreCase(Headers{{"x-owner-session", "5"}}),
              std::nullopt);
    EXPECT_EQ(AccountOwnerApiGuard::parseOwnerSessionExpiresInHeader(
                  Headers{{"x-owner-session-expires-in", " 42 "}}),
              42);
    // Outer spaces are trimmed, while a space inside the digits makes the value unreadable.
    EXPECT_EQ(AccountOwnerApiGuard::parseOwnerSessionExpiresInHeader(
                  Headers{{"x-owner-session-expires-in", "4 2"}}),
              std::nullopt);
    // Empty bodies and non-object JSON are not unauthenticated.
    EXPECT_FALSE(AccountOwnerApiGuard::isUnauthenticatedResponseBody(""));
    EXPECT_FALSE(AccountOwnerApiGuard::isUnauthenticatedResponseBody("[\"UNAUTHENTICATED\"]"));
    // An empty error_code, unlike a null one, blocks the fallback to "error".
    EXPECT_FALSE(AccountOwnerApiGuard::isUnauthenticatedResponseBody(
        R"({"error_code": "", "error": "UNAUTHENTICATED"})"));
    EXPECT_TRUE(AccountOwnerApiGuard::isUnauthenticatedResponseBody(
        R"({"error_code": "Unauthenticated"})"));
    // Deep nesting makes the body count as not unauthenticated, even with the code present.
    EXPECT_FALSE(AccountOwnerApiGuard::isUnauthenticatedResponseBody(
        R"({"error_code":"UNAUTHENTICATED","data":)" + test::deeplyNestedJson() + "}"));
}

} // namespace
} // namespace velmo
