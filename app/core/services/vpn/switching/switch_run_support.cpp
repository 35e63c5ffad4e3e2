/*
 * Helpers shared by the phases of a switch run. They read tunnel and cancel state through the VPN
 * port, find the server actually connected, select it on the home screen, reset the switch UI,
 * release locks and start a seamless connect. Several of them swallow or log failures, so
 * bookkeeping or UI steps do not throw into the switch.
 */
#include "core/services/vpn/switching/switch_run_support.h"

#include "core/managers/unified_lock_service.h"
#include "core/models/switch_phase.h"
#include "core/services/vpn/switching/server_switch_orchestrator.h"
#include "core/services/vpn/switching/switch_connect_facade.h"
#include "core/services/vpn/switching/switch_home_screen.h"
#include "core/services/vpn/switching/switch_ui_coordinator.h"
#include "core/services/vpn/switching/switch_vpn_port.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "core/services/vpn/vpn_lock_operations.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"

namespace velmo::switch_run {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

bool isFailureState(const QString& stage)
{
    return stage == QStringLiteral("error") || stage == QStringLiteral("denied") ||
           stage == QStringLiteral("no_connection");
}

bool isUserCancel(const SwitchVpnPort& vpn)
{
    // A set cancel flag counts as a user cancel only when UnifiedVpnService classes the last
    // disconnect origin as a user one.
    return vpn.connectCancelRequested() &&
           UnifiedVpnService::isUserDisconnectOrigin(vpn.lastDisconnectOrigin());
}

QCoro::Task<bool> isTunnelUp(SwitchVpnPort& vpn)
{
    try {
        // The cheap state check comes first, and the engine is asked only when the service does
        // not report connected. An exception from either check ends in false.
        if (vpn.connectionState() == VpnConnectionState::connected)
            co_return true;
        const bool engineUp = co_await vpn.isEngineConnected();
        co_return engineUp;
    } catch (...) {
    }
    co_return false;
}

ConnectedServer resolveConnectedServer(const SwitchRunParts& parts, const VpnServer& target)
{
    ConnectedServer found;
    std::optional<QString> actualId;
    try {
        // A throw here is treated like having no connected server, so the target id is used.
        actualId = parts.deps->vpnService->connectedServerId();
    } catch (...) {
    }
    // Example: the target is A and the service holds B, which gives newServerId B and mismatch
    // true. If the service holds none, the result is A with no mismatch.
    found.newServerId = actualId.value_or(target.id);
    found.mismatch = actualId && *actualId != target.id;
    if (found.mismatch) {
        AppLogger::info(QStringLiteral("SwitchToServer: connected server differs from target "
                                       "(target=%1 actual=%2)")
                            .arg(target.id, *actualId),
                        kCategory);
        try {
            // actual stays empty when the catalog lookup throws, even though mismatch is true.
            found.actual = parts.catalog.serverById(*actualId);
        } catch (...) {
        }
    }
    return found;
}

QCoro::Task<void> selectAndSave(const ServerSwitchDependencies& deps, VpnServer server)
{
    try {
        // Saving runs only after the home-screen selection succeeded. A failure of either step is
        // logged, not thrown.
        co_await deps.serverCoordinator->switchToServer(server);
        co_await deps.saveSelectedServer(server);
    } catch (...) {
        AppLogger::warning(QStringLiteral("SwitchToServer: selecting ") + server.id +
                               QStringLiteral(" failed: ") +
                               describeException(std::current_exception()),
                           kCategory);
    }
}

void resetUi(const SwitchRunParts& parts)
{
    parts.ui->stopConnectingFeedback();
    parts.ui->updatePhase(SwitchPhase::finalizing);
    parts.ui->clearSwitchMask();
}

void releaseQuietly(const SwitchRunParts& parts, const QString& operation)
{
    try {
        parts.locks->releaseLock(operation);
    } catch (...) {
    }
}

bool isSwitchContextActive(const SwitchRunParts& parts, const QString& switchId)
{
    // Either condition is enough. The lock may be held while the session names another id, or the
    // session may still name this run after the lock is gone.
    return parts.locks->isOperationActive(VpnLockOperations::switchServer) ||
           parts.session->activeSwitchId == switchId;
}

void kickoffSeamless(const SwitchRunParts& parts, const std::shared_ptr<SwitchRunContext>& context,
                     std::function<void(std::exception_ptr)> settled)
{
    // The locked owner is passed as keepAlive, so it lives until the connect answers; an expired
    // owner gives an empty pointer.
    context->trackSeamlessKickoff(parts.deps->switchConnect->connectSeamless(), std::move(settled),
                                  parts.owner.lock());
}

} // namespace velmo::switch_run
