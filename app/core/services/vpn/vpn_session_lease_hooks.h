#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

namespace velmo {

// How the disconnect path ends the service's session lease. The lease coordinator installs
// its end call here; without one there is no lease to end.
struct VpnSessionLeaseHooks {
    // With `awaitRemote` the call waits (at most 2 s) for the service's answer.
    std::function<QCoro::Task<void>(QString reason, bool awaitRemote)> endActive;

    static VpnSessionLeaseHooks& shared()
    {
        static VpnSessionLeaseHooks hooks;
        return hooks;
    }
};

} // namespace velmo
