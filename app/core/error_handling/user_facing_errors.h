#pragma once

#include "core/models/validation_errors.h"

#include <QString>

#include <exception>
#include <optional>

namespace velmo {

class AppLocalizations;

// What the service said besides its message about a failed account call.
struct AuthErrorDetails {
    std::optional<QString> errorCode = std::nullopt;
    ValidationErrors validationErrors = {};
    // A sign-in form: field errors and credential messages read as bad credentials.
    bool loginContext = false;
};

// Turns a failure, per domain, into the text a screen shows: a text of the table, or the
// service's own words for a few recognised messages. Anything that looks technical (HTTP
// statuses, exception names, stack frames, API routes, TLS failures) becomes the caller's
// fallback. Service codes are compared in lower case (upper case for profile updates); an
// absent code matches nothing.
class UserFacingErrors {
public:
    // The limit of referral codes named when the service does not say it.
    static constexpr int defaultReferralCodeLimit = 5;

    // A failed connect: `error` is what was thrown (none when only a message is known).
    static QString vpn(const AppLocalizations& l10n, std::exception_ptr error = nullptr,
                       const std::optional<QString>& rawMessage = std::nullopt);
    // Failures the screens leave unsaid: already connected, not signed in, no credentials.
    static bool shouldSuppressVpnError(std::exception_ptr failure);
    // The same for a failure known only by its text (an absent error is the empty text).
    static bool shouldSuppressVpnErrorText(const QString& errorText);

    static QString auth(const AppLocalizations& l10n, const QString& fallback,
                        const std::optional<QString>& message,
                        const AuthErrorDetails& details = {});
    static QString registration(const AppLocalizations& l10n, const std::optional<QString>& code,
                                const std::optional<QString>& message,
                                const ValidationErrors& validationErrors = {});
    static QString socialAuth(const AppLocalizations& l10n, const std::optional<QString>& code,
                              const std::optional<QString>& message,
                              const ValidationErrors& validationErrors = {});
    static QString socialProviderFallback(const AppLocalizations& l10n);
    static QString support(const AppLocalizations& l10n, const std::optional<QString>& code,
                           const QString& fallback, const std::optional<QString>& message);
    static QString referrals(const AppLocalizations& l10n, std::optional<int> maxCodes,
                             const std::optional<QString>& code, const QString& fallback,
                             const std::optional<QString>& message,
                             std::optional<int> retryAfterSeconds);
    static QString referralsPayout(const AppLocalizations& l10n, const std::optional<QString>& code,
                                   const QString& fallback, const std::optional<QString>& message,
                                   std::optional<int> retryAfterSeconds);
    static QString vpnProfileUpdate(const AppLocalizations& l10n,
                                    const std::optional<QString>& code, const QString& fallback,
                                    std::optional<int> httpStatus,
                                    const std::optional<QString>& message);

    // The shared cleaning step: the message itself only when it reads as meant for users.
    static QString sanitizeMessage(const AppLocalizations& l10n,
                                   const std::optional<QString>& message, const QString& fallback);
};

} // namespace velmo
