/*
 * Table-driven tests for UserFacingErrors, which turns raw service messages, error codes, field
 * validation errors and caught exceptions into localized texts a user may see. Each test builds an
 * array of inputs paired with the expected text and loops over it with EXPECT_EQ. The expected
 * text comes from the English table returned by en() or from a fallback the caller passes in.
 * Every loop streams a description, so a failing row can be found. The rows fix the order in which
 * each mapper decides: codes first, then field errors, then the cleaned message. The last test
 * passes the German table to show that texts come from the table given, not from a fixed language.
 */
#include "core/exceptions/app_exceptions.h"
#include "core/models/vpn_exceptions.h"
#include "core/error_handling/user_facing_errors.h"
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_lookup.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <memory>

namespace velmo {
namespace {

using Code = std::optional<QString>;
using Message = std::optional<QString>;

// Loads the English table on the first call only. The function-local static unique_ptr keeps it
// alive until the process ends, so every test can hold a plain reference to it.
const AppLocalizations& en()
{
    // A function-local static is initialized once, and that initialization is thread-safe under
    // C++11. The reference returned below stays valid until static destruction.
    static const std::unique_ptr<AppLocalizations> table = lookupAppLocalizations(u"en");
    return *table;
}

std::string describe(const Code& code, const Message& message)
{
    return "code " + code.value_or("<none>").toStdString() + ", message " +
           message.value_or("<none>").toStdString();
}

// sanitizeMessage passes through only phrases meant for users. Absent or blank text and the
// service's generic wrappers give the fallback. Text about transport or certificates, or text that
// carries an API path, an HTTP status or a network class name, gives the connection-failure text.
// Credential wording gives the invalid-credentials text. Other developer text, such as SQL states,
// assertions or stack frames, gives the fallback. An allowed phrase comes back trimmed, as the row
// padded with two spaces shows. A user-looking phrase that is not among the allowed ones, like the
// ticket row, still gives the fallback.
TEST(UserFacingErrorsSanitize, KeepsOnlyMessagesMeantForUsers)
{
    const AppLocalizations& t = en();
    const QString fallback = "Could not save.";
    // Each pair is the raw message and the exact text sanitizeMessage must return for it with this
    // fallback.
    const std::pair<Message, QString> cases[] = {
        {std::nullopt, fallback},
        {"   ", fallback},
        // The service's generic wrappers.
        {"Validation error", fallback},
        {"validation_error", fallback},
        {"Validation failed for 3 fields", fallback},
        {"An unexpected error occurred, sorry", fallback},
        {"Request failed", fallback},
        {"Unauthenticated.", fallback},
        // Connection trouble said in many ways.
        {"Could not sign in. Check your connection.", t.errConnectionFailed()},
        {"CERTIFICATE_VERIFY_FAILED: unable to get local issuer certificate",
         t.errConnectionFailed()},
        {"HandshakeException: Handshake error in client", t.errConnectionFailed()},
        // Developer text: API infrastructure reads as a connection failure, the rest as the
        // fallback.
        {"The route api/v1/vpn/x could not be found.", t.errConnectionFailed()},
        {"Server answered (HTTP 502)", t.errConnectionFailed()},
        {"POST /auth/login failed", t.errConnectionFailed()},
        {"Upstream status=503 from gateway", t.errConnectionFailed()},
        {"Lookup failed: /vpn/servers/12 missing", t.errConnectionFailed()},
        {"QNetworkReply reported: Connection refused", t.errConnectionFailed()},
        {"SQLSTATE[23000]: Integrity constraint violation", fallback},
        {"Cannot connect: VPN is not ready (current: connecting)", fallback},
        {"invalid_grant", fallback},
        {"Failed at #3 handleRequest", fallback},
        {"ASSERT: index out of range in file qlist.h, line 459", fallback},
        {"Exception: Please try again", fallback},
        // Credentials, whatever the words.
        {"Invalid login", t.errInvalidCredentials()},
        {"These credentials do not match our records.", t.errInvalidCredentials()},
        {"Password incorrect", t.errInvalidCredentials()},
        // The service's own words when they are among the allowed phrases.
        {"Too many attempts, wait a minute.", "Too many attempts, wait a minute."},
        {"  An account with this email already exists.  ",
         "An account with this email already exists."},
        {"That VPN username belongs to someone else", "That VPN username belongs to someone else"},
        {"Your ticket was received", fallback},
    };
    for (const auto& [message, expected] : cases)
        EXPECT_EQ(UserFacingErrors::sanitizeMessage(t, message, fallback), expected)
            << message.value_or("<none>").toStdString();
}

// vpn takes an optional caught exception and an optional raw message. Rows with a null
// exception_ptr exercise the table that reads the raw text. The other rows show how each kind of
// exception is read, and that the exception outranks the raw message when both are given.
TEST(UserFacingErrorsVpn, MapsTheDetailOfTheFailure)
{
    const AppLocalizations& t = en();
    // Row type for the VPN mapper: the caught error, which may be null, the raw message text, and
    // the expected result.
    struct Case {
        std::exception_ptr error;
        Message rawMessage;
        QString expected;
    };
    // Blank text, or text that is only an exception-name prefix followed by spaces, falls to the
    // generic connection-failed notification. In a text split by " - ", the part after the
    // separator is dropped before matching. So "Network error - AuthException: not authenticated"
    // reads as a network error, not as a sign-in problem.
    const Case cases[] = {
        {nullptr, std::nullopt, t.notificationVpnConnectionFailedGeneric()},
        {nullptr, "", t.notificationVpnConnectionFailedGeneric()},
        {nullptr, "ConnectException:  ", t.notificationVpnConnectionFailedGeneric()},
        {nullptr, "AuthException: Sign in required (action: connect)", t.signInRequired()},
        {nullptr,
         "Connection failed: PlatformException(VPN_ERROR, no): "
         "partner_credentials_unavailable",
         t.tryAgainOrChooseServer()},
        // The developer half after " - " goes before the table reads the text.
        {nullptr, "Connection failed: Network error - AuthException: not authenticated",
         t.errConnectionFailed()},
        {nullptr, "Network error - the user is not authenticated", t.signInRequired()},
        {nullptr, "failed to get server configuration", t.errConnectionFailed()},
        // The first matching row wins.
        {nullptr, "Authentication failed: network error",
         t.notificationVpnConnectionFailedGeneric()},
        {nullptr, "Tunnel closed by peer", t.notificationVpnConnectionFailedGeneric()},
        // The VPN layer's own failure is read by its message.
        {std::make_exception_ptr(vpn::VpnException("  Not authenticated  ")), std::nullopt,
         t.signInRequired()},
        {std::make_exception_ptr(vpn::VpnException("   ")), "Sign in required",
         t.notificationVpnConnectionFailedGeneric()},
        // A member of the family by its user message, which outranks the raw message.
        {std::make_exception_ptr(ConnectivityException("Connect: refused", "SOCKET_ERROR")),
         "Sign in required", t.errConnectionFailed()},
        {std::make_exception_ptr(VpnConnectionException("Connect: not authenticated", {})),
         std::nullopt, t.notificationVpnConnectionFailedGeneric()},
        // Anything else by its text form with the prefixes stripped.
        {std::make_exception_ptr(std::runtime_error("StateError: unauthenticated")), std::nullopt,
         t.signInRequired()},
    };
    // The loop uses an index because exception_ptr rows have no readable form. The streamed index
    // identifies the failing row.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(UserFacingErrors::vpn(t, cases[i].error, cases[i].rawMessage), cases[i].expected)
            << "case " << i;
}

// shouldSuppressVpnError marks failures the user need not see. An already-connected VPN error and
// a missing-credentials message are suppressed. A timeout is not.
TEST(UserFacingErrorsVpn, SuppressesAlreadyConnectedAndMissingSignIn)
{
    // A vpn::VpnException is judged by its message text, here "Already connected".
    EXPECT_TRUE(UserFacingErrors::shouldSuppressVpnError(
        std::make_exception_ptr(vpn::VpnException("Already connected"))));
    EXPECT_TRUE(UserFacingErrors::shouldSuppressVpnError(
        std::make_exception_ptr(std::runtime_error("Missing credentials for profile 3"))));
    EXPECT_FALSE(UserFacingErrors::shouldSuppressVpnError(
        std::make_exception_ptr(std::runtime_error("Connection timed out"))));
    // The family is judged by its user message, not by its developer message.
    EXPECT_FALSE(UserFacingErrors::shouldSuppressVpnError(std::make_exception_ptr(
        VpnConnectionException("Connect: already connected", std::nullopt))));
    // With no error at all, the expected answer is false.
    EXPECT_FALSE(UserFacingErrors::shouldSuppressVpnError(nullptr));
}

// auth checks codes first, then field errors, then the message, and the fallback comes last. Codes
// match without regard to case, as the Not_Authenticated and Invalid_Credentials rows show.
// Several spellings share one text, such as RATE_LIMITED and too_many_attempts, or Not_Found and
// "404". loginContext changes the outcome: on a sign-in form, password or unknown field errors and
// credential messages all read as invalid credentials.
TEST(UserFacingErrorsAuth, CodesThenFieldsThenMessage)
{
    const AppLocalizations& t = en();
    const QString fallback = "Could not sign in right now.";
    // Row type: the raw message, the structured details (code, field errors and the sign-in flag),
    // and the expected text.
    struct Case {
        Message message;
        AuthErrorDetails details;
        QString expected;
    };
    // Field names match without regard to case ("Email", "NAME"). A field whose message list is
    // empty is skipped, so the later NAME entry decides. A vpn_username message that is an allowed
    // phrase is returned trimmed, after the blank entry before it is passed over. An unknown field
    // alone gives the generic validation text. A message carrying an API path gives the
    // connection-failure text even when an unknown code is present.
    const Case cases[] = {
        {{}, {.errorCode = "DASHBOARD_NOT_READY"}, t.verifyEmailToSetPassword()},
        {{}, {.errorCode = "Not_Authenticated"}, t.signInRequired()},
        {{}, {.errorCode = "sanctum_required"}, t.changeVpnPasswordRequiresSanctum()},
        {{}, {.errorCode = "Not_Found"}, t.vpnProfilesPasswordApiUnavailable()},
        {{}, {.errorCode = "404"}, t.vpnProfilesPasswordApiUnavailable()},
        {{}, {.errorCode = "Invalid_Credentials"}, t.errInvalidCredentials()},
        {{}, {.errorCode = "UNAUTHENTICATED"}, t.errInvalidCredentials()},
        {{}, {.errorCode = "RATE_LIMITED"}, t.errTooManyAttempts()},
        {{}, {.errorCode = "too_many_attempts"}, t.errTooManyAttempts()},
        {{}, {.errorCode = "email_not_verified"}, t.verifyEmailToSetPassword()},
        {{}, {.errorCode = "dashboard_password_not_set"}, t.errDashboardPasswordNotSet()},
        {{}, {.errorCode = "Dashboard_Password_Already_Set"}, t.errDashboardPasswordAlreadySet()},
        {{}, {.errorCode = "invalid_current_password"}, t.errInvalidCurrentPassword()},
        {{}, {.errorCode = "invalid_reset_token"}, t.vpnCredentialsResetFailed()},
        {{}, {.errorCode = "CONNECTION_FAILED"}, t.errConnectionFailed()},
        {{}, {.errorCode = "storage_failed"}, t.errStorageFailed()},
        // A code outranks the field errors.
        {{},
         {.errorCode = "rate_limited", .validationErrors = {{"email", {"taken"}}}},
         t.errTooManyAttempts()},
        // Field errors: the first known field with messages decides.
        {{},
         {.validationErrors = {{"password", {"Too short"}}}, .loginContext = true},
         t.errInvalidCredentials()},
        {{}, {.validationErrors = {{"password", {"Too short"}}}}, t.useAtLeast8Characters()},
        {{},
         {.validationErrors = {{"Email", {"must be valid", "The email is already in use."}}}},
         t.errEmailAlreadyRegistered()},
        {{},
         {.validationErrors = {{"email", {"must be a valid email"}}}},
         t.errFieldEmailInvalid()},
        {{},
         {.validationErrors = {{"device", {"unknown"}}, {"name", {}}, {"NAME", {"required"}}}},
         t.enterName()},
        {{},
         {.validationErrors = {{"vpn_username",
                                {"  ", " The vpn username has already been taken. "}}}},
         "The vpn username has already been taken."},
        {{}, {.validationErrors = {{"vpn_username", {"too short"}}}}, t.vpnUsernameValidation()},
        {{}, {.validationErrors = {{"vpn_password", {"short"}}}}, t.useAtLeast8Characters()},
        {{}, {.validationErrors = {{"device", {"unknown"}}}}, t.errValidationGeneric()},
        {{},
         {.validationErrors = {{"device", {"unknown"}}}, .loginContext = true},
         t.errInvalidCredentials()},
        // Credential messages count as such before cleaning only on a sign-in form.
        {"LoginException: invalid credentials", {.loginContext = true}, t.errInvalidCredentials()},
        {"LoginException: invalid credentials", {}, fallback},
        {"Something broke at /api/v1/auth/me", {.errorCode = "weird"}, t.errConnectionFailed()},
        {"Please try again later.", {}, "Please try again later."},
        {std::nullopt, {}, fallback},
    };
    // Each row calls auth with the same fallback. The note prints the row's code and message.
    for (const auto& c : cases)
        EXPECT_EQ(UserFacingErrors::auth(t, fallback, c.message, c.details), c.expected)
            << describe(c.details.errorCode, c.message);
}

// Shared row type for the registration and social sign-in mappers, both of which take a code, a
// message and field errors.
struct DomainCase {
    Code code;
    Message message;
    ValidationErrors validationErrors;
    QString expected;
};

// registration maps duplicate email or VPN username codes, limits and storage failures. A code
// outranks the message, as the storage_failed row shows. After the codes come field errors, then
// the message. A message with no match, or no message at all, gives couldNotCreateAccount rather
// than a caller fallback.
TEST(UserFacingErrorsRegistration, CodesThenFieldsThenMessage)
{
    const AppLocalizations& t = en();
    // A vpn_username error that is an allowed phrase is returned as written. Any other
    // vpn_username error becomes the generic taken text. An HTTP 500 message is read as a
    // connection failure.
    const DomainCase cases[] = {
        {"EMAIL_TAKEN", {}, {}, t.errEmailAlreadyRegistered()},
        {"email_already_exists", {}, {}, t.errEmailAlreadyRegistered()},
        {"Vpn_Username_Taken", {}, {}, t.errVpnUsernameTaken()},
        {"too_many_attempts", {}, {}, t.errTooManyAttempts()},
        {"Rate_Limited", {}, {}, t.errTooManyAttempts()},
        {"storage_failed", "Could not store the account on this device.", {}, t.errStorageFailed()},
        {{},
         {},
         {{"vpn_username", {"The vpn username has already been taken."}}},
         "The vpn username has already been taken."},
        {{}, {}, {{"vpn_username", {"Too short"}}}, t.errVpnUsernameTaken()},
        {{}, {}, {{"password", {"Too short"}}}, t.useAtLeast8Characters()},
        {{}, {}, {{"terms", {"must be accepted"}}}, t.errValidationGeneric()},
        {{}, "HTTP 500 Internal Server Error", {}, t.errConnectionFailed()},
        {{}, "Nope", {}, t.couldNotCreateAccount()},
        {{}, std::nullopt, {}, t.couldNotCreateAccount()},
    };
    // The loop streams code and message so the failing row can be identified.
    for (const auto& c : cases)
        EXPECT_EQ(UserFacingErrors::registration(t, c.code, c.message, c.validationErrors),
                  c.expected)
            << describe(c.code, c.message);
}

// socialAuth uses the provider failure text as its fallback. Token problems, missing
// authentication and errors on provider or token fields all give that fallback. Duplicate, limit,
// connection and storage codes get their own texts.
TEST(UserFacingErrorsSocialAuth, ProviderFailuresFallBackToTheProviderText)
{
    const AppLocalizations& t = en();
    const QString fallback = t.errGoogleSignInFailed();
    // socialProviderFallback must equal errGoogleSignInFailed, which is also the expected result
    // for every row that names nothing more specific.
    EXPECT_EQ(UserFacingErrors::socialProviderFallback(t), fallback);
    // The ID_Token row shows that field names match without regard to case. A token field with an
    // empty list names no error, so the next field decides. When only unknown fields are present,
    // the message is cleaned instead. The generic "Validation error" gives the fallback, while an
    // allowed phrase passes through.
    const DomainCase cases[] = {
        {"ACCOUNT_EXISTS_USE_PASSWORD", {}, {}, t.errAccountExistsUsePassword()},
        {"invalid_token", "Please try again", {}, fallback},
        {"Unauthenticated", {}, {}, fallback},
        {"vpn_username_taken", {}, {}, t.errVpnUsernameTaken()},
        {"RATE_LIMITED", {}, {}, t.errTooManyAttempts()},
        {"connection_failed", {}, {}, t.errConnectionFailed()},
        {"Storage_Failed", {}, {}, t.errStorageFailed()},
        {"Validation_Error", {}, {{"ID_Token", {"invalid"}}}, fallback},
        {"validation_error", {}, {{"provider", {"unsupported"}}, {"email", {"taken"}}}, fallback},
        // An empty list names no error on the token.
        {"validation_error",
         {},
         {{"token", {}}, {"email", {"taken"}}},
         t.errEmailAlreadyRegistered()},
        {"validation_error", {}, {{"vpn_username", {"bad"}}}, t.errVpnUsernameTaken()},
        // Only known fields count; otherwise the message is cleaned.
        {"validation_error", "Validation error", {{"device", {"bad"}}}, fallback},
        {{},
         "This email is already registered",
         {{"device", {"bad"}}},
         "This email is already registered"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UserFacingErrors::socialAuth(t, c.code, c.message, c.validationErrors),
                  c.expected)
            << describe(c.code, c.message);
}

// support maps ticket-state codes to their texts. Missing authentication maps to the support
// sign-in text.
TEST(UserFacingErrorsSupport, TicketCodesAndMissingTickets)
{
    const AppLocalizations& t = en();
    const QString fallback = "Could not send.";
    // A missing resource is recognized by the codes Not_Found and HTTP_404, and by "404" inside a
    // message with no code. A plain user phrase passes through. Unknown developer text gives the
    // caller's fallback.
    const std::tuple<Code, Message, QString> cases[] = {
        {"TICKET_NOT_FOUND", {}, t.errSupportTicketNotFound()},
        {"ticket_already_closed", {}, t.errSupportTicketAlreadyClosed()},
        {"Ticket_Not_Closed", {}, t.errSupportTicketNotClosed()},
        {"ticket_review_already_submitted", {}, t.errSupportTicketReviewAlreadySubmitted()},
        {"ticket_closed_cannot_reply", {}, t.errSupportTicketClosedCannotReply()},
        {"not_authenticated", {}, t.supportSanctumRequired()},
        {"UNAUTHENTICATED", {}, t.supportSanctumRequired()},
        {"Not_Found", {}, t.supportLoadFailed()},
        {"HTTP_404", {}, t.supportLoadFailed()},
        {std::nullopt, "Request returned 404", t.supportLoadFailed()},
        {"unknown", "Please try again in a moment", "Please try again in a moment"},
        {std::nullopt, "Ticket store offline", fallback},
    };
    for (const auto& [code, message, expected] : cases)
        EXPECT_EQ(UserFacingErrors::support(t, code, fallback, message), expected)
            << describe(code, message);
}

// referrals maps code limits, a locked bootstrap code, waits and missing sign-in. Its extra
// inputs, maxCodes and retryAfter, fill in numbers in the texts.
TEST(UserFacingErrorsReferrals, LimitsLocksAndWaits)
{
    const AppLocalizations& t = en();
    const QString fallback = "Could not load referrals.";
    struct Case {
        std::optional<int> maxCodes;
        Code code;
        Message message;
        std::optional<int> retryAfter;
        QString expected;
    };
    // When maxCodes is absent, the expected limit text uses 5. When it is 10, the text uses 10.
    // retryAfter chooses the text for a rate limit: 30 gives the wait text with 30, while 0 or
    // absent gives the generic too-many-attempts text. A message with no code is cleaned like the
    // others: "Rate limit exceeded" passes through, and a server class name gives the fallback.
    const Case cases[] = {
        {std::nullopt, "max_codes_reached", {}, {}, t.referralsCodeLimitReached(5)},
        {10, "REFERRAL_CODE_LIMIT_REACHED", {}, {}, t.referralsCodeLimitReached(10)},
        {{}, "cannot_archive_sole_bootstrap_code", {}, {}, t.referralsBootstrapCodeLocked()},
        {{}, "Referral_Bootstrap_Code_Locked", {}, {}, t.referralsBootstrapCodeLocked()},
        {{}, "RATE_LIMITED", {}, 30, t.referralsRateLimited(30)},
        {{}, "rate_limited", {}, 0, t.errTooManyAttempts()},
        {{}, "rate_limited", {}, std::nullopt, t.errTooManyAttempts()},
        {{}, "Unauthenticated", {}, {}, t.referralsSanctumRequired()},
        {{}, std::nullopt, "Rate limit exceeded", {}, "Rate limit exceeded"},
        {{}, std::nullopt, "RuntimeException in ReferralController", {}, fallback},
    };
    // The loop streams code and message so the failing row can be identified.
    for (const auto& c : cases)
        EXPECT_EQ(
            UserFacingErrors::referrals(t, c.maxCodes, c.code, fallback, c.message, c.retryAfter),
            c.expected)
            << describe(c.code, c.message);
    // Pins the English wording, so the number passed in is seen in the rendered text.
    EXPECT_EQ(t.referralsCodeLimitReached(5), "Maximum 5 referral codes");
}

// referralsPayout checks payout codes first, then matches messages by their wording.
TEST(UserFacingErrorsReferrals, PayoutCodesThenMessages)
{
    const AppLocalizations& t = en();
    const QString fallback = "Could not request the payout.";
    // A retryAfter of -1, like 0 elsewhere, falls back to the generic too-many-attempts text.
    // Messages without a code map by wording, such as connecting a payout account, exceeding the
    // balance, a minimum payout or a threshold. An unknown code with an unmatched message gives
    // the fallback.
    const std::tuple<Code, Message, std::optional<int>, QString> cases[] = {
        {"Stripe_Connect_Onboarding_Failed", {}, {}, t.payoutsStripeConnectFailed()},
        {"stripe_connect_required", {}, {}, t.payoutsStripeConnectRequired()},
        {"STRIPE_NOT_CONNECTED", {}, {}, t.payoutsStripeConnectRequired()},
        {"amount_below_threshold", {}, {}, t.payoutsAmountBelowThreshold()},
        {"payout_below_threshold", {}, {}, t.payoutsAmountBelowThreshold()},
        {"Below_Threshold", {}, {}, t.payoutsAmountBelowThreshold()},
        {"amount_exceeds_balance", {}, {}, t.payoutsAmountExceedsBalance()},
        {"PAYOUT_EXCEEDS_BALANCE", {}, {}, t.payoutsAmountExceedsBalance()},
        {"rate_limited", {}, 12, t.referralsRateLimited(12)},
        {"rate_limited", {}, -1, t.errTooManyAttempts()},
        {"not_authenticated", {}, {}, t.referralsSanctumRequired()},
        {{}, "Please Connect your payout account first", {}, t.payoutsStripeConnectRequired()},
        {{}, "Amount exceeds available balance (42.00)", {}, t.payoutsAmountExceedsBalance()},
        {{}, "Minimum payout is 50 EUR", {}, t.payoutsAmountBelowThreshold()},
        {{}, "Amount below threshold", {}, t.payoutsAmountBelowThreshold()},
        {"other", "Stripe is down", {}, fallback},
    };
    for (const auto& [code, message, retryAfter, expected] : cases)
        EXPECT_EQ(UserFacingErrors::referralsPayout(t, code, fallback, message, retryAfter),
                  expected)
            << describe(code, message);
}

// vpnProfileUpdate matches codes in any letter case. After the codes it checks the HTTP status,
// and then the message.
TEST(UserFacingErrorsVpnProfile, CodesInUpperCaseThenStatusThenMessage)
{
    const AppLocalizations& t = en();
    const QString fallback = "Could not update the profile.";
    // Status 503 does not override primary_profile_locked. profile_already_connected with 409
    // gives the caller's fallback. With 502, the server-failure check runs first, so the allowed
    // message "Please try again" is returned instead. A 422 message that is an allowed phrase
    // passes through unchanged.
    const std::tuple<Code, std::optional<int>, Message, QString> cases[] = {
        {"primary_profile_locked", 503, {}, t.errPrimaryProfileLocked()},
        {"Sanctum_Required", {}, {}, t.vpnProfilesSanctumRequired()},
        {"vpn_password_already_revealed", {}, {}, t.vpnProfilesPasswordAlreadyRevealed()},
        {"VPN_PASSWORD_REVEAL_EXPIRED", {}, {}, t.vpnProfilesPasswordRevealExpired()},
        {"not_found", {}, {}, t.vpnProfilesPasswordApiUnavailable()},
        {"404", 404, {}, t.vpnProfilesPasswordApiUnavailable()},
        // A developer message without an API marker is the fallback.
        {std::nullopt, 503, "SQLSTATE[HY000] General error", fallback},
        {"server_error", {}, "Please try again shortly", "Please try again shortly"},
        {"server_error", {}, "Bad gateway at /api/v1/vpn/profiles", t.errConnectionFailed()},
        // The profile in use is the caller's to explain, whatever the service says.
        {"profile_already_connected", 409, "Please try again", fallback},
        // A server failure is tested before it.
        {"profile_already_connected", 502, "Please try again", "Please try again"},
        {std::nullopt, 422, "The VPN username is taken", "The VPN username is taken"},
        {"whatever", {}, std::nullopt, fallback},
    };
    // The loop streams code and message so the failing row can be identified.
    for (const auto& [code, status, message, expected] : cases)
        EXPECT_EQ(UserFacingErrors::vpnProfileUpdate(t, code, fallback, status, message), expected)
            << describe(code, message);
}

// Shows that the mappers read texts from the table passed in. The German result equals the German
// entry and differs from the English one. The referrals limit also uses the German text with the
// same limit of 5.
TEST(UserFacingErrors, TextsComeFromTheTableInForce)
{
    // lookupAppLocalizations returns a unique_ptr, which lives until the end of this test.
    const auto german = lookupAppLocalizations(u"de");
    const QString text =
        UserFacingErrors::auth(*german, "Fehler", std::nullopt, {.errorCode = "RATE_LIMITED"});
    EXPECT_EQ(text, german->errTooManyAttempts());
    EXPECT_NE(text, en().errTooManyAttempts());
    EXPECT_EQ(UserFacingErrors::referrals(*german, std::nullopt, "max_codes_reached", "Fehler",
                                          std::nullopt, std::nullopt),
              german->referralsCodeLimitReached(5));
}

} // namespace
} // namespace velmo
