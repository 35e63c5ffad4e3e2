/*
 * Tests the sign-in, registration and password clients against an ApiStandIn whose answers come
 * from an AccountServiceStandIn holding Ann's account. The fixture points ServiceEndpoints at the
 * ApiStandIn and builds each client over its own HttpClient. The two session clients share a
 * SecureCredentialStore kept in a temporary folder, and a hint callback that writes to steps and
 * hints. Each test lets the account service answer or routes a fixed answer to one path, awaits
 * the client call through runTask, and then checks the recorded request (path, headers, JSON body
 * or query) and the parsed result. The steps log shows the order of the persist and hint
 * callbacks, and an empty log proves nothing was stored.
 */
#include "core/http/service_endpoints.h"
#include "core/http/velmo_api_headers.h"
#include "core/services/account/account_password_client.h"
#include "core/services/account/account_registration_client.h"
#include "core/services/account/account_sign_in_client.h"
#include "core/error_handling/user_facing_errors.h"
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_lookup.h"
#include "platform/encrypted_file_secure_store.h"
#include "support/account_service_stand_in.h"
#include "support/api_stand_in.h"
#include "support/deep_json.h"
#include "support/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmo {
namespace {

using nlohmann::json;
using test::AccountServiceStandIn;
using test::ApiStandIn;
using test::RecordedRequest;
using test::runTask;
using test::StandInAnswer;

// Gives a non-JSON body with whatever status the case needs, so HTML on 200 and HTML on 5xx can
// each be checked to end in the same failure as a dropped connection.
StandInAnswer htmlPage(int status)
{
    return StandInAnswer::text(status, "<!DOCTYPE html><html><body>Bad gateway</body></html>",
                               "text/html");
}

// The clients over the stand-in, with a session callback and a profile hint that record.
class AccountClientsTest : public ::testing::Test {
protected:
    // Members start in declaration order, so folder exists before the store reads its path and
    // standIn exists before accounts wraps it. Ann's fields set here are the ones the tests later
    // read back: id 7, VPN name "ann-vpn", the manage capability and the Google token.
    AccountClientsTest()
        : accounts(standIn), store(std::make_shared<EncryptedFileSecureStore>(folder.path())),
          signIn(std::make_shared<HttpClient>(), store, recordHint()),
          registration(std::make_shared<HttpClient>(), store, recordHint()),
          password(std::make_shared<HttpClient>())
    {
        // The base ends in extra slashes, yet every test expects the single-slash api() path, so
        // the clients must join base and path without doubling the separator.
        ServiceEndpoints::setApiBaseOverride(standIn.apiBase() + "//");
        AccountServiceStandIn::Account ann;
        ann.id = 7;
        ann.email = "ann@example.com";
        ann.name = "Ann";
        // Leading, inner and trailing spaces let the login test show that passwords go out exactly
        // as typed, unlike emails, which are trimmed.
        ann.password = " pass word ";
        ann.vpnUsername = "ann-vpn";
        ann.manageVpnProfiles = true;
        ann.googleIdToken = "google-ann";
        accounts.addAccount(ann);
    }
    ~AccountClientsTest() override { ServiceEndpoints::setApiBaseOverride(std::nullopt); }

    SyncProfileHint recordHint()
    {
        return [this](VpnProfileInfo vpn, std::optional<QString> email) -> QCoro::Task<void> {
            steps << QStringLiteral("hint:") + email.value_or("<none>");
            hints.push_back(std::move(vpn));
            co_return;
        };
    }

    // Logs token, user id and source in one entry, so a test can check what was stored and which
    // entry point stored it. With failPersist set it throws SecureStoreError after logging, which
    // the clients must turn into storageFailure.
    PersistSession persist()
    {
        return [this](QString token, AccountUser user, QString source) -> QCoro::Task<void> {
            steps << QStringLiteral("persist:%1:%2:%3").arg(token).arg(user.id).arg(source);
            if (failPersist)
                throw SecureStoreError("secure store unavailable");
            co_return;
        };
    }

    QString api(const QString& path) const { return QStringLiteral("/api/v1") + path; }
    // EXPECT rather than ASSERT lets the test go on. When nothing was sent, value(0) gives a
    // default RecordedRequest, so the checks that follow fail instead of crashing.
    RecordedRequest onlyRequest() const
    {
        EXPECT_EQ(standIn.requests().size(), 1);
        return standIn.requests().value(0);
    }

