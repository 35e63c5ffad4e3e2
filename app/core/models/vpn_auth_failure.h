#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace velmo {

// Why the service refused a tunnel session, in declaration order.
enum class VpnAuthFailureReason {
    accountSuspended,
    invalidCredentials,
    profileNotReady,
    profileAlreadyConnected,
    accountExpired,
    unknown,
};

// The member's name as log lines write it, e.g. "invalidCredentials".
inline QString vpnAuthFailureReasonName(VpnAuthFailureReason reason)
{
    switch (reason) {
    case VpnAuthFailureReason::accountSuspended:
        return QStringLiteral("accountSuspended");
    case VpnAuthFailureReason::invalidCredentials:
        return QStringLiteral("invalidCredentials");
    case VpnAuthFailureReason::profileNotReady:
        return QStringLiteral("profileNotReady");
    case VpnAuthFailureReason::profileAlreadyConnected:
        return QStringLiteral("profileAlreadyConnected");
    case VpnAuthFailureReason::accountExpired:
        return QStringLiteral("accountExpired");
    case VpnAuthFailureReason::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

// What the screens may offer the user after a refusal; no decision of the client rests on it.
enum class VpnAuthFailureAction { none, contactSupport, switchProfile };

// One profile of the account, as a refusal for a profile in use elsewhere lists them.
struct TakeoverProfile {
    qint64 id = 0;
    QString name;
    QString username;
    bool isConnected = false;

    // None unless the value is an object whose "id" reads as an integer.
    static std::optional<TakeoverProfile> tryParse(const nlohmann::json& value);

    friend bool operator==(const TakeoverProfile&, const TakeoverProfile&) = default;
};

// What a refusal for a profile connected on another device offers for a takeover.
struct ProfileTakeoverContext {
    std::optional<qint64> profileId;
    qint64 activeSessionsCount = 0;
    QList<TakeoverProfile> availableProfiles;
    bool canCreateProfile = false;
    std::optional<qint64> usedSlots;
    std::optional<qint64> maxVpnAccounts;

    // None unless the value is an object with "available_profiles", "active_sessions_count"
    // or "can_create_profile". A flag of another JSON kind fails the read.
    static std::optional<ProfileTakeoverContext> tryParse(const nlohmann::json& value);

    friend bool operator==(const ProfileTakeoverContext&, const ProfileTakeoverContext&) = default;
};

// A classified refusal of a tunnel session.
struct VpnAuthFailure {
    // With the reason's own action and text.
    explicit VpnAuthFailure(VpnAuthFailureReason failureReason = VpnAuthFailureReason::unknown)
        : reason(failureReason), action(defaultAction(failureReason)),
          message(defaultMessage(failureReason))
    {
    }

    VpnAuthFailureReason reason;
    VpnAuthFailureAction action;
    // The service's message when it gave one, else the reason's own text.
    QString message;
    std::optional<ProfileTakeoverContext> takeoverContext;

    // Suspended and expired accounts stay refused however often the client asks.
    bool shouldNotRetry() const
    {
        return reason == VpnAuthFailureReason::accountSuspended ||
               reason == VpnAuthFailureReason::accountExpired;
    }

    static QString defaultMessage(VpnAuthFailureReason reason);
    static VpnAuthFailureAction defaultAction(VpnAuthFailureReason reason);

    // The failure named by the answer's "data"."failure_reason" (else its
    // "entitlement_denial_code"); none when the answer names no reason. A flag of the wrong
    // JSON kind in the takeover data fails the read.
    static std::optional<VpnAuthFailure> tryParse(const nlohmann::json& answer);
    // The named failure, else an unknown one carrying `message` trimmed, or "Authentication
    // failed" when that is blank. Never none.
    static VpnAuthFailure resolveAuthFailure(const nlohmann::json& answer,
                                             const std::optional<QString>& message);

    friend bool operator==(const VpnAuthFailure&, const VpnAuthFailure&) = default;
};

} // namespace velmo
