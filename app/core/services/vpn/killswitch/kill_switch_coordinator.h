#pragma once

#include "core/services/vpn/killswitch/kill_switch_driver.h"

#include <QCoroTask>

#include <chrono>
#include <functional>

namespace velmo {

struct KillSwitchCoordinatorTimings {
    std::chrono::milliseconds connectPollInterval{500};
    int connectPollTries = 60;
};

// Decides whether the kill switch follows the connection's turning points. On this product
// it never does: only the start-up disarm runs.
class KillSwitchCoordinator {
public:
    KillSwitchCoordinator(KillSwitchDriver& driver, std::function<QCoro::Task<bool>()> isConnected,
                          KillSwitchCoordinatorTimings timings = {});

    // The coordinator of the process's VPN service.
    static KillSwitchCoordinator& instance();

    // Lifts the rules a former arming left behind; failures are logged, never raised.
    QCoro::Task<void> disarmWhenProductDisabled();
    QCoro::Task<void> onVpnConnectStartedWatcher();
    QCoro::Task<void> onVpnConnected();
    QCoro::Task<void> onVpnDisconnectBegin();
    QCoro::Task<void> onVpnDisconnectEnd();
    QCoro::Task<void> refreshHandshakeRules() { co_return; }

private:
    QCoro::Task<bool> shouldApplyOnDisconnect() { co_return false; }

    KillSwitchDriver& m_driver;
    std::function<QCoro::Task<bool>()> m_isConnected;
    KillSwitchCoordinatorTimings m_timings;
};

} // namespace velmo
