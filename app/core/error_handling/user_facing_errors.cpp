/*
 * Turns failures and service error codes into localized text a user may see. Most public methods
 * first map whole error codes, lowercased (uppercased for VPN profiles), to fixed texts. Some then
 * look at validation field errors, and they end by handing the raw message to sanitizeMessage with
 * a fallback. sanitizeMessage shows the service's sentence as written only when it holds one of a
 * few listed phrases; developer-looking text, generic wrappers and everything else give the
 * fallback or the connection-failed text. The VPN methods first take a detail string from the
 * exception by its dynamic type, then search it for phrases.
 */
#include "core/error_handling/user_facing_errors.h"

#include "core/exceptions/app_exceptions.h"
#include "core/models/vpn_exceptions.h"
#include "core/utils/uncaught_errors.h"
#include "l10n/app_localizations.h"

#include <QRegularExpression>

#include <initializer_list>

namespace velmo {

namespace {

// Substring tests are case-sensitive, so callers lowercase the text first.
bool containsAny(const QString& text, std::initializer_list<QLatin1String> words)
{
    for (QLatin1String word : words)
        if (text.contains(word))
            return true;
    return false;
}

// Whole-string equality, used for codes. The empty string that lowerCode gives for an absent code
// equals no listed word.
bool equalsAny(const QString& text, std::initializer_list<QLatin1String> words)
{
    for (QLatin1String word : words)
        if (text == word)
            return true;
    return false;
}

bool matches(const QRegularExpression& pattern, const QString& text)
{
    return pattern.match(text).hasMatch();
}

// Empty for an absent code, which then matches no listed code.
QString lowerCode(const std::optional<QString>& code)
{
    return code ? code->toLower() : QString();
}

// Takes lowercased text. "http 503", "(http 404)" and "status: 500" all count, while a bare "503"
// does not.
bool mentionsHttpStatus(const QString& lower)
{
    static const QRegularExpression httpStatus(QStringLiteral(R"(\bhttp\s*\d{3}\b)"));
    static const QRegularExpression bracketedHttpStatus(QStringLiteral(R"(\(http\s*\d{3}\))"));
    static const QRegularExpression statusField(QStringLiteral(R"(\bstatus[=:\s]+\d{3}\b)"));
    return matches(httpStatus, lower) || matches(bracketedHttpStatus, lower) ||
           matches(statusField, lower);
}

// Expects lowercased text, and any one test below is enough. The tests are: an API path, an HTTP
// status, router "not found" or "not supported" wording, an HTTP method followed by a path, a URL
// with /api/, a path of two or more segments with an area word, HTTP client type names, or "status
// code".
bool looksLikeApiInfrastructureMessage(const QString& lower)
{
    static const QRegularExpression methodAndPath(
        QStringLiteral(R"(\b(get|post|put|patch|delete)\s+/[a-z0-9])"));
    static const QRegularExpression apiUrl(QStringLiteral(R"(https?://[^\s]+/api/)"));
    // Matches paths such as "/vpn/profiles" or "failed at /user/auth". A path alone is not enough:
    // it must come with one of the area words checked below.
    static const QRegularExpression multiSegmentPath(
        QStringLiteral(R"((^|\s)/[a-z0-9_-]+(/[a-z0-9_-]+){1,})"));

    if (containsAny(lower, {QLatin1String("/api/"), QLatin1String("api/v1")}))
        return true;
    if (mentionsHttpStatus(lower))
        return true;
    if (lower.contains(QLatin1String("the route")) &&
        containsAny(lower, {QLatin1String("could not be found"), QLatin1String("not found"),
                            QLatin1String("not supported")}))
        return true;
    if (containsAny(lower, {QLatin1String("no route found"), QLatin1String("route not found"),
                            QLatin1String("method is not supported for route")}))
        return true;
    if (matches(methodAndPath, lower) || matches(apiUrl, lower))
        return true;
    if (matches(multiSegmentPath, lower) &&
        containsAny(lower, {QLatin1String("vpn"), QLatin1String("auth"), QLatin1String("support"),
                            QLatin1String("referral"), QLatin1String("onboarding")}))
        return true;
    // The HTTP client's own error types as their names appear in developer text: the
    // service's stack and ours (Qt's network classes).
    if (containsAny(lower, {QLatin1String("clientexception"), QLatin1String("socketexception"),
                            QLatin1String("httpexception"), QLatin1String("handshakeexception"),
                            QLatin1String("qnetworkreply"), QLatin1String("qabstractsocket"),
                            QLatin1String("qsslsocket"), QLatin1String("qsslerror")}))
        return true;
    return containsAny(lower, {QLatin1String("status code"), QLatin1String("statuscode")});
}

// Text that reads like a log or trace rather than a sentence for the user. Most tests use the
// lowercased copy. The stack-frame pattern uses the original text, which gives the same result
// since it only holds "#", digits and spaces.
bool looksLikeDeveloperMessage(const QString& text)
{
    // C++ source files as assertions and traces name them, and Qt's resource scheme.
    static const QRegularExpression sourceFile(QStringLiteral(R"(\.(?:cpp|cxx|cc|hpp|h)\b)"));
    static const QRegularExpression bareIdentifier(QStringLiteral("^[a-z_]+$"));
    static const QRegularExpression stackFrame(QStringLiteral(R"(#\d+\s+)"));

    const QString lower = text.toLower();
    if (mentionsHttpStatus(lower))
        return true;
    if (containsAny(lower,
                    {QLatin1String("exception"), QLatin1String("stacktrace"),
                     QLatin1String("stack trace"), QLatin1String("null pointer"),
                     QLatin1String("undefined"), QLatin1String("vpnconnectionstate"),
                     QLatin1String("current:"), QLatin1String(".php"), QLatin1String("sqlstate"),
                     QLatin1String("illuminate\\"), QLatin1String("eloquent"),
                     QLatin1String("cannot connect: vpn is not"), QLatin1String("qrc:/")}))
        return true;
    if (matches(sourceFile, lower))
        return true;
    // A single lowercase token with an underscore, such as "vpn_not_ready", counts as an internal
    // code. A plain word such as "timeout" does not.
    if (matches(bareIdentifier, lower) && lower.contains(QLatin1Char('_')))
        return true;
    if (looksLikeApiInfrastructureMessage(lower))
        return true;
    // Finds frame markers such as "#0 " or "#12 " anywhere in the text.
    return matches(stackFrame, text);
}

// Absent or empty text is never bad credentials. For example, "Invalid login details" matches
// through "invalid" with "login", while "Invalid email" passes none of the tests.
bool looksLikeBadCredentials(const std::optional<QString>& message)
{
    if (!message || message->isEmpty())
        return false;
    const QString lower = message->toLower();
    return lower.contains(QLatin1String("credential")) ||
           (lower.contains(QLatin1String("password")) &&
            lower.contains(QLatin1String("incorrect"))) ||
           lower.contains(QLatin1String("do not match")) ||
           (lower.contains(QLatin1String("invalid")) &&
            containsAny(lower, {QLatin1String("login"), QLatin1String("auth")}));
}

// Flags for validationFieldMessage. login picks the credentials text for a password field, and
// vpnUsername picks the taken text for a VPN username. knownFieldsOnly returns nothing, instead of
// a generic text, when no known field is found.
struct FieldContext {
    bool login = false;
    bool vpnUsername = false;
    bool knownFieldsOnly = false;
};

// The text for the first field the screens know, in the service's order.
std::optional<QString> validationFieldMessage(const AppLocalizations& l10n,
                                              const ValidationErrors& errors, FieldContext context)
{
    // An empty map gives nothing even without knownFieldsOnly, so the callers go on to their
    // message checks.
    if (errors.empty())
        return std::nullopt;
    // Returns at the first known field that has messages. Unknown fields and fields with no
    // messages are skipped, so a later known field can still decide.
    for (const auto& [field, messages] : errors) {
        if (messages.isEmpty())
            continue;
        const QString name = field.toLower();
        // Field names are compared lowercased, so "Email" and "email" are the same field.
        if (name == QLatin1String("email")) {
            // A message saying the address is taken gives the already-registered text. Any other
            // email message, such as a format complaint, reports the address as invalid.
            for (const QString& message : messages)
                if (containsAny(message.toLower(),
                                {QLatin1String("already"), QLatin1String("taken"),
                                 QLatin1String("exists"), QLatin1String("registered"),
                                 QLatin1String("in use")}))
                    return l10n.errEmailAlreadyRegistered();
            return l10n.errFieldEmailInvalid();
        }
        if (name == QLatin1String("password"))
            return context.login ? l10n.errInvalidCredentials() : l10n.useAtLeast8Characters();
        if (name == QLatin1String("name"))
            return l10n.enterName();
        if (name == QLatin1String("vpn_username")) {
            // The service's own sentence says best what is wrong with the name.
            for (const QString& message : messages) {
                // Trimmed before both the test and the return, so surrounding whitespace never
                // reaches the screen.
                const QString trimmed = message.trimmed();
                // Only a service sentence that names the problem is shown. Otherwise the text
                // chosen by the vpnUsername flag is used.
                if (!trimmed.isEmpty() &&
                    containsAny(trimmed.toLower(),
                                {QLatin1String("taken"), QLatin1String("already"),
                                 QLatin1String("invalid"), QLatin1String("format")}))
                    return trimmed;
            }
            return context.vpnUsername ? l10n.errVpnUsernameTaken() : l10n.vpnUsernameValidation();
        }
        if (name == QLatin1String("vpn_password"))
            return l10n.useAtLeast8Characters();
    }
    // Reached only when no known field with messages was found.
    if (context.knownFieldsOnly)
        return std::nullopt;
    return context.login ? l10n.errInvalidCredentials() : l10n.errValidationGeneric();
}

// "Connection failed: SocketException(...): Sign in required (action: connect)" gives
// "Sign in required".
QString stripExceptionPrefixes(const QString& raw)
{
    // Removes one prefix per match: "SocketException(host): x" leaves "x". The part in parentheses
    // may not contain ')'.
    static const QRegularExpression typePrefix(
        QStringLiteral(R"(^[A-Za-z0-9_]+(?:Exception|Error)(?:\s*\([^)]*\))?\s*:\s*(.*)$)"));
    static const QRegularExpression actionNote(QStringLiteral(R"(\s*\(action:\s*[^)]+\)\s*$)"));
    static const QLatin1String connectionFailed("connection failed:");
    // Caps the peeling at six removals, however long the chain of prefixes is.
    constexpr int maxPrefixes = 6;

    QString text = raw.trimmed();
    for (int step = 0; step < maxPrefixes && !text.isEmpty(); ++step) {
        // Case-insensitive, so "Connection Failed:" is removed too. The next pass then looks for a
        // type prefix in the rest.
        if (text.startsWith(connectionFailed, Qt::CaseInsensitive)) {
            text = text.mid(connectionFailed.size()).trimmed();
            continue;
        }
        const auto match = typePrefix.match(text);
        // The first text that starts with neither kind of prefix ends the peeling.
        if (!match.hasMatch())
            break;
        text = match.captured(1).trimmed();
    }
    if (text.isEmpty())
        return text;

    // Drops a trailing "(action: ...)" note.
    text.remove(actionNote);
    text = text.trimmed();

    // With exactly one " - " separator and a developer-looking right side, only the left side is
    // kept: "Server busy - HTTP 503" gives "Server busy". Three parts, or a plain right side, keep
    // the whole text.
    const QStringList parts = text.split(QStringLiteral(" - "));
    if (parts.size() == 2 && looksLikeDeveloperMessage(parts[1]))
        return parts[0].trimmed();
    return text;
}

// With no exception, the raw message is used after its prefixes are stripped. Otherwise the detail
// follows the dynamic type, with VpnException checked before AppException.
std::optional<QString> vpnFailureDetail(const std::exception_ptr& error,
                                        const std::optional<QString>& rawMessage)
{
    if (!error)
        return rawMessage ? std::optional(stripExceptionPrefixes(*rawMessage)) : std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const vpn::VpnException& e) {
        const QString message = e.message().trimmed();
        // A blank VPN message becomes nothing, which vpn() turns into the generic failure text.
        return message.isEmpty() ? std::nullopt : std::optional(message);
    } catch (const AppException& e) {
        // The family's user message is taken as it is, without stripping.
        return e.userMessage();
    } catch (...) {
        // Any other thrown value is described and then stripped of its type prefixes.
        return stripExceptionPrefixes(describeException(error));
    }
}

QString rateLimited(const AppLocalizations& l10n, std::optional<int> retryAfterSeconds)
{
    // For example, 30 gives the wait-time text for 30 seconds. Zero, a negative value or an absent
    // value gives the plain too-many-attempts text.
    if (retryAfterSeconds && *retryAfterSeconds > 0)
        return l10n.referralsRateLimited(*retryAfterSeconds);
    return l10n.errTooManyAttempts();
}

} // namespace

