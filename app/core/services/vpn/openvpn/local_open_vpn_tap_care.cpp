/*
 * Builds one engine's tap hooks from a shared recovery and a shared health monitor. The monitor's
 * own corruption hook forwards to that same recovery. Each hook captures shared pointers, so
 * monitor, recovery and task set live as long as any copy of the hooks. A corruption line starts a
 * recovery in the background, tracked in the shared task set, and settle stops monitoring and then
 * waits for the monitor's work and those recoveries.
 */
#include "core/services/vpn/openvpn/local_open_vpn_tap_care.h"

#include "core/services/vpn/tap/tap_adapter_global_state.h"
#include "core/state/server_switch_state_store.h"
#include "core/utils/tracked_tasks.h"

namespace velmo {

namespace {

// A recovery nobody waits for keeps its recovery object to the end.
QCoro::Task<void> recoverDetached(std::shared_ptr<LocalOpenVpnTapRecovery> recovery, QString reason)
{
    // Taking the shared pointer by value keeps the recovery alive until this coroutine ends, even
    // if every hook has been dropped.
    co_await recovery->handleCorruption(std::move(reason));
}

QCoro::Task<void> settle(std::shared_ptr<LocalOpenVpnTapMonitor> monitor,
                         std::shared_ptr<TrackedTasks> recoveries)
{
    // Stopping first means no new timer checks start while the waits below run.
    monitor->stopHealthMonitoring();
    co_await monitor->whenIdle();
    co_await recoveries->whenIdle();
}

} // namespace

LocalOpenVpnTapHooks makeLocalOpenVpnTapCare(const LocalOpenVpnTapEngine& engine,
                                             LocalOpenVpnTapCareSettings settings)
{
    // A switch takes the tunnel down on purpose; that is no sign of a broken device.
    const auto isServerSwitchInProgress = [] {
        return ServerSwitchStateStore::instance().isInProgress();
    };
    auto recovery = std::make_shared<LocalOpenVpnTapRecovery>(
        LocalOpenVpnTapRecoveryHooks{engine.emitError, isServerSwitchInProgress},
        std::move(settings.makeRecoveryService));
    auto monitor = std::make_shared<LocalOpenVpnTapMonitor>(
        LocalOpenVpnTapMonitorHooks{
            engine.currentState, isServerSwitchInProgress, engine.updateState,
            engine.forceDisconnect, engine.emitError,
            [recovery](const QString& reason) { return recovery->handleCorruption(reason); }},
        settings.monitor, std::move(settings.tapService));

    auto recoveries = std::make_shared<TrackedTasks>();

    LocalOpenVpnTapHooks hooks;
    hooks.startHealthMonitoring = [monitor] { monitor->startHealthMonitoring(); };
    hooks.stopHealthMonitoring = [monitor] { monitor->stopHealthMonitoring(); };
    hooks.handleCorruption = [recovery, recoveries](const QString& line) {
        // The recovery is not awaited; tracking it in recoveries lets settle wait for it.
        recoveries->start(recoverDetached(recovery, line), QStringLiteral("TAP recovery"));
    };
    hooks.settle = [monitor, recoveries] { return settle(monitor, recoveries); };
    hooks.checkHealth = [monitor] { return monitor->checkHealth(); };
    hooks.isManualReinstallInProgress = [] {
        return TapAdapterGlobalState::instance().isManualReinstallationInProgress();
    };
    return hooks;
}

} // namespace velmo
