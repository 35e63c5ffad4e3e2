/*
 * Drives the home-screen side of a switch: the switching mask, the connecting loading state with
 * its pulse animation, the switching phase and the completion event. Each screen action runs
 * through guarded, so a throw from the state provider or the managers is logged under the
 * server_switch category instead of reaching the switch. Only a failed mask start is logged as an
 * error; the others are logged as warnings.
 */
#include "core/services/vpn/switching/switch_ui_coordinator.h"

#include "core/services/vpn/switching/switch_event_publisher.h"
#include "core/services/vpn/switching/switch_home_screen.h"
#include "core/state/loading_state_manager.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"

#include <exception>

namespace velmo {

namespace {

const QString kCategory = QStringLiteral("server_switch");

// Runs step and, on any exception, logs the failure prefix followed by the exception's
// description; asError picks the error level over warning.
template <typename Step>
void guarded(Step step, const QString& failure, bool asError = false)
{
    try {
        step();
    } catch (...) {
        const QString text = failure + describeException(std::current_exception());
        if (asError)
            AppLogger::error(text, kCategory);
        else
            AppLogger::warning(text, kCategory);
    }
}

} // namespace

SwitchUiCoordinator::SwitchUiCoordinator(const ServerSwitchDependencies& deps,
                                         SwitchEventPublisher* publisher)
    : m_deps(deps), m_publisher(publisher ? *publisher : SwitchEventPublisher::instance())
{
}

void SwitchUiCoordinator::startSwitchMask(const VpnServer& server)
{
    guarded(
        [&] {
            m_deps.stateProvider->startSwitchingMask(server.id, server.name);
            AppLogger::info(QStringLiteral("Started switching mask for actual server switch"),
                            kCategory);
        },
        QStringLiteral("Failed to start switching mask: "), true);
}

void SwitchUiCoordinator::clearSwitchMask()
{
    guarded([&] { m_deps.stateProvider->clearSwitchingMask(); },
            QStringLiteral("Failed to clear switching mask: "));
}

void SwitchUiCoordinator::startConnectingFeedback()
{
    guarded(
        [&] {
            // Loading and pulse share one guarded step, so a throw from startLoading also skips
            // startPulseAnimation.
            m_deps.loadingStateManager->startLoading(LoadingStateManager::connectionKey,
                                                     QStringLiteral("Connecting..."));
            m_deps.animationManager->startPulseAnimation();
        },
        QStringLiteral("Failed to start connecting feedback: "));
}

void SwitchUiCoordinator::stopConnectingFeedback()
{
    guarded(
        [&] {
            // A throw from stopLoading skips stopPulseAnimation within this step.
            m_deps.loadingStateManager->stopLoading(LoadingStateManager::connectionKey);
            m_deps.animationManager->stopPulseAnimation();
        },
        QStringLiteral("Failed to stop connecting feedback: "));
}

void SwitchUiCoordinator::updatePhase(SwitchPhase phase)
{
    guarded([&] { m_deps.stateProvider->updateSwitchingPhase(phase); },
            QStringLiteral("Failed to update switching phase: "));
}

void SwitchUiCoordinator::finalizeSwitchUi()
{
    guarded(
        [&] {
            // Phase and mask share one guard, so a failed phase update skips the mask clear. The
            // feedback stop below runs in any case, under its own guard.
            m_deps.stateProvider->updateSwitchingPhase(SwitchPhase::finalizing);
            m_deps.stateProvider->clearSwitchingMask();
        },
        QStringLiteral("Failed to finalize switch UI: "));
    stopConnectingFeedback();
}

void SwitchUiCoordinator::emitSwitchCompleted(const QString& newServerId, bool success,
                                              std::optional<std::chrono::microseconds> duration,
                                              std::optional<QString> error)
{
    // This call is not guarded, so a throw from the publisher reaches the caller.
    m_publisher.publishCompleted(newServerId, success, duration, std::move(error));
}

QCoro::Task<void> SwitchKillSwitchPhase::armForSwitchGap(QString)
{
    co_return;
}

} // namespace velmo
