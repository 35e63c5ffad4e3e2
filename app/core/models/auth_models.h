#pragma once

#include "core/models/local_iso_time.h"
#include "core/models/vpn_auth_failure.h"
#include "core/models/vpn_profile_context.h"
#include "core/utils/clock.h"

#include <QDateTime>
#include <QString>

#include "platform/json.h"

#include <optional>

namespace velmo {

// The user block of a tunnel session.
struct User {
    QString id;
    QString username;
    QString email;
    // A time stamp as the service wrote it.
    QString expiresAt;
    bool isActive = false;

    // Missing or null members take their defaults; a member of another JSON kind fails the read
    // with FormatError.
    static User fromJson(const nlohmann::json& object);
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const User&, const User&) = default;
};

// The session block of a tunnel session.
struct Session {
    QString authenticatedAt;
    QString ipAddress;
    QString authMethod;

    static Session fromJson(const nlohmann::json& object);
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const Session&, const Session&) = default;
};

// A tunnel session: the service's grant to open VPN tunnels. One JSON form serves for the
// service's answers and for storage; the password is held in memory only and never written.
struct AuthData {
    User user;
    Session session;
    // The session block's issue time, else the answer's own.
    QString authenticatedAt;
    // The user block's expiry, else the answer's own.
    QString expiresAt;
    QString password;
    // The service's token for the session; its presence is what counts.
    std::optional<QString> configToken;
    std::optional<qint64> accountId;
    std::optional<qint64> profileId;
    std::optional<QDateTime> configTokenExpiresAt;

    // A member of the wrong JSON kind fails the read with FormatError. A relative token
    // lifetime ("config_token_expires_in") is counted from the clock's now.
    static AuthData fromJson(const nlohmann::json& object, const QString& password,
                             const Clock& clock = Clock::system());
    nlohmann::ordered_json toJson() const;

    // The placeholder session for servers of the public catalog; always valid.
    static AuthData velmoGuest(const Clock& clock = Clock::system());

    friend bool operator==(const AuthData&, const AuthData&) = default;
};

// The outcome of a tunnel sign-in or of a bearer exchange.
struct AuthResult {
    bool success = false;
    std::optional<QString> message;
    std::optional<AuthData> authData;
    std::optional<VpnAuthFailure> failure;
    std::optional<VpnProfileContext> profileContext;

    static AuthResult succeeded(AuthData data, std::optional<VpnProfileContext> context)
    {
        return {true, std::nullopt, std::move(data), std::nullopt, std::move(context)};
    }
    static AuthResult failed(QString message, std::optional<VpnAuthFailure> failure = std::nullopt,
                             std::optional<VpnProfileContext> context = std::nullopt)
    {
        return {false, std::move(message), std::nullopt, std::move(failure), std::move(context)};
    }
};

} // namespace velmo