QString UserFacingErrors::vpn(const AppLocalizations& l10n, std::exception_ptr error,
                              const std::optional<QString>& rawMessage)
{
    // The phrase checks run in order on the lowercased detail. A detail that mentions both sign-in
    // and network trouble therefore gets the sign-in text.
    const std::optional<QString> detail = vpnFailureDetail(error, rawMessage);
    if (!detail || detail->isEmpty())
        return l10n.notificationVpnConnectionFailedGeneric();
    const QString lower = detail->toLower();
    if (containsAny(lower, {QLatin1String("sign in required"), QLatin1String("not authenticated"),
                            QLatin1String("unauthenticated")}))
        return l10n.signInRequired();
    // Temporarily unavailable partner credentials give the try-again-or-choose-a-server text.
    if (containsAny(lower, {QLatin1String("partner_credentials_unavailable"),
                            QLatin1String("partner vpn credentials"),
                            QLatin1String("credentials are temporarily unavailable")}))
        return l10n.tryAgainOrChooseServer();
    // Credential failures on the VPN side map to the same generic text as an unrecognized detail.
    if (containsAny(lower,
                    {QLatin1String("partner_access_denied"), QLatin1String("authentication failed"),
                     QLatin1String("missing credentials"), QLatin1String("need_credentials"),
                     QLatin1String("auth_failed")}))
        return l10n.notificationVpnConnectionFailedGeneric();
    if (containsAny(lower, {QLatin1String("network error"), QLatin1String("network connection"),
                            QLatin1String("no_connection"), QLatin1String("nonetwork"),
                            QLatin1String("failed to get server configuration")}))
        return l10n.errConnectionFailed();
    return l10n.notificationVpnConnectionFailedGeneric();
}

