/*
 * Repairs the TAP adapter automatically after a corruption report. It does nothing during a server
 * switch, during a manual reinstallation, or while another automatic recovery runs. Otherwise it
 * builds a fresh service from the factory, initialises a coordinator over it and runs the
 * recovery. Success is only traced; failures reach the engine through emitError as coded texts.
 */
#include "core/services/vpn/openvpn/local_open_vpn_tap_recovery.h"

#include "core/services/vpn/tap/tap_adapter_coordinator.h"
#include "core/services/vpn/tap/tap_adapter_global_state.h"
#include "core/services/vpn/tap/tap_adapter_service.h"
#include "core/utils/debug_trace.h"
#include "core/utils/uncaught_errors.h"

namespace velmo {

namespace {

const QString kSource = QStringLiteral("LocalOpenVpnTapRecovery");

} // namespace

QString LocalOpenVpnTapRecovery::elevationRequiredText()
{
    return QStringLiteral("TAP_ADAPTER_ELEVATION_REQUIRED: Administrator privileges are required "
                          "to fix the TAP adapter. Please run as administrator or grant UAC "
                          "permission when prompted.");
}

QString LocalOpenVpnTapRecovery::recoveryFailedPrefix()
{
    return QStringLiteral("TAP_ADAPTER_RECOVERY_FAILED: ");
}

QString LocalOpenVpnTapRecovery::unexpectedErrorText()
{
    return QStringLiteral("TAP_ADAPTER_ERROR: Failed to recover TAP adapter due to unexpected "
                          "error. Please restart the application as administrator.");
}

LocalOpenVpnTapRecovery::LocalOpenVpnTapRecovery(Hooks hooks, ServiceFactory makeService)
    : m_hooks(std::move(hooks)), m_makeService(std::move(makeService))
{
    // The default factory makes a new service for each recovery, so no state is shared between
    // attempts.
    if (!m_makeService)
        m_makeService = [] { return std::make_unique<TapAdapterService>(); };
}

QCoro::Task<void> LocalOpenVpnTapRecovery::handleCorruption(QString reason)
{
    // The switch hook may be unset; a null hook is treated as no switch.
    if (m_hooks.isServerSwitchInProgress && m_hooks.isServerSwitchInProgress()) {
        debugTrace(QStringLiteral("Server switch active; suppressing TAP corruption recovery"),
                   kSource);
        co_return;
    }
    const TapAdapterGlobalState& flags = TapAdapterGlobalState::instance();
    if (flags.isManualReinstallationInProgress()) {
        debugTrace(QStringLiteral("Automatic TAP adapter recovery disabled (manual reinstallation "
                                  "in progress)"),
                   kSource);
        co_return;
    }
    if (flags.isAutomaticRecoveryInProgress()) {
        debugTrace(QStringLiteral("Automatic TAP adapter recovery already in progress, skipping "
                                  "duplicate"),
                   kSource);
        co_return;
    }
    debugTrace(QStringLiteral("Recovering the TAP adapter: ") + reason, kSource);
    try {
        // The service is owned only for this call. The coordinator is declared after it, so it is
        // destroyed before the service it uses.
        const std::unique_ptr<TapAdapterService> service = m_makeService();
        TapAdapterCoordinator coordinator(*service);
        co_await coordinator.initialize();
        const TapRecoveryResult result = co_await coordinator.recoverTapAdapter();
        // needsElevation is read only for a failed result; every other failure gets the prefix
        // followed by the coordinator's message.
        if (result.success)
            debugTrace(result.message, kSource);
        else if (result.needsElevation)
            m_hooks.emitError(elevationRequiredText());
        else
            m_hooks.emitError(recoveryFailedPrefix() + result.message);
    } catch (...) {
        // Any exception, whether from the factory, initialisation or recovery, ends in the same
        // generic text.
        debugTrace(QStringLiteral("TAP adapter recovery failed: ") +
                       describeException(std::current_exception()),
                   kSource);
        m_hooks.emitError(unexpectedErrorText());
    }
}

} // namespace velmo