    QTemporaryDir folder;
    ApiStandIn standIn;
    AccountServiceStandIn accounts;
    SecureCredentialStore store;
    AccountSignInClient signIn;
    AccountRegistrationClient registration;
    AccountPasswordClient password;
    QStringList steps;
    std::vector<VpnProfileInfo> hints;
    bool failPersist = false;
};

// The padded email arrives trimmed, while the password keeps its spaces. The device name is fixed
// by the client.
TEST_F(AccountClientsTest, LoginSendsTheFormAndStoresTheSessionBeforeItSucceeds)
{
    const auto result =
        runTask(signIn.loginDashboard("  ann@example.com ", " pass word ", persist()));

    const auto request = onlyRequest();
    EXPECT_EQ(request.path, api("/auth/login"));
    EXPECT_EQ(request.clientHeaders(), VelmoApiHeaders::jsonWithBody().entries());
    EXPECT_EQ(request.json(), (json{{"email", "ann@example.com"},
                                    {"password", " pass word "},
                                    {"device_name", "velmo-mobile"}}));

    ASSERT_TRUE(result.success);
    // The token the account service issued is the one it now holds as live, so the result must
    // carry that token, not one made up on the client side.
    const QString token = accounts.liveTokens().value(0);
    EXPECT_EQ(result.token, token);
    EXPECT_EQ(result.user->id, 7);
    EXPECT_EQ(result.user->email, "ann@example.com");
    EXPECT_EQ(result.vpn->resolvedUsername(), "ann-vpn");
    EXPECT_EQ(result.nextSteps, QStringList({"verify_email"}));
    EXPECT_EQ(result.identityKind, SessionIdentityKind::accountOwner);
    EXPECT_TRUE(result.capabilities.manageVpnProfiles);
    EXPECT_FALSE(result.isNewUser);
    EXPECT_FALSE(result.errorCode);
    // Persist comes first and the hint second; the hint's VPN info must equal the result's, so one
    // parsed value feeds both.
    EXPECT_EQ(steps,
              QStringList({"persist:" + token + ":7:login_dashboard", "hint:ann@example.com"}));
    EXPECT_EQ(hints.at(0), *result.vpn);
}

// Answers that the service gave as failures: the result carries what the body says and
// nothing is stored.
TEST_F(AccountClientsTest, LoginSucceedsOnlyOn200WithSuccessTrue)
{
    // One valid session body for Ann with token "tok" is reused, so each case differs from a
    // success in one respect only: the status, the type of success, or the error envelope.
    const json session = AccountServiceStandIn::sessionData(accounts.accounts().at(0), "tok");
    struct Case {
        const char* name;
        StandInAnswer answer;
        QString message;
        std::optional<QString> code;
        std::optional<ValidationErrors> fields;
    };
    const std::vector<Case> cases{
        {"201 is not a sign-in", StandInAnswer::json(201, test::successEnvelope(session)),
         "Request failed", std::nullopt, std::nullopt},
        {"200 without success true",
         StandInAnswer::json(200, {{"success", "true"}, {"data", session}}), "Request failed",
         std::nullopt, std::nullopt},
        {"200 with success false",
         StandInAnswer::json(200, test::errorEnvelope("account_locked", "Locked")), "Locked",
         "account_locked", std::nullopt},
        {"wrong password",
         StandInAnswer::json(401, test::errorEnvelope("invalid_credentials", "No")), "No",
         "invalid_credentials", std::nullopt},
        {"field errors",
         StandInAnswer::json(422, {{"success", false},
                                   {"message", "The given data was invalid."},
                                   {"error", "validation_failed"},
                                   {"errors", {{"email", json::array({"Required."})}}}}),
         "The given data was invalid.", "validation_failed",
         ValidationErrors{{"email", {"Required."}}}},
        {"a JSON list", StandInAnswer::json(500, json::array({1})), "Request failed", std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standIn.route("POST", api("/auth/login"), c.answer);
        const auto result = runTask(signIn.loginDashboard("ann@example.com", "x", persist()));
        // "Request failed" is what the result says when the body brings no message. Otherwise the
        // body's message, error code and field errors pass through unchanged.
        AccountAuthResult expected = AccountAuthResult::failure(c.message, c.code);
        expected.validationErrors = c.fields;
        // Every case must fail before persist is called; the empty steps check after the loop
        // covers all of them at once.
        EXPECT_EQ(result, expected);
    }
    EXPECT_TRUE(steps.isEmpty());
}

// Transport failures, bodies that are no JSON, and success answers that cannot be read all
// give the connection failure, and nothing is stored.
TEST_F(AccountClientsTest, LoginTurnsEveryUnreadableAnswerIntoTheConnectionFailure)
{
    // Each copy of the session breaks one field's type or removes it: user missing, id as a
    // string, identity_kind as a number, capabilities as an array. Any of these must make the
    // whole answer unreadable rather than half parsed.
    json noUser = AccountServiceStandIn::sessionData(accounts.accounts().at(0), "tok");
    noUser.erase("user");
    json textId = AccountServiceStandIn::sessionData(accounts.accounts().at(0), "tok");
    textId["user"]["id"] = "7";
    json numericKind = AccountServiceStandIn::sessionData(accounts.accounts().at(0), "tok");
    numericKind["identity_kind"] = 1;
    json listCapabilities = AccountServiceStandIn::sessionData(accounts.accounts().at(0), "tok");
    listCapabilities["capabilities"] = json::array();
    json deepSteps = AccountServiceStandIn::sessionData(accounts.accounts().at(0), "tok");
    deepSteps["next_steps"] = "@";
    // The "@" marker is replaced in the dumped text, so next_steps holds the deeply nested JSON in
    // the final body, and parsing that depth must fail into the connection failure without
    // crashing.
    const QByteArray deepBody = QByteArray::fromStdString(test::successEnvelope(deepSteps).dump())
                                    .replace("\"@\"", test::deeplyNestedJson());
    const std::vector<std::pair<const char*, StandInAnswer>> answers{
        {"dropped connection", StandInAnswer::drop()},
        {"HTML error page", htmlPage(502)},
        {"HTML on 200", htmlPage(200)},
        {"empty 200", StandInAnswer::empty(200)},
        {"truncated JSON", StandInAnswer::text(200, "{\"success\": true, \"data\": {")},
        {"no user", StandInAnswer::json(200, test::successEnvelope(noUser))},
        {"id as text", StandInAnswer::json(200, test::successEnvelope(textId))},
        {"identity kind as number", StandInAnswer::json(200, test::successEnvelope(numericKind))},
        {"capabilities as list", StandInAnswer::json(200, test::successEnvelope(listCapabilities))},
        {"data as list", StandInAnswer::json(200, test::successEnvelope(json::array()))},
        {"no data", StandInAnswer::json(200, {{"success", true}})},
        {"next steps nested 100,000 deep", StandInAnswer::text(200, deepBody, "application/json")},
    };
    // Every answer routed here, from a dropped connection to a 200 with valid JSON of the wrong
    // shape, must give the same connectionFailure value.
    for (const auto& [name, answer] : answers) {
        SCOPED_TRACE(name);
        standIn.route("POST", api("/auth/login"), answer);
        EXPECT_EQ(runTask(signIn.loginDashboard("ann@example.com", "x", persist())),
                  AccountAuthResult::connectionFailure());
    }
    EXPECT_TRUE(steps.isEmpty());
}

// The dashboard login, Google sign-in and registration all catch the store error and report
// storageFailure. An empty hints list shows that the hint step after persist never ran.
TEST_F(AccountClientsTest, AFailureWhileStoringIsTheStorageFailure)
{
    failPersist = true;
    EXPECT_EQ(runTask(signIn.loginDashboard("ann@example.com", " pass word ", persist())),
              AccountAuthResult::storageFailure());
    EXPECT_EQ(runTask(signIn.signInWithSocial("google-ann", persist())),
              AccountAuthResult::storageFailure());
    EXPECT_EQ(runTask(registration.registerAccount("bo@example.com", "Bo", "long enough",
                                                   "long enough", persist(), "bo-vpn")),
              RegisterResult::storageFailure());
    EXPECT_TRUE(hints.empty()) << "nothing after the failed store runs";
}

// The user-name argument is trimmed before sending: "  newbie " goes out as "newbie". An all-blank
// one ("   ") leaves vpn_username out of the body entirely.
TEST_F(AccountClientsTest, GoogleSignInSendsTheTokenAndTheTrimmedUserName)
{
    accounts.addNewGoogleIdentity("google-new", "new@example.com");
    const auto created = runTask(signIn.signInWithSocial("google-new", persist(), "  newbie "));
    const auto again = runTask(signIn.signInWithSocial("google-ann", persist(), "   "));

    const auto requests = standIn.requestsTo("POST", api("/auth/social/google"));
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.at(0).clientHeaders(), VelmoApiHeaders::jsonWithBody().entries());
    EXPECT_EQ(requests.at(0).json(), (json{{"id_token", "google-new"},
                                           {"device_name", "velmo-mobile"},
                                           {"platform", "linux"},
                                           {"vpn_username", "newbie"}}));
    EXPECT_FALSE(requests.at(1).json().contains("vpn_username"));

    ASSERT_TRUE(created.success);
    EXPECT_TRUE(created.isNewUser);
    EXPECT_EQ(created.resolvedVpnUsername, "newbie");
    ASSERT_TRUE(again.success);
    EXPECT_FALSE(again.isNewUser);
    EXPECT_EQ(again.resolvedVpnUsername, "ann-vpn");
    EXPECT_EQ(again.user->id, 7);
    EXPECT_TRUE(again.capabilities.manageVpnProfiles);
    // The source passed to persist marks the entry point: "account_auth" here, "login_dashboard"
    // for the form login.
    EXPECT_TRUE(steps.at(0).endsWith(":account_auth"));
    EXPECT_EQ(steps.at(1), "hint:new@example.com");
}

// A 201 status makes the user new even when the body says is_new_user false. The data object with
// a top-level id and email is read as the user itself.
TEST_F(AccountClientsTest, GoogleSignInReadsNewUserFromTheStatusFirst)
{
    json data{{"token", "t"}, {"id", 3}, {"email", "flat@example.com"}, {"is_new_user", false}};
    standIn.route("POST", api("/auth/social/google"),
                  StandInAnswer::json(201, test::successEnvelope(data)));
    const auto created = runTask(signIn.signInWithSocial("x", persist()));
    ASSERT_TRUE(created.success);
    EXPECT_TRUE(created.isNewUser);
    EXPECT_EQ(created.user->id, 3) << "the data object itself is the user";
    // With no vpn object and no requested name there is nothing to resolve, so the name stays
    // empty.
    EXPECT_EQ(created.resolvedVpnUsername, std::nullopt);

    // On 200 the body's flag decides. An empty vpn username resolves to "" rather than to nothing.
    data["is_new_user"] = true;
    data["vpn"] = {{"username", ""}};
    standIn.route("POST", api("/auth/social/google"),
                  StandInAnswer::json(200, test::successEnvelope(data)));
    const auto flagged = runTask(signIn.signInWithSocial("x", persist()));
    EXPECT_TRUE(flagged.isNewUser);
    EXPECT_EQ(flagged.resolvedVpnUsername, "") << "the plain user name when nothing resolves";
}

// A new Google identity without a chosen name makes the service answer 422 vpn_username_required.
// The status, code, message and suggestions must all be carried on the failed result.
TEST_F(AccountClientsTest, GoogleSignInFailuresCarryTheStatusAndSuggestions)
{
    accounts.addNewGoogleIdentity("google-new", "new@example.com");
    const auto needsName = runTask(signIn.signInWithSocial("google-new", persist()));
    EXPECT_FALSE(needsName.success);
    EXPECT_EQ(needsName.httpStatus, 422);
    EXPECT_EQ(needsName.errorCode, "vpn_username_required");
    EXPECT_EQ(needsName.message, "Choose a VPN username.");
    EXPECT_EQ(needsName.usernameSuggestions, QStringList({"new1", "new_vpn"}));

    const auto unknown = runTask(signIn.signInWithSocial("forged", persist()));
    EXPECT_EQ(unknown.httpStatus, 401);
    EXPECT_EQ(unknown.errorCode, "invalid_id_token");

    // An empty 201 and a success envelope whose data is a string both count as unreadable, just
    // like the transport and HTML cases.
    for (const auto& answer : {StandInAnswer::drop(), htmlPage(503), StandInAnswer::empty(201),
                               StandInAnswer::json(200, test::successEnvelope("text"))}) {
        standIn.route("POST", api("/auth/social/google"), answer);
        EXPECT_EQ(runTask(signIn.signInWithSocial("google-ann", persist())),
                  AccountAuthResult::connectionFailure());
    }
    EXPECT_TRUE(steps.isEmpty());
}

// A VPN password saved before sign-in is gone after a successful Google sign-in.
TEST_F(AccountClientsTest, GoogleSignInDropsTheStoredVpnPassword)
{
    runTask(store.saveVpnPassword("old secret"));
    ASSERT_TRUE(runTask(signIn.signInWithSocial("google-ann", persist())).success);
    EXPECT_EQ(runTask(store.getVpnPassword()), std::nullopt);
}

// Name, email and VPN name are trimmed; the password and its confirmation are sent as typed. The
// stored VPN password is cleared here too, as with Google sign-in.
TEST_F(AccountClientsTest, RegisterSendsTrimmedFieldsAndThePasswordsAsTyped)
{
    runTask(store.saveVpnPassword("old secret"));
    const auto result = runTask(registration.registerAccount(
        " bo@example.com ", " Bo ", " long enough ", " long enough ", persist(), " bo-vpn "));

    const auto request = onlyRequest();
    EXPECT_EQ(request.path, api("/auth/register"));
    EXPECT_EQ(request.clientHeaders(), VelmoApiHeaders::jsonWithBody().entries());
    EXPECT_EQ(request.json(), (json{{"name", "Bo"},
                                    {"email", "bo@example.com"},
                                    {"vpn_username", "bo-vpn"},
                                    {"password", " long enough "},
                                    {"password_confirmation", " long enough "},
                                    {"device_name", "velmo-mobile"},
                                    {"platform", "linux"}}));
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.resolvedVpnUsername, "bo-vpn");
    EXPECT_EQ(result.nextSteps, QStringList({"verify_email"}));
    EXPECT_TRUE(result.vpn);
    EXPECT_TRUE(steps.at(0).endsWith(":register"));
    EXPECT_EQ(steps.at(1), "hint:bo@example.com");
    EXPECT_EQ(runTask(store.getVpnPassword()), std::nullopt);
}

