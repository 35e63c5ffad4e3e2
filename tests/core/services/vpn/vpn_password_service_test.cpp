/*
 * Exercises both VPN password paths against the standIn API object. VpnPasswordService changes or
 * resets the primary profile's password using the signed-in account's bearer token.
 * VpnCredentialsApiService changes or recovers a shared profile's password by user name, without a
 * bearer. signIn() logs in, registers the token with the tunnel fixture and applies the owner
 * context, and passwords() then builds the service with a callback that records each tunnel
 * invalidation. VpnPasswordResponseParser is tested on its own for how it reads failure bodies and
 * success flags.
 */
#include "core/services/account/account_fixture.h"
#include "core/services/vpn/vpn_credentials_api_service.h"
#include "core/services/vpn/vpn_password_response_parser.h"
#include "core/services/vpn/vpn_password_service.h"
#include "support/capture.h"
#include "support/tunnel_service_stand_in.h"

namespace velmo {
namespace {

using nlohmann::json;
using test::runTask;
using test::StandInAnswer;
using test::TunnelServiceStandIn;

const QString kOldPassword = QStringLiteral("old-Pa55word");
const QString kNewPassword = QStringLiteral("new-Pa55word");

// The owner's primary profile on the stand-in, an account signed in, and the tunnel side's
// invalidation recorded.
class VpnPasswordServiceTest : public test::AccountServiceFixture {
protected:
    // The tunnel fixture serves on the fixture's standIn. Profile 70 belongs to account 7, the
    // account signIn() logs into, and starts with kOldPassword.
    VpnPasswordServiceTest() : tunnel(standIn)
    {
        addAccount(7, "ann@example.com", true);
        TunnelServiceStandIn::Profile profile;
        profile.id = 70;
        profile.accountId = 7;
        profile.username = QStringLiteral("ann-vpn");
        profile.password = kOldPassword;
        tunnel.addProfile(profile);
    }

    void signIn()
    {
        const auto result =
            runTask(service().loginDashboard("ann@example.com", QStringLiteral("correct horse")));
        ASSERT_TRUE(result.success);
        // The tunnel side is told to accept this token for account 7, the owner of profile 70.
        tunnel.acceptBearer(*result.token, 7);
        runTask(service().applyVpnProfileContext(primaryContext("owner-1", 3600)));
        ASSERT_TRUE(service().hasValidOwnerSession());
    }

    VpnPasswordService& passwords()
    {
        // Built once on first use and then kept, so every call within a test shares one service
        // and one recording callback.
        if (!m_passwords)
            m_passwords = std::make_unique<VpnPasswordService>(
                service(), store, std::make_shared<HttpClient>(),
                [this](std::optional<qint64> profileId, bool remint) -> QCoro::Task<void> {
                    // Each call adds the profile id and remint flag the service passed: a change
                    // passes 70 and true, and a reset passes no id and false.
                    invalidations.emplace_back(profileId, remint);
                    // The owner session must be gone and the password stored by now.
                    ownerSessionAtInvalidation = service().hasValidOwnerSession();
                    co_return;
                });
        return *m_passwords;
    }

    PasswordOperationResult change(const QString& current, const QString& password,
                                   const QString& confirmation)
    {
        // Every change targets profile 70, the profile set up in the constructor.
        return runTask(passwords().changePassword(current, password, confirmation, 70));
    }

    TunnelServiceStandIn tunnel;
    std::vector<std::pair<std::optional<qint64>, bool>> invalidations;
    std::optional<bool> ownerSessionAtInvalidation;

private:
    std::unique_ptr<VpnPasswordService> m_passwords;
};

TEST_F(VpnPasswordServiceTest, WithoutAnAccountTokenNothingIsSent)
{
    // signIn() is never called here, so there is no account token. The service fails with
    // not_authenticated before any request is sent, and nothing is invalidated.
    const auto result = change(kOldPassword, kNewPassword, kNewPassword);

    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.errorCode, "not_authenticated");
    EXPECT_EQ(standIn.hits("POST", "/api/v1/vpn/change-password"), 0);
    EXPECT_TRUE(invalidations.empty());
}

TEST_F(VpnPasswordServiceTest, AChangeRevokesTheOwnerSessionStoresThePasswordAndRenewsTheTunnel)
{
    signIn();
    // The saved hint is what the service stores as vpn_username once the change succeeds.
    runTask(store.saveVpnUsernameHint(QStringLiteral("ann-vpn")));

    const auto result = change(kOldPassword, kNewPassword, kNewPassword);

    ASSERT_TRUE(result.success);
    EXPECT_FALSE(result.errorCode);
    const auto sent = standIn.requestsTo("POST", "/api/v1/vpn/change-password");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].body,
              QByteArray(R"({"current_password":"old-Pa55word","password":)"
                         R"("new-Pa55word","password_confirmation":"new-Pa55word"})"));
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + *service().accountToken());
    EXPECT_EQ(tunnel.passwordOf("ann-vpn"), kNewPassword);
    EXPECT_EQ(stored("vpn_password"), kNewPassword);
    EXPECT_EQ(stored("vpn_username"), "ann-vpn");
    EXPECT_FALSE(service().hasValidOwnerSession());
    // The backend's operation log proves the order: the owner session token is removed before the
    // new password is written.
    const qsizetype revoked = backend->operations.indexOf("remove:owner_session_token");
    ASSERT_GE(revoked, 0);
    EXPECT_LT(revoked, backend->operations.indexOf("write:vpn_password"));
    ASSERT_EQ(invalidations.size(), 1u);
    EXPECT_EQ(invalidations[0], (std::pair<std::optional<qint64>, bool>{70, true}));
    EXPECT_EQ(ownerSessionAtInvalidation, false);
}

