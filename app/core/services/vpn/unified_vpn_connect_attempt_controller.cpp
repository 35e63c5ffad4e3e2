/*
 * Keeps the runtime flags of a connect attempt consistent when it is reset or cut short. Resetting
 * clears the connect, disconnect and cancel flags, stops the animation and cancels the connection
 * timeout. Aborting does all of that and then forces the disconnected stage and state and notifies
 * listeners. The state and notify callbacks are optional and are skipped when empty.
 */
#include "core/services/vpn/unified_vpn_connect_attempt_controller.h"

#include "core/models/vpn_platform_stage.h"
#include "core/services/vpn/unified_vpn_ui_bridge.h"
#include "core/services/vpn/vpn_lifecycle_timers.h"
#include "core/services/vpn/vpn_runtime_state.h"
#include "core/utils/logging/app_logger.h"

namespace velmo {

UnifiedVpnConnectAttemptController::UnifiedVpnConnectAttemptController(
    VpnRuntimeState& runtime, UnifiedVpnUiBridge& uiBridge, VpnLifecycleTimers& timers,
    std::function<void(VpnConnectionState)> updateConnectionState,
    std::function<void()> notifyListeners)
    : m_runtime(runtime), m_uiBridge(uiBridge), m_timers(timers),
      m_updateConnectionState(std::move(updateConnectionState)),
      m_notifyListeners(std::move(notifyListeners))
{
}

void UnifiedVpnConnectAttemptController::resetConnectAttemptFlags(const QString& reason)
{
    AppLogger::info(QStringLiteral("Connect attempt flags reset (%1)").arg(reason),
                    QStringLiteral("vpn"));
    // Clears isDisconnecting too, so a reset also ends a disconnect in flight as far as these
    // flags go.
    m_runtime.isConnecting = false;
    m_runtime.isDisconnecting = false;
    m_runtime.connectCancelRequested = false;
    m_uiBridge.updateAnimationState(false);
    m_timers.cancelConnectionTimeout();
}

void UnifiedVpnConnectAttemptController::abortConnectAttempt(const QString& reason)
{
    AppLogger::vpn(QStringLiteral("Connect aborted: ") + reason, true, true);
    resetConnectAttemptFlags(reason);
    // The runtime stage is set directly, and the connection state goes through the callback. Each
    // callback runs only when set.
    m_runtime.vpnState = VpnStage::disconnected;
    if (m_updateConnectionState)
        m_updateConnectionState(VpnConnectionState::disconnected);
    if (m_notifyListeners)
        m_notifyListeners();
}

} // namespace velmo