// Without a vpn object in the answer, the resolved name is the requested one trimmed (" asked "
// becomes "asked"). Once the answer names one ("given"), that name wins over the request.
TEST_F(AccountClientsTest, RegisterResolvesTheUserNameFromTheAnswerElseTheRequest)
{
    json data{{"token", "t"}, {"user", {{"id", 8}, {"email", "bo@example.com"}}}};
    standIn.route("POST", api("/auth/register"),
                  StandInAnswer::json(201, test::successEnvelope(data)));
    EXPECT_EQ(runTask(registration.registerAccount("bo@example.com", "Bo", "p", "p", persist(),
                                                   " asked "))
                  .resolvedVpnUsername,
              "asked");
    data["vpn"] = {{"username", "given"}};
    standIn.route("POST", api("/auth/register"),
                  StandInAnswer::json(201, test::successEnvelope(data)));
    EXPECT_EQ(
        runTask(registration.registerAccount("bo@example.com", "Bo", "p", "p", persist(), "asked"))
            .resolvedVpnUsername,
        "given");
}

// Registering Ann's email with a short password and her VPN name brings back three field errors
// and suggestions from the service. A 200 carrying a valid session is still a failure, since only
// 201 creates an account.
TEST_F(AccountClientsTest, RegisterSucceedsOnlyOn201)
{
    const auto taken = runTask(registration.registerAccount("ann@example.com", "Ann", "short",
                                                            "short", persist(), "ann-vpn"));
    EXPECT_FALSE(taken.success);
    EXPECT_EQ(taken.message, "The given data was invalid.");
    EXPECT_EQ(taken.errorCode, "validation_failed");
    ASSERT_TRUE(taken.validationErrors);
    EXPECT_EQ(*taken.validationErrors,
              (ValidationErrors{{"email", {"The email has already been taken."}},
                                {"password", {"The password must be at least 8 characters."}},
                                {"vpn_username", {"This VPN username is already taken."}}}));
    EXPECT_EQ(taken.usernameSuggestions, QStringList({"ann-vpn1", "ann-vpn_vpn"}));

    const json data = AccountServiceStandIn::sessionData(accounts.accounts().at(0), "tok");
    standIn.route("POST", api("/auth/register"),
                  StandInAnswer::json(200, test::successEnvelope(data)));
    const auto ok200 = runTask(registration.registerAccount("x@example.com", "X", "long enough",
                                                            "long enough", persist(), "x"));
    EXPECT_FALSE(ok200.success);
    EXPECT_EQ(ok200.message, "Request failed");
    EXPECT_TRUE(steps.isEmpty());
}