TEST_F(VpnPasswordServiceTest, RefusedChangesLeaveEverythingAsItWas)
{
    signIn();
    struct Case {
        const char* name;
        QString current, password, confirmation;
        QString field;
    };
    // The service refuses each case with 422 and one message under the named field, and the result
    // keeps those messages in validationErrors.
    const std::vector<Case> cases = {
        {"wrong current password", "guess", kNewPassword, kNewPassword, "current_password"},
        {"too short", kOldPassword, "short", "short", "password"},
        {"confirmation differs", kOldPassword, kNewPassword, "other-Pa55word", "password"},
    };
    for (const Case& current : cases) {
        SCOPED_TRACE(current.name);
        const auto result = change(current.current, current.password, current.confirmation);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.statusCode, 422);
        EXPECT_EQ(result.errorCode, "request_failed");
        EXPECT_EQ(result.message, "The given data was invalid.");
        ASSERT_TRUE(result.validationErrors);
        ASSERT_TRUE(result.validationErrors->contains(current.field));
        EXPECT_EQ(result.validationErrors->at(current.field).size(), 1);
    }
    // After all three refusals nothing has moved: the tunnel password, the stored password, the
    // owner session and the invalidations are as before.
    EXPECT_EQ(tunnel.passwordOf("ann-vpn"), kOldPassword);
    EXPECT_FALSE(stored("vpn_password"));
    EXPECT_TRUE(service().hasValidOwnerSession());
    EXPECT_TRUE(invalidations.empty());
}

TEST_F(VpnPasswordServiceTest, ALocalFailureAfterTheServiceAcceptedIsReportedOnItsOwn)
{
    signIn();
    // Only the local write of the new password fails; the service has already accepted it.
    backend->failing.insert(QStringLiteral("write:vpn_password"));
    test::LogCapture logs;

    const auto result = change(kOldPassword, kNewPassword, kNewPassword);

    // The result still reports success because the service accepted the change. The storage
    // failure only goes to the log, and the tunnel is still invalidated.
    EXPECT_TRUE(result.success);
    EXPECT_EQ(tunnel.passwordOf("ann-vpn"), kNewPassword);
    EXPECT_TRUE(logs.contains("VPN password accepted by the service, but storing the new password "
                              "failed"));
    EXPECT_EQ(invalidations.size(), 1u);
}

TEST_F(VpnPasswordServiceTest, AResetOffersTheRevealAndDoesNotRemint)
{
    signIn();

    const auto result = runTask(passwords().resetPrimaryPassword());

    EXPECT_TRUE(result.success);
    // errorCode is set even on success, here to credentials_reveal_available taken from the reset
    // answer.
    EXPECT_EQ(result.errorCode, "credentials_reveal_available");
    EXPECT_EQ(result.message, "A new VPN password was generated.");
    EXPECT_EQ(standIn.requestsTo("POST", "/api/v1/vpn/reset-password").at(0).body, "{}");
    EXPECT_FALSE(service().hasValidOwnerSession());
    ASSERT_EQ(invalidations.size(), 1u);
    // A reset names no profile and asks for no remint, and the body it sent was an empty JSON
    // object.
    EXPECT_EQ(invalidations[0], (std::pair<std::optional<qint64>, bool>{std::nullopt, false}));
}

