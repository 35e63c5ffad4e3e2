#pragma once

#include "core/models/vpn_config.h"
#include "core/services/vpn/vpn_status_event.h"
#include "core/utils/broadcast_stream.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace velmo {

// The platform's tunnel as the connection lifecycle sees it: start, stop and observe.
class PlatformVpnService {
public:
    using StageListener = std::function<void(const QString& stage)>;
    // The stage stream's failure; the stream ends after it.
    using StageErrorListener = std::function<void(const QString& error)>;
    using StatusListener = std::function<void(const VpnStatusEvent& event)>;

    virtual ~PlatformVpnService() = default;

    // Returns once the tunnel program runs, not when the tunnel is up.
    virtual QCoro::Task<void> startVpn(VpnConfig config) = 0;
    virtual QCoro::Task<void> stopVpn() = 0;
    virtual QCoro::Task<void> forceKillVpn() = 0;
    virtual QCoro::Task<bool> isConnected() = 0;
    virtual QCoro::Task<QString> getCurrentState() = 0;
    // Each call is a stream of its own; the subscription ends it.
    [[nodiscard]] virtual Subscription vpnStageStream(StageListener onStage,
                                                      StageErrorListener onError = {}) = 0;
    [[nodiscard]] virtual Subscription vpnStatusStream(StatusListener onStatus) = 0;
    virtual QCoro::Task<void> refreshConnectionMetrics() = 0;
    virtual QCoro::Task<void> restartUsageTrackingIfNeeded() = 0;
    virtual QCoro::Task<void> requestBatteryOptimizationExemption() = 0;
    // Returns at once; the tear-down goes on after it.
    virtual void dispose() = 0;
};

} // namespace velmo