// A 422 whose errors hold deeply nested JSON is as unreadable as a dropped connection.
// Registration's connection failure has its own message and no error code.
TEST_F(AccountClientsTest, RegisterReportsUnreadableAnswersAsAConnectionProblem)
{
    json noUserObject{{"token", "t"}, {"user", "ann"}};
    const auto deepErrors = StandInAnswer::text(
        422, R"({"success":false,"errors":{"email":)" + test::deeplyNestedJson() + "}}",
        "application/json");
    for (const auto& answer :
         {StandInAnswer::drop(), htmlPage(502), StandInAnswer::empty(201),
          StandInAnswer::json(201, test::successEnvelope(noUserObject)), deepErrors}) {
        standIn.route("POST", api("/auth/register"), answer);
        const auto result =
            runTask(registration.registerAccount("x@example.com", "X", "p", "p", persist(), "x"));
        EXPECT_EQ(result, RegisterResult::connectionFailure());
        EXPECT_EQ(result.message, "Could not create account. Check your connection.");
        EXPECT_EQ(result.errorCode, std::nullopt);
    }
    EXPECT_TRUE(steps.isEmpty());
}

// The field errors must keep the answer's key order, because UserFacingErrors::registration shows
// the first field's message.
TEST_F(AccountClientsTest, TheFirstFieldErrorOfTheAnswerDecidesTheMessage)
{
    // Not in alphabetical order: a sorted reading would let "email" decide.
    standIn.route("POST", api("/auth/register"),
                  StandInAnswer::text(422,
                                      R"({"success":false,"errors":{
                                          "vpn_username":["This VPN username is already taken."],
                                          "email":["The email has already been taken."]}})",
                                      "application/json"));
    const auto result = runTask(registration.registerAccount(
        "ann@example.com", "Ann", "long enough", "long enough", persist(), "ann-vpn"));
    ASSERT_TRUE(result.validationErrors);
    EXPECT_EQ(result.validationErrors->front().first, "vpn_username");

    const auto l10n = lookupAppLocalizations(u"en");
    EXPECT_EQ(UserFacingErrors::registration(*l10n, result.errorCode, result.message,
                                             *result.validationErrors),
              "This VPN username is already taken.");
}