TEST_F(VpnPasswordServiceTest, FailedAnswersAndTransportFailuresBecomeResults)
{
    signIn();
    // An HTML 500 body cannot be read as JSON, so the status alone gives server_error with the
    // fixed message.
    standIn.route("POST", "/api/v1/vpn/change-password",
                  StandInAnswer::text(500, "<html>oops</html>"));
    auto result = change(kOldPassword, kNewPassword, kNewPassword);
    EXPECT_EQ(result.message, "Server error");
    EXPECT_EQ(result.errorCode, "server_error");
    EXPECT_EQ(result.statusCode, 500);

    // A dropped connection becomes connection_failed rather than an exception, and neither of
    // these failures invalidates the tunnel.
    standIn.route("POST", "/api/v1/vpn/reset-password", StandInAnswer::drop());
    result = runTask(passwords().resetPrimaryPassword());
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.errorCode, "connection_failed");
    EXPECT_TRUE(invalidations.empty());
}

TEST(VpnPasswordResponseParserTest, FailuresAreReadByTheirShape)
{
    struct Case {
        const char* name;
        int status;
        const char* body;
        QString message;
        QString errorCode;
        bool validation;
    };
    // A trimmed error_code wins, so " WEAK_PASSWORD " gives WEAK_PASSWORD. When error_code is
    // null, error is used and lowercased. 404, 403 and 401 map to fixed codes even over a body
    // code, and 503 gives server_error with "Server error". The message Bad is replaced by Request
    // failed when errors holds a string instead of an array, and a numeric message is replaced
    // too. A non-JSON body is read by its status alone.
    const std::vector<Case> cases = {
        {"own code", 422, R"({"message":"Nope","error_code":" WEAK_PASSWORD "})", "Nope",
         "WEAK_PASSWORD", false},
        {"error when no error_code", 400, R"({"error":"bad","error_code":null})", "Request failed",
         "bad", false},
        {"sanctum in any case", 400, R"({"error":"Sanctum_Required"})", "Request failed",
         "sanctum_required", false},
        {"404 wins over the body code", 404, R"({"error_code":"X"})", "Request failed", "not_found",
         false},
        {"403", 403, "{}", "Request failed", "sanctum_required", false},
        {"401", 401, "{}", "Request failed", "not_authenticated", false},
        {"503", 503, "{}", "Server error", "server_error", false},
        {"errors not arrays", 422, R"({"message":"Bad","errors":{"password":"short"}})",
         "Request failed", "request_failed", false},
        {"message not text", 422, R"({"message":5})", "Request failed", "request_failed", false},
        {"validation", 422, R"({"message":"Bad","errors":{"password":["a",1]}})", "Bad",
         "request_failed", true},
        {"not JSON", 401, "Unauthorized", "Request failed", "not_authenticated", false},
    };
    for (const Case& current : cases) {
        SCOPED_TRACE(current.name);
        const auto result = VpnPasswordResponseParser::parseFailure(current.body, current.status);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.message, current.message);
        EXPECT_EQ(result.errorCode, current.errorCode);
        EXPECT_EQ(result.statusCode, current.status);
        EXPECT_EQ(result.validationErrors.has_value(), current.validation);
        if (current.validation) {
            // Validation entries are turned into text, so the number 1 becomes "1".
            EXPECT_EQ(result.validationErrors->at("password"), (QStringList{"a", "1"}));
        }
    }
}

TEST(VpnPasswordResponseParserTest, SuccessFlagsPreferTheDataObject)
{
    // A data object is searched on its own, even when empty. A data value that is an array is
    // ignored, and the top-level key counts instead.
    EXPECT_TRUE(VpnPasswordResponseParser::ownerSessionRevoked(
        R"({"data":{"owner_session_revoked":true}})"));
    EXPECT_FALSE(VpnPasswordResponseParser::ownerSessionRevoked(
        R"({"data":{},"owner_session_revoked":true})"));
    EXPECT_TRUE(VpnPasswordResponseParser::ownerSessionRevoked(
        R"({"data":[],"owner_session_revoked":true})"));
    EXPECT_TRUE(VpnPasswordResponseParser::credentialsRevealAvailable(
        R"({"data":{},"credentials_reveal_available":true})"));
    EXPECT_FALSE(VpnPasswordResponseParser::credentialsRevealAvailable(
        R"({"data":{"credentials_reveal_available":false},"credentials_reveal_available":true})"));
    // Text that is not JSON reads as false, and a message that is not text reads as empty.
    EXPECT_FALSE(VpnPasswordResponseParser::ownerSessionRevoked("not json"));
    EXPECT_EQ(VpnPasswordResponseParser::extractMessage(R"({"message":3})"), "");
}

