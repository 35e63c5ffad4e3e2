#pragma once

#include <QString>

namespace velmo {

// Why a tunnel session was dropped; the name is the source of the sign-out it announces.
enum class TunnelSessionClearReason { manual, expired };

inline QString tunnelSessionClearReasonName(TunnelSessionClearReason reason)
{
    return reason == TunnelSessionClearReason::expired ? QStringLiteral("expired")
                                                       : QStringLiteral("manual");
}

} // namespace velmo
