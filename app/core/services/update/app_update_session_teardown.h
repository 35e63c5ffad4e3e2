#pragma once

#include <QCoroTask>

namespace velmo {

// Asked by the VPN authentication recovery whether an update is still tearing down a stale
// tunnel session. Updates never do on the desktop: the installer replaces the whole program.
class AppUpdateSessionTeardown {
public:
    static QCoro::Task<bool> isStaleTunnelRecoveryPending();
};

} // namespace velmo