// A shared-credential user with no account.
class VpnCredentialsApiServiceTest : public ::testing::Test {
protected:
    // The API base override sends this fixture's requests to standIn, and the destructor resets
    // it. The profile belongs to no account and is not primary.
    VpnCredentialsApiServiceTest() : tunnel(standIn)
    {
        ServiceEndpoints::setApiBaseOverride(standIn.apiBase());
        TunnelServiceStandIn::Profile profile;
        profile.id = 71;
        profile.username = QStringLiteral("shared-vpn");
        profile.password = kOldPassword;
        profile.isPrimary = false;
        profile.identityKind = QStringLiteral("shared_profile");
        tunnel.addProfile(profile);
    }
    ~VpnCredentialsApiServiceTest() override { ServiceEndpoints::setApiBaseOverride(std::nullopt); }

    test::ApiStandIn standIn;
    TunnelServiceStandIn tunnel;
    VpnCredentialsApiService credentials{std::make_shared<HttpClient>()};
};

TEST_F(VpnCredentialsApiServiceTest, AChangeTrimsTheUserNameOnlyAndSendsNoBearer)
{
    // Leading and trailing spaces are kept in the passwords but trimmed from the user name in the
    // request body.
    const QString spaced = QStringLiteral(" new-Pa55word ");
    const auto result = runTask(
        credentials.changePassword(kOldPassword, spaced, spaced, QStringLiteral("  shared-vpn ")));

    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.message, "VPN password updated.");
    EXPECT_EQ(tunnel.passwordOf("shared-vpn"), spaced);
    const auto sent = standIn.requestsTo("POST", "/api/v1/vpn/credentials/change-password").at(0);
    EXPECT_EQ(sent.body, QByteArray(R"({"username":"shared-vpn","current_password":"old-Pa55word",)"
                                    R"("password":" new-Pa55word ","password_confirmation":)"
                                    R"(" new-Pa55word "})"));
    // No Authorization header is sent, and a success carries no status code.
    EXPECT_FALSE(sent.header("Authorization"));
    EXPECT_FALSE(result.statusCode);
}

TEST_F(VpnCredentialsApiServiceTest, FailuresCarryTheServiceCodeOrTheFixedOnes)
{
    auto result = runTask(credentials.changePassword("guess", kNewPassword, kNewPassword,
                                                     QStringLiteral("shared-vpn")));
    EXPECT_FALSE(result.success);
    // A wrong current password keeps the service's own code and message.
    EXPECT_EQ(result.errorCode, "INVALID_CURRENT_PASSWORD");
    EXPECT_EQ(result.message, "The current password is incorrect.");

    result = runTask(
        credentials.changePassword(kOldPassword, "short", "short", QStringLiteral("shared-vpn")));
    EXPECT_EQ(result.errorCode, "request_failed");
    EXPECT_EQ(result.message, "The given data was invalid.");
    // Unlike VpnPasswordService, this path keeps no validationErrors for a 422.
    EXPECT_FALSE(result.validationErrors);

    standIn.route("POST", "/api/v1/vpn/credentials/change-password",
                  StandInAnswer::text(401, "Unauthorized"));
    result = runTask(credentials.changePassword(kOldPassword, kNewPassword, kNewPassword,
                                                QStringLiteral("shared-vpn")));
    // A 401 is reported as INVALID_CURRENT_PASSWORD, with the status only in the message;
    // statusCode stays empty.
    EXPECT_EQ(result.errorCode, "INVALID_CURRENT_PASSWORD");
    EXPECT_EQ(result.message, "Request failed (HTTP 401)");
    EXPECT_FALSE(result.statusCode);

    standIn.route("POST", "/api/v1/vpn/credentials/change-password",
                  StandInAnswer::text(502, "Bad gateway"));
    result = runTask(credentials.changePassword(kOldPassword, kNewPassword, kNewPassword,
                                                QStringLiteral("shared-vpn")));
    // Other failing statuses, such as 502, give request_failed with the status in the message.
    EXPECT_EQ(result.errorCode, "request_failed");
    EXPECT_EQ(result.message, "Request failed (HTTP 502)");

    standIn.route("POST", "/api/v1/vpn/credentials/forgot-password", StandInAnswer::drop());
    result = runTask(credentials.forgotPassword(QStringLiteral("shared-vpn")));
    EXPECT_EQ(result.errorCode, "connection_failed");
}

TEST_F(VpnCredentialsApiServiceTest, ForgotPasswordSendsTheTrimmedUserName)
{
    // Tabs are trimmed as well as spaces before the name is sent.
    const auto result = runTask(credentials.forgotPassword(QStringLiteral(" shared-vpn\t")));

    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.message, "If the user name exists, the account owner will get an e-mail.");
    EXPECT_EQ(tunnel.forgottenPasswordRequests(), QStringList{"shared-vpn"});
}

} // namespace
} // namespace velmo