// A null failure is never suppressed. Otherwise the text is taken by dynamic type, as in
// vpnFailureDetail but without stripping prefixes, and checked for the phrases below.
bool UserFacingErrors::shouldSuppressVpnError(std::exception_ptr failure)
{
    if (!failure)
        return false;
    QString text;
    try {
        std::rethrow_exception(failure);
    } catch (const vpn::VpnException& e) {
        text = e.message() + QLatin1Char(' ');
    } catch (const AppException& e) {
        text = e.userMessage();
    } catch (...) {
        text = describeException(failure);
    }
    return shouldSuppressVpnErrorText(text);
}

// Matched case-insensitively anywhere in the text, so "VPN already connected." is suppressed.
bool UserFacingErrors::shouldSuppressVpnErrorText(const QString& errorText)
{
    return containsAny(errorText.toLower(),
                       {QLatin1String("already connected"), QLatin1String("not authenticated"),
                        QLatin1String("missing credentials")});
}

QString UserFacingErrors::auth(const AppLocalizations& l10n, const QString& fallback,
                               const std::optional<QString>& message,
                               const AuthErrorDetails& details)
{
    // Codes are compared lowercased and whole, so "AUTH_FAILED" maps like "auth_failed". An absent
    // code skips straight to the field checks.
    const QString code = lowerCode(details.errorCode);
    if (code == QLatin1String("dashboard_not_ready"))
        return l10n.verifyEmailToSetPassword();
    if (code == QLatin1String("not_authenticated"))
        return l10n.signInRequired();
    if (code == QLatin1String("sanctum_required"))
        return l10n.changeVpnPasswordRequiresSanctum();
    if (equalsAny(code, {QLatin1String("not_found"), QLatin1String("404")}))
        return l10n.vpnProfilesPasswordApiUnavailable();
    if (equalsAny(code, {QLatin1String("invalid_credentials"), QLatin1String("auth_failed"),
                         QLatin1String("unauthenticated")}))
        return l10n.errInvalidCredentials();
    if (equalsAny(code, {QLatin1String("too_many_attempts"), QLatin1String("rate_limited")}))
        return l10n.errTooManyAttempts();
    if (code == QLatin1String("email_not_verified"))
        return l10n.verifyEmailToSetPassword();
    if (code == QLatin1String("dashboard_password_not_set"))
        return l10n.errDashboardPasswordNotSet();
    if (code == QLatin1String("dashboard_password_already_set"))
        return l10n.errDashboardPasswordAlreadySet();
    if (code == QLatin1String("invalid_current_password"))
        return l10n.errInvalidCurrentPassword();
    if (code == QLatin1String("invalid_reset_token"))
        return l10n.vpnCredentialsResetFailed();
    if (code == QLatin1String("connection_failed"))
        return l10n.errConnectionFailed();
    if (code == QLatin1String("storage_failed"))
        return l10n.errStorageFailed();

    // Only the login flag is set here. A password field gives the credentials text on login
    // screens and the length hint elsewhere, and a VPN username field gives the validation hint.
    if (auto fieldMessage =
            validationFieldMessage(l10n, details.validationErrors, {.login = details.loginContext}))
        return *fieldMessage;
    // Free-text credential wording counts only on login screens. Elsewhere the message goes
    // through sanitizeMessage.
    if (details.loginContext && looksLikeBadCredentials(message))
        return l10n.errInvalidCredentials();
    return sanitizeMessage(l10n, message, fallback);
}

