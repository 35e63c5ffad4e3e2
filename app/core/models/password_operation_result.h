#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace velmo {

// The outcome of a VPN password change or reset.
struct PasswordOperationResult {
    bool success = false;
    std::optional<QString> message;
    // On a successful reset: "credentials_reveal_available" when the password can be shown.
    std::optional<QString> errorCode;
    std::optional<std::map<QString, QStringList>> validationErrors;
    std::optional<int> statusCode;

    static PasswordOperationResult notAuthenticated()
    {
        return {false, std::nullopt, QStringLiteral("not_authenticated"), std::nullopt,
                std::nullopt};
    }
    static PasswordOperationResult connectionFailed()
    {
        return {false, std::nullopt, QStringLiteral("connection_failed"), std::nullopt,
                std::nullopt};
    }
    static PasswordOperationResult done() { return {true, {}, {}, {}, {}}; }
};

} // namespace velmo
