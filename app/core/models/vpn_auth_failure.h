#pragma once

#include <QString>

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

// A classified refusal of a tunnel session.
struct VpnAuthFailure {
    VpnAuthFailureReason reason = VpnAuthFailureReason::unknown;
};

} // namespace velmo
