#pragma once

#include <QCoroTask>

namespace velmo {

// The platform tunnel for callers that do not hold the VPN service.
class VelmoVpn {
public:
    static QCoro::Task<bool> isConnected();
    static QCoro::Task<void> stopVpn();
    static QCoro::Task<void> requestBatteryOptimizationExemption();
};

} // namespace velmo
