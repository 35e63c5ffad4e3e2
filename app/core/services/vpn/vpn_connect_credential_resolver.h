#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace velmo {

// How a profile signs in, and which credentials a partner row brings along.
class VpnConnectCredentialResolver {
public:
    static inline const QString inlineAuthUserPass = QStringLiteral("inline_auth_user_pass");
    static inline const QString authUserPassRequiresClientPassword =
        QStringLiteral("auth_user_pass_requires_client_password");
    static inline const QString certOrKeyAuth = QStringLiteral("cert_or_key_auth");
    static inline const QString unknownAuth = QStringLiteral("unknown");

    // The user name and password for a partner row when both are there; two empty texts
    // otherwise. Only the user name is trimmed.
    static std::pair<QString, QString> resolve(const std::optional<QString>& authMode,
                                               const std::optional<QString>& password,
                                               const std::optional<QString>& username,
                                               const std::optional<QString>& alias,
                                               const std::optional<QString>& source);
    static QString describeConfigAuthMode(const QString& profile);
    static bool requiresClientUserPass(const QString& profile);
    // The profile's own block signs in when no password is given.
    static bool shouldDeferToInlineAuth(const QString& profile, const QString& password);
};

} // namespace velmo
