/*
 * Passes the connection's turning points to the kill-switch driver, but each event handler first
 * awaits shouldApplyOnDisconnect. That check always yields false, so every handler returns before
 * it logs or touches the driver. disarmWhenProductDisabled is the one method that always reaches
 * the driver. instance builds a single process-wide coordinator over the Linux VPN service's
 * driver, with the VPN service's connection check.
 */
#include "core/services/vpn/killswitch/kill_switch_coordinator.h"

#include "core/services/vpn/linux_vpn_service.h"
#include "core/utils/async_utils.h"
#include "core/utils/logging/app_logger.h"

namespace velmo {

namespace {

const QString kCategory = QStringLiteral("vpn");

} // namespace

KillSwitchCoordinator::KillSwitchCoordinator(KillSwitchDriver& driver,
                                             std::function<QCoro::Task<bool>()> isConnected,
                                             KillSwitchCoordinatorTimings timings)
    : m_driver(driver), m_isConnected(std::move(isConnected)), m_timings(timings)
{
}

// The function-local static is built on the first call and shared afterwards.
KillSwitchCoordinator& KillSwitchCoordinator::instance()
{
    // Holds no Qt object; the VPN service it reaches lives as long as the application.
    static KillSwitchCoordinator coordinator(
        VpnServiceFactory::createLinuxVpnService().killSwitch(),
        [] { return VpnServiceFactory::createVpnService().isConnected(); });
    return coordinator;
}

QCoro::Task<void> KillSwitchCoordinator::disarmWhenProductDisabled()
{
    AppLogger::info(
        QStringLiteral("KS coordinator: disarming legacy desktop rules (product disabled)"),
        kCategory);
    try {
        // A std::exception from the disarm is logged as a warning and not rethrown. Any other
        // exception type still reaches the caller.
        co_await m_driver.setKillSwitchEnabled(false);
    } catch (const std::exception& error) {
        AppLogger::warning(QStringLiteral("KS coordinator: legacy disarm failed: %1")
                               .arg(QString::fromUtf8(error.what())),
                           kCategory);
    }
}

QCoro::Task<void> KillSwitchCoordinator::onVpnConnectStartedWatcher()
{
    const bool apply = co_await shouldApplyOnDisconnect();
    if (!apply)
        co_return;
    AppLogger::info(QStringLiteral("KS coordinator: connect watcher started"), kCategory);
    // With the default timings this polls at most 60 times, 500 ms apart, so for about 30 seconds.
    for (int attempt = 0; attempt < m_timings.connectPollTries; ++attempt) {
        const bool connected = co_await m_isConnected();
        if (connected) {
            // onVpnConnected checks the gate again before it reaches the driver.
            co_await onVpnConnected();
            co_return;
        }
        co_await delayFor(m_timings.connectPollInterval);
    }
    AppLogger::warning(QStringLiteral("KS coordinator: connect watcher timed out"), kCategory);
}

QCoro::Task<void> KillSwitchCoordinator::onVpnConnected()
{
    const bool apply = co_await shouldApplyOnDisconnect();
    if (!apply)
        co_return;
    AppLogger::info(QStringLiteral("KS coordinator: onVpnConnected"), kCategory);
    co_await m_driver.reconcileKillSwitchOnConnect();
}

QCoro::Task<void> KillSwitchCoordinator::onVpnDisconnectBegin()
{
    const bool apply = co_await shouldApplyOnDisconnect();
    if (!apply)
        co_return;
    AppLogger::info(QStringLiteral("KS coordinator: disconnect begin"), kCategory);
    co_await m_driver.killSwitchOnDisconnectBegin();
}

QCoro::Task<void> KillSwitchCoordinator::onVpnDisconnectEnd()
{
    const bool apply = co_await shouldApplyOnDisconnect();
    if (!apply)
        co_return;
    AppLogger::info(QStringLiteral("KS coordinator: disconnect end (bg=false)"), kCategory);
    co_await m_driver.killSwitchOnDisconnectEnd();
}

} // namespace velmo