QString UserFacingErrors::registration(const AppLocalizations& l10n,
                                       const std::optional<QString>& code,
                                       const std::optional<QString>& message,
                                       const ValidationErrors& validationErrors)
{
    // Codes are checked before field errors, so "email_taken" wins even when the email field also
    // carries a message.
    const QString lower = lowerCode(code);
    if (equalsAny(lower, {QLatin1String("email_taken"), QLatin1String("email_already_exists")}))
        return l10n.errEmailAlreadyRegistered();
    if (lower == QLatin1String("vpn_username_taken"))
        return l10n.errVpnUsernameTaken();
    if (equalsAny(lower, {QLatin1String("too_many_attempts"), QLatin1String("rate_limited")}))
        return l10n.errTooManyAttempts();
    if (lower == QLatin1String("storage_failed"))
        return l10n.errStorageFailed();
    // With vpnUsername set, a VPN username error that has no telling sentence reads as taken.
    if (auto fieldMessage = validationFieldMessage(l10n, validationErrors, {.vpnUsername = true}))
        return *fieldMessage;
    return sanitizeMessage(l10n, message, l10n.couldNotCreateAccount());
}

QString UserFacingErrors::socialAuth(const AppLocalizations& l10n,
                                     const std::optional<QString>& code,
                                     const std::optional<QString>& message,
                                     const ValidationErrors& validationErrors)
{
    // The provider failure text serves as the answer for token and authentication codes, and as
    // the fallback for sanitizeMessage.
    const QString fallback = socialProviderFallback(l10n);
    const QString lower = lowerCode(code);
    if (lower == QLatin1String("account_exists_use_password"))
        return l10n.errAccountExistsUsePassword();
    if (equalsAny(lower, {QLatin1String("invalid_token"), QLatin1String("not_authenticated"),
                          QLatin1String("unauthenticated")}))
        return fallback;
    if (lower == QLatin1String("vpn_username_taken"))
        return l10n.errVpnUsernameTaken();
    if (equalsAny(lower, {QLatin1String("too_many_attempts"), QLatin1String("rate_limited")}))
        return l10n.errTooManyAttempts();
    if (lower == QLatin1String("connection_failed"))
        return l10n.errConnectionFailed();
    if (lower == QLatin1String("storage_failed"))
        return l10n.errStorageFailed();
    // Applies only to the validation_error code. With other codes, token field errors go on to the
    // field checks, where they are unknown fields.
    if (lower == QLatin1String("validation_error")) {
        // A rejected provider token is the provider's failure, not a form the user can fix.
        for (const auto& [field, messages] : validationErrors)
            if (!messages.isEmpty() &&
                equalsAny(field.toLower(),
                          {QLatin1String("id_token"), QLatin1String("token"),
                           QLatin1String("access_token"), QLatin1String("provider")}))
                return fallback;
    }
    // knownFieldsOnly stops unknown fields from producing the generic validation text, so the
    // message is sanitized instead.
    if (auto fieldMessage = validationFieldMessage(l10n, validationErrors,
                                                   {.vpnUsername = true, .knownFieldsOnly = true}))
        return *fieldMessage;
    return sanitizeMessage(l10n, message, fallback);
}

