#pragma once

#include "core/models/account_models.h"
#include "core/models/session_identity.h"
#include "core/models/validation_errors.h"
#include "core/models/vpn_profile_info.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace velmo {

// The outcome of a sign-in, a Google sign-in, a password-reset request or a verification
// resend. Failures carry the service's message and codes, or "connection_failed", or
// "storage_failed" when this device could not store what the service answered.
struct AccountAuthResult {
    bool success = false;
    // On a sign-in success; the empty text when the answer had none.
    std::optional<QString> token;
    std::optional<AccountUser> user;
    std::optional<QString> message;
    std::optional<QString> errorCode;
    std::optional<ValidationErrors> validationErrors;
    std::optional<VpnProfileInfo> vpn;
    QStringList nextSteps;
    // A Google sign-in that created the account.
    bool isNewUser = false;
    QStringList usernameSuggestions;
    std::optional<QString> resolvedVpnUsername;
    // On a Google sign-in failure.
    std::optional<int> httpStatus;
    SessionIdentityKind identityKind = SessionIdentityKind::unknown;
    AccountCapabilities capabilities;

    static AccountAuthResult plainSuccess();
    static AccountAuthResult connectionFailure();
    static AccountAuthResult storageFailure();
    static AccountAuthResult failure(QString message, std::optional<QString> errorCode);

    friend bool operator==(const AccountAuthResult&, const AccountAuthResult&) = default;
};

inline const QString kConnectionFailedCode = QStringLiteral("connection_failed");
inline const QString kStorageFailedCode = QStringLiteral("storage_failed");

// The outcome of a sign-up.
struct RegisterResult {
    bool success = false;
    std::optional<QString> resolvedVpnUsername;
    QStringList nextSteps;
    std::optional<QString> message;
    std::optional<QString> errorCode;
    std::optional<ValidationErrors> validationErrors;
    QStringList usernameSuggestions;
    std::optional<VpnProfileInfo> vpn;

    // The sign-up could not be sent, or its answer could not be read or stored.
    static RegisterResult connectionFailure();
    // The account was created, but this device could not store its session.
    static RegisterResult storageFailure();

    friend bool operator==(const RegisterResult&, const RegisterResult&) = default;
};

// The outcome of the availability check of a VPN user name.
struct VpnUsernameCheckResult {
    // The service answered the check.
    bool success = false;
    bool available = false;
    QStringList errors;
    QStringList suggestions;

    friend bool operator==(const VpnUsernameCheckResult&, const VpnUsernameCheckResult&) = default;
};

} // namespace velmo
