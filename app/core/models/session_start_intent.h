#pragma once

#include <QString>

namespace velmo {

// Why a VPN session lease starts; sent on the wire as the value name.
enum class SessionStartIntent { connect, switch_, failover };

inline QString sessionStartIntentName(SessionStartIntent intent)
{
    switch (intent) {
    case SessionStartIntent::switch_:
        return QStringLiteral("switch");
    case SessionStartIntent::failover:
        return QStringLiteral("failover");
    case SessionStartIntent::connect:
        break;
    }
    return QStringLiteral("connect");
}

} // namespace velmo
