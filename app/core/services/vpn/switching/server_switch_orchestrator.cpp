/*
 * Runs one server switch once the switch lock is held. It builds the run's shared context, then
 * runs the setup, the disconnect phase and the wired-in reconnect phase in that order. Setup and
 * the disconnect phase never throw; they stop the run by setting the context's aborted flag, which
 * is checked after each of them. An abort after the disconnect still has to emit the completed
 * event, reset the session's switch id and release both locks. Errors of the reconnect phase
 * propagate to the caller.
 */
#include "core/services/vpn/switching/server_switch_orchestrator.h"

#include "core/managers/unified_lock_service.h"
#include "core/services/vpn/switching/switch_ui_coordinator.h"
#include "core/services/vpn/vpn_lock_operations.h"
#include "core/utils/logging/app_logger.h"

namespace velmo {

namespace {
const QString kCategory = QStringLiteral("server_switch");
} // namespace

QCoro::Task<void> ServerSwitchOrchestrator::runLockedSwitch(VpnServer target, QString fromServerId,
                                                            QString switchId)
{
    auto context = std::make_shared<SwitchRunContext>(target, fromServerId, switchId);
    SwitchOrchestratorSetup setup(m_parts);
    SwitchDisconnectPhase disconnectPhase(m_parts);

    co_await setup.run(context);
    if (context->aborted)
        co_return;

    co_await disconnectPhase.run(context);
    if (context->aborted) {
        AppLogger::info(QStringLiteral("SwitchToServer: aborted after disconnect (user cancel) — "
                                       "skipping reconnect"),
                        kCategory);
        // The completed event is what clears the switch flag and target that the started
        // event set; without it the next connect would report this switch as done.
        m_parts.ui->emitSwitchCompleted(context->target.id, false, std::nullopt,
                                        QStringLiteral("user_cancel"));
        m_parts.session->activeSwitchId.reset();
        // Failures to release either lock are swallowed, so the cancel path always returns
        // normally.
        try {
            m_parts.locks->releaseLock(VpnLockOperations::switchServer);
            m_parts.locks->releaseLock(VpnLockOperations::connectVpn);
        } catch (...) {
        }
        co_return;
    }

    // With no reconnect phase wired in, the run ends after the disconnect and still logs success.
    if (m_parts.later.reconnect)
        co_await m_parts.later.reconnect(context);
    AppLogger::info(QStringLiteral("✅ switchToServer: Server switch completed successfully for: ") +
                        context->target.name,
                    kCategory);
}

} // namespace velmo