// One text for every provider; socialAuth uses it as its fallback.
QString UserFacingErrors::socialProviderFallback(const AppLocalizations& l10n)
{
    return l10n.errGoogleSignInFailed();
}

QString UserFacingErrors::support(const AppLocalizations& l10n, const std::optional<QString>& code,
                                  const QString& fallback, const std::optional<QString>& message)
{
    const QString lower = lowerCode(code);
    if (lower == QLatin1String("ticket_not_found"))
        return l10n.errSupportTicketNotFound();
    if (lower == QLatin1String("ticket_already_closed"))
        return l10n.errSupportTicketAlreadyClosed();
    if (lower == QLatin1String("ticket_not_closed"))
        return l10n.errSupportTicketNotClosed();
    if (lower == QLatin1String("ticket_review_already_submitted"))
        return l10n.errSupportTicketReviewAlreadySubmitted();
    if (lower == QLatin1String("ticket_closed_cannot_reply"))
        return l10n.errSupportTicketClosedCannotReply();
    if (equalsAny(lower, {QLatin1String("not_authenticated"), QLatin1String("unauthenticated")}))
        return l10n.supportSanctumRequired();
    // Any "404" in the message counts, for example "Error 404 on tickets". This check runs after
    // the specific ticket codes.
    if (equalsAny(lower, {QLatin1String("not_found"), QLatin1String("http_404")}) ||
        (message && message->contains(QLatin1String("404"))))
        return l10n.supportLoadFailed();
    return sanitizeMessage(l10n, message, fallback);
}