// A blank name is answered locally with the same value as a null data answer, and the service
// never sees it.
TEST_F(AccountClientsTest, UserNameCheck)
{
    EXPECT_EQ(runTask(registration.checkVpnUsername("   ")),
              (VpnUsernameCheckResult{true, false, {}, {}}));
    EXPECT_TRUE(standIn.requests().isEmpty()) << "a blank name is not sent";

    // Only the ends are trimmed: the inner space survives into the decoded query value. A GET uses
    // the JSON header set without a body.
    EXPECT_EQ(runTask(registration.checkVpnUsername(" fresh name ")),
              (VpnUsernameCheckResult{true, true, {}, {}}));
    const auto request = onlyRequest();
    EXPECT_EQ(request.path, api("/auth/vpn-username/check"));
    EXPECT_EQ(request.query.queryItemValue("vpn_username", QUrl::FullyDecoded), "fresh name");
    EXPECT_EQ(request.clientHeaders(), VelmoApiHeaders::json().entries());

    EXPECT_EQ(
        runTask(registration.checkVpnUsername("ann-vpn")),
        (VpnUsernameCheckResult{
            true, false, {"This VPN username is already taken."}, {"ann-vpn1", "ann-vpn_vpn"}}));

    standIn.route("GET", api("/auth/vpn-username/check"),
                  StandInAnswer::json(200, {{"success", true}, {"data", nullptr}}));
    EXPECT_EQ(runTask(registration.checkVpnUsername("x")),
              (VpnUsernameCheckResult{true, false, {}, {}}));

    // A dropped connection, HTML, a 429 error and an "available" given as a string all collapse to
    // a default-constructed result, which differs from the blank-name answer.
    for (const auto& answer :
         {StandInAnswer::drop(), htmlPage(200),
          StandInAnswer::json(429, test::errorEnvelope("x", "y")),
          StandInAnswer::json(200, test::successEnvelope({{"available", "yes"}}))}) {
        standIn.route("GET", api("/auth/vpn-username/check"), answer);
        EXPECT_EQ(runTask(registration.checkVpnUsername("x")), VpnUsernameCheckResult());
    }
}

