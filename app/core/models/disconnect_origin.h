#pragma once

#include <QString>

namespace velmo {

// Who asked for a disconnect: a plain lower-case text sent with every disconnect request.
class DisconnectOrigin {
public:
    static inline const QString user = QStringLiteral("user");
    static inline const QString userCancel = QStringLiteral("user_cancel");
    static inline const QString force = QStringLiteral("force");
    static inline const QString preConnect = QStringLiteral("pre_connect");
    static inline const QString serverSwitch = QStringLiteral("server_switch");
    static inline const QString sessionLeaseExpired = QStringLiteral("session_lease_expired");
    static inline const QString sessionExpired = QStringLiteral("session_expired");
    static inline const QString tapAdapter = QStringLiteral("tap_adapter");
    static inline const QString systemTrayExit = QStringLiteral("system_tray_exit");
    // The lease coordinator's disconnect on the service's must-disconnect order.
    static inline const QString serviceOrder = QStringLiteral("session_lease_must_disconnect");
    // The lease end's reason when no origin was ever recorded.
    static inline const QString disconnect = QStringLiteral("disconnect");
    // Recorded when a request carries no origin.
    static inline const QString unknown = QStringLiteral("unknown");

    // A switch hands the tunnel to the next server under the same lease; every other
    // disconnect ends it.
    static bool keepsSessionLease(const QString& origin);
};

} // namespace velmo