QString UserFacingErrors::referrals(const AppLocalizations& l10n, std::optional<int> maxCodes,
                                    const std::optional<QString>& code, const QString& fallback,
                                    const std::optional<QString>& message,
                                    std::optional<int> retryAfterSeconds)
{
    const QString lower = lowerCode(code);
    // When the limit is absent, defaultReferralCodeLimit goes into the text.
    if (equalsAny(lower, {QLatin1String("referral_code_limit_reached"),
                          QLatin1String("max_codes_reached")}))
        return l10n.referralsCodeLimitReached(maxCodes.value_or(defaultReferralCodeLimit));
    if (equalsAny(lower, {QLatin1String("referral_bootstrap_code_locked"),
                          QLatin1String("cannot_archive_sole_bootstrap_code")}))
        return l10n.referralsBootstrapCodeLocked();
    // This is the only code here that uses retryAfterSeconds; see rateLimited.
    if (lower == QLatin1String("rate_limited"))
        return rateLimited(l10n, retryAfterSeconds);
    if (equalsAny(lower, {QLatin1String("not_authenticated"), QLatin1String("unauthenticated")}))
        return l10n.referralsSanctumRequired();
    return sanitizeMessage(l10n, message, fallback);
}

QString UserFacingErrors::referralsPayout(const AppLocalizations& l10n,
                                          const std::optional<QString>& code,
                                          const QString& fallback,
                                          const std::optional<QString>& message,
                                          std::optional<int> retryAfterSeconds)
{
    const QString lower = lowerCode(code);
    if (lower == QLatin1String("stripe_connect_onboarding_failed"))
        return l10n.payoutsStripeConnectFailed();
    if (equalsAny(lower, {QLatin1String("stripe_connect_required"),
                          QLatin1String("stripe_not_connected")}))
        return l10n.payoutsStripeConnectRequired();
    if (equalsAny(lower,
                  {QLatin1String("amount_below_threshold"), QLatin1String("payout_below_threshold"),
                   QLatin1String("below_threshold")}))
        return l10n.payoutsAmountBelowThreshold();
    if (equalsAny(lower, {QLatin1String("amount_exceeds_balance"),
                          QLatin1String("payout_exceeds_balance")}))
        return l10n.payoutsAmountExceedsBalance();
    if (lower == QLatin1String("rate_limited"))
        return rateLimited(l10n, retryAfterSeconds);
    if (equalsAny(lower, {QLatin1String("not_authenticated"), QLatin1String("unauthenticated")}))
        return l10n.referralsSanctumRequired();

    // When no code matched, the message is searched for payout phrases. An absent message becomes
    // empty and matches none of them.
    const QString lowerMessage = message ? message->toLower() : QString();
    if (lowerMessage.contains(QLatin1String("connect your payout account")))
        return l10n.payoutsStripeConnectRequired();
    if (lowerMessage.contains(QLatin1String("exceeds available balance")))
        return l10n.payoutsAmountExceedsBalance();
    if (containsAny(lowerMessage,
                    {QLatin1String("minimum payout"), QLatin1String("below threshold")}))
        return l10n.payoutsAmountBelowThreshold();
    return sanitizeMessage(l10n, message, fallback);
}