// The email is trimmed before sending. A 204 with no body counts as success, just as the service's
// normal answer does.
TEST_F(AccountClientsTest, ForgotPassword)
{
    EXPECT_EQ(runTask(password.forgotPassword(" ann@example.com ")),
              AccountAuthResult::plainSuccess());
    EXPECT_EQ(onlyRequest().json(), (json{{"email", "ann@example.com"}}));
    EXPECT_EQ(onlyRequest().clientHeaders(), VelmoApiHeaders::jsonWithBody().entries());

    standIn.route("POST", api("/auth/forgot-password"), StandInAnswer::empty(204));
    EXPECT_EQ(runTask(password.forgotPassword("a@b.example")), AccountAuthResult::plainSuccess());
    // An error envelope passes its message and code through. Only a transport failure or a
    // non-JSON body gives the connection failure.
    standIn.route("POST", api("/auth/forgot-password"),
                  StandInAnswer::json(429, test::errorEnvelope("too_many_attempts", "Slow down")));
    EXPECT_EQ(runTask(password.forgotPassword("a@b.example")),
              AccountAuthResult::failure("Slow down", "too_many_attempts"));
    for (const auto& answer : {StandInAnswer::drop(), htmlPage(500)}) {
        standIn.route("POST", api("/auth/forgot-password"), answer);
        EXPECT_EQ(runTask(password.forgotPassword("a@b.example")),
                  AccountAuthResult::connectionFailure());
    }
}

