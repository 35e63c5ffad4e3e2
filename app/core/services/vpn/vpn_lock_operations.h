#pragma once

#include <QString>

namespace velmo {

// The named locks of the VPN lifecycle.
struct VpnLockOperations {
    static inline const QString connectVpn = QStringLiteral("connect_vpn");
    static inline const QString disconnectVpn = QStringLiteral("disconnect_vpn");
    static inline const QString switchServer = QStringLiteral("switch_server");
};

} // namespace velmo