QString UserFacingErrors::vpnProfileUpdate(const AppLocalizations& l10n,
                                           const std::optional<QString>& code,
                                           const QString& fallback, std::optional<int> httpStatus,
                                           const std::optional<QString>& message)
{
    // Codes here are compared uppercased, so "primary_profile_locked" maps like
    // "PRIMARY_PROFILE_LOCKED".
    const QString upper = code ? code->toUpper() : QString();
    if (upper == QLatin1String("PRIMARY_PROFILE_LOCKED"))
        return l10n.errPrimaryProfileLocked();
    if (upper == QLatin1String("SANCTUM_REQUIRED"))
        return l10n.vpnProfilesSanctumRequired();
    if (upper == QLatin1String("VPN_PASSWORD_ALREADY_REVEALED"))
        return l10n.vpnProfilesPasswordAlreadyRevealed();
    if (upper == QLatin1String("VPN_PASSWORD_REVEAL_EXPIRED"))
        return l10n.vpnProfilesPasswordRevealExpired();
    if (equalsAny(upper, {QLatin1String("NOT_FOUND"), QLatin1String("404")}))
        return l10n.vpnProfilesPasswordApiUnavailable();
    // A status of 500 or more goes to sanitizeMessage even when the code is
    // PROFILE_ALREADY_CONNECTED.
    if (upper == QLatin1String("SERVER_ERROR") || (httpStatus && *httpStatus >= 500))
        return sanitizeMessage(l10n, message, fallback);
    // Shows the fallback without looking at the message.
    if (upper == QLatin1String("PROFILE_ALREADY_CONNECTED"))
        return fallback;
    return sanitizeMessage(l10n, message, fallback);
}

QString UserFacingErrors::sanitizeMessage(const AppLocalizations& l10n,
                                          const std::optional<QString>& message,
                                          const QString& fallback)
{
    // Absent or blank text gives the fallback.
    if (!message || message->trimmed().isEmpty())
        return fallback;
    const QString text = message->trimmed();
    const QString lower = text.toLower();

    // The service's generic wrappers say nothing the user can act on.
    if (equalsAny(lower, {QLatin1String("validation error"), QLatin1String("validation_error"),
                          QLatin1String("request failed")}) ||
        lower.startsWith(QLatin1String("validation error:")) ||
        lower.startsWith(QLatin1String("validation failed")) ||
        lower.contains(QLatin1String("unexpected error")) ||
        lower.startsWith(QLatin1String("unauthenticated")))
        return fallback;
    // Failed sign-in or connection wording, and the TLS verification failures checked below, all
    // give the connection-failed text.
    if (containsAny(lower,
                    {QLatin1String("could not sign in"), QLatin1String("check your connection")}))
        return l10n.errConnectionFailed();
    if (containsAny(lower, {QLatin1String("certificate_verify_failed"),
                            QLatin1String("unable to get local issuer certificate"),
                            QLatin1String("handshake error in client"),
                            QLatin1String("handshakeexception")}))
        return l10n.errConnectionFailed();
    // Developer text is never shown. API or HTTP traces read as connection trouble, and other
    // internals give the fallback. For example, "GET /api/v1/servers 500" gives the
    // connection-failed text, while "null pointer in Foo.cpp" gives the fallback.
    if (looksLikeDeveloperMessage(text))
        return looksLikeApiInfrastructureMessage(lower) ? l10n.errConnectionFailed() : fallback;
    if (looksLikeBadCredentials(text))
        return l10n.errInvalidCredentials();
    // Text holding one of these phrases is shown as the service wrote it, trimmed, for example
    // "Too many attempts, wait a minute".
    if (containsAny(lower,
                    {QLatin1String("already exists"), QLatin1String("try signing in"),
                     QLatin1String("email already"), QLatin1String("already registered"),
                     QLatin1String("check the form"), QLatin1String("please try again"),
                     QLatin1String("too many attempts"), QLatin1String("rate limit"),
                     QLatin1String("sign in required"), QLatin1String("not authenticated"),
                     QLatin1String("invalid credentials"), QLatin1String("incorrect password"),
                     QLatin1String("password is incorrect"), QLatin1String("username is taken"),
                     QLatin1String("vpn username")}))
        return text;
    // Anything else, however readable, is replaced by the fallback.
    return fallback;
}

} // namespace velmo