// A real login gives the token. Clearing steps afterwards leaves room for the single hint fetchMe
// itself must send.
TEST_F(AccountClientsTest, FetchMeSendsTheCallersHeadersOverTheJsonSet)
{
    const QString token =
        runTask(signIn.loginDashboard("ann@example.com", " pass word ", persist()))
            .token.value_or("");
    steps.clear();
    const auto profile = runTask(signIn.fetchMe(VelmoApiHeaders::bearer(token)));

    const auto request = standIn.requestsTo("GET", api("/auth/me")).at(0);
    // The request carries exactly the bearer header entries the caller passed in.
    EXPECT_EQ(request.clientHeaders(), VelmoApiHeaders::bearer(token).entries());
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->user.id, 7);
    EXPECT_TRUE(profile->account.dashboardReady);
    EXPECT_EQ(profile->account.signupSource, "google");
    EXPECT_TRUE(profile->capabilities.manageVpnProfiles);
    EXPECT_EQ(steps, QStringList({"hint:ann@example.com"}));
    EXPECT_EQ(runTask(signIn.fetchMe({})), std::nullopt) << "the service refuses a missing bearer";

    // A 201 status and a user id given as text both give nullopt, the same as a transport or HTML
    // failure.
    for (const auto& answer :
         {StandInAnswer::drop(), htmlPage(200),
          StandInAnswer::json(201, test::successEnvelope({{"id", 1}})),
          StandInAnswer::json(200, test::successEnvelope({{"user", {{"id", "7"}}}}))}) {
        standIn.route("GET", api("/auth/me"), answer);
        EXPECT_EQ(runTask(signIn.fetchMe(VelmoApiHeaders::bearer(token))), std::nullopt);
    }
}

} // namespace
} // namespace velmo
