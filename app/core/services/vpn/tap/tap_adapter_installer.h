#pragma once

#include "core/services/vpn/tap/tap_adapter_records.h"

#include <QCoroTask>

#include <chrono>
#include <functional>

namespace velmo {

struct TapAdapterInstallerTimings {
    // Rounds of waiting for another automatic creation, and the pause of each.
    int concurrentRounds = 5;
    std::chrono::milliseconds concurrentRoundPause{std::chrono::seconds(1)};
    std::chrono::milliseconds claimPause{50};
    // Between creating the adapter and the first probe: Windows' new adapter needs a moment to
    // appear; `ip` returns once the device is there, so nothing is waited for here.
#ifdef Q_OS_WIN
    std::chrono::milliseconds settleAfterCreation{std::chrono::seconds(3)};
#else
    std::chrono::milliseconds settleAfterCreation{0};
#endif
    int verificationProbes = 3;
    std::chrono::milliseconds probeGap{std::chrono::seconds(2)};
};

// Creates "VelmoVPN-TAP" when the probe says something is missing, then waits until the
// probe agrees it is there.
class TapAdapterInstaller {
public:
    using Timings = TapAdapterInstallerTimings;
    using CheckDriverStatus = std::function<QCoro::Task<DriverStatus>()>;
    using CreateAdapter = std::function<QCoro::Task<TapResult>(QString name)>;

    static QCoro::Task<InstallationResult> ensureAdapterExists(CheckDriverStatus checkDriverStatus,
                                                               CreateAdapter createAdapter,
                                                               Timings timings = {});

private:
    static QCoro::Task<InstallationResult> createAndVerify(CheckDriverStatus checkDriverStatus,
                                                           CreateAdapter createAdapter,
                                                           Timings timings);
};

} // namespace velmo
