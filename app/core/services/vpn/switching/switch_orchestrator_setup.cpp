/*
 * Runs the opening steps of a server switch before anything is disconnected: it marks the switch
 * as the session's active one, persists the target as the selected server, announces the switch
 * and starts the connecting feedback, then makes sure the target's VPN profile is available. Only
 * the profile check can stop the switch; failures to persist or announce are ignored or logged.
 * When the profile cannot be confirmed, abortForMissingProfile undoes the UI and lock state and
 * run marks the context aborted so later steps can see it.
 */
#include "core/events/app_event_bus.h"
#include "core/exceptions/app_exceptions.h"
#include "core/managers/unified_lock_service.h"
#include "core/services/vpn/switching/server_switch_orchestrator.h"
#include "core/services/vpn/switching/switch_home_screen.h"
#include "core/services/vpn/switching/switch_ui_coordinator.h"
#include "core/services/vpn/vpn_lock_operations.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"

namespace velmo {

namespace {

// Log category for every message in this file.
const QString kCategory = QStringLiteral("server_switch");

// Runs one clean-up step and swallows anything it throws, so a failing step does not stop the
// steps after it.
template <typename Step>
void ignoringFailure(Step step)
{
    try {
        step();
    } catch (...) {
    }
}

} // namespace

QCoro::Task<void> SwitchOrchestratorSetup::run(std::shared_ptr<SwitchRunContext> context)
{
    const ServerSwitchDependencies& deps = *m_parts.deps;
    // Set first so the session treats this run as the live switch from the start;
    // abortForMissingProfile resets it.
    m_parts.session->activeSwitchId = context->switchId;
    AppLogger::info(QStringLiteral("SwitchToServer: switchId=%1 started").arg(context->switchId),
                    kCategory);

    try {
        co_await deps.saveSelectedServer(context->target);
        AppLogger::info(QStringLiteral("SwitchToServer: Persisted %1 before disconnect")
                            .arg(context->target.id),
                        kCategory);
    } catch (...) {
    }

    try {
        m_parts.bus->publish(VpnServerSwitchStartedEvent(context->fromServerId, context->target.id,
                                                         context->target.name));
        m_parts.ui->startConnectingFeedback();
        AppLogger::info(
            QStringLiteral("📣 switchToServer: Emitted VpnServerSwitchStartedEvent (pre-guard) "
                           "from=%1 to=%2")
                .arg(context->fromServerId, context->target.id),
            kCategory);
    } catch (...) {
        AppLogger::warning(QStringLiteral("switchToServer: Announcing the switch failed: ") +
                               describeException(std::current_exception()),
                           kCategory);
    }

    // ready stays false only when ensureProfileReady threw, whether by timeout, an empty fetch or
    // any other error; the abort itself runs after the catch block.
    bool ready = false;
    try {
        co_await ensureProfileReady(context->target);
        ready = true;
    } catch (...) {
        AppLogger::error(
            QStringLiteral("SwitchToServer: Preflight config unavailable — aborting before "
                           "disconnect"),
            kCategory, describeException(std::current_exception()));
    }
    if (!ready) {
        abortForMissingProfile(*context);
        context->aborted = true;
    }
}

QCoro::Task<void> SwitchOrchestratorSetup::ensureProfileReady(VpnServer target)
{
    AppLogger::info(
        QStringLiteral("SwitchToServer: Preflight (Windows/Linux) ensuring config ready before "
                       "disconnect"),
        kCategory);
    // A cached profile skips the fetch. Otherwise the fetch gets at most timings.preflightLimit,
    // after which waitAtMost fails with the TimeoutException built below, and a fetch that
    // finishes but reports false becomes a VpnConnectionException; either makes run abort.
    const bool cached = co_await m_parts.preflight.isCached(target.id);
    if (!cached) {
        AppLogger::info(QStringLiteral("SwitchToServer: Config not cached; attempting quick "
                                       "prefetch"),
                        kCategory);
        const auto limit = m_parts.timings.preflightLimit;
        const bool fetched = co_await waitAtMost(
            m_parts.preflight.fetch(target.id), limit,
            [limit] {
                return std::make_exception_ptr(
                    TimeoutException(QStringLiteral("Config prefetch timed out"), limit));
            },
            QStringLiteral("switch profile prefetch"));
        if (!fetched)
            throw VpnConnectionException(QStringLiteral("Config prefetch returned empty"),
                                         std::nullopt);
    }
    AppLogger::info(QStringLiteral("SwitchToServer: Preflight config ready (cached=%1)")
                        .arg(cached ? QStringLiteral("true") : QStringLiteral("false")),
                    kCategory);
}

// Reports the switch as failed with reason config_unavailable, asks for a server list refresh,
// then unwinds feedback, mask and switch lock. The phase goes to finalizing before the mask is
// cleared, because the phase only updates while the mask is active.
void SwitchOrchestratorSetup::abortForMissingProfile(const SwitchRunContext& context)
{
    const ServerSwitchDependencies& deps = *m_parts.deps;
    ignoringFailure([&] {
        m_parts.ui->emitSwitchCompleted(context.target.id, false, std::nullopt,
                                        QStringLiteral("config_unavailable"));
    });
    ignoringFailure([&] {
        m_parts.bus->publish(ServerListRefreshRequestEvent(QStringLiteral("config_unavailable"),
                                                           false, QVariantMap()));
    });
    ignoringFailure([&] { m_parts.ui->stopConnectingFeedback(); });
    ignoringFailure([&] { deps.stateProvider->updateSwitchingPhase(SwitchPhase::finalizing); });
    ignoringFailure([&] { deps.stateProvider->clearSwitchingMask(); });
    ignoringFailure([&] { m_parts.locks->releaseLock(VpnLockOperations::switchServer); });
    // Reset last and outside ignoringFailure, so the session stops naming this switch even if
    // earlier steps failed.
    m_parts.session->activeSwitchId.reset();
}

} // namespace velmo
