/*
 * Publishes the switch-completed event on the bus and starts the analytics report without waiting
 * for it. A repeat of the same outcome for the same server within kDuplicateWindowMs is dropped.
 * m_last holds the one shared memory of the previous publish, and every caller of the process-wide
 * instance goes through it. publishConnectedFallback reports a switch as done once the tunnel is
 * connected while the switch lock or the runtime's switch mark is live, and then frees whichever
 * of the two was live.
 */
#include "core/services/vpn/switching/switch_event_publisher.h"

#include "core/events/app_event_bus.h"
#include "core/managers/unified_lock_service.h"
#include "core/services/analytics/analytics_service.h"
#include "core/services/vpn/vpn_lock_operations.h"
#include "core/services/vpn/vpn_runtime_state.h"
#include "core/utils/async_utils.h"
#include "core/utils/logging/app_logger.h"

#include <exception>

namespace velmo {

namespace {

const QString kCategory = QStringLiteral("server_switch");

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// A null bus falls back to the process bus. An empty analytics sink falls back to a sink that
// forwards to AnalyticsService.
SwitchEventPublisher::SwitchEventPublisher(AppEventBus* bus, const Clock& clock,
                                           AnalyticsSink analytics)
    : m_bus(bus ? *bus : AppEventBus::instance()), m_clock(clock), m_analytics(std::move(analytics))
{
    if (!m_analytics)
        m_analytics = [](std::optional<qint64> durationSec, std::optional<QString> category,
                         bool success, QString toServerId) {
            return AnalyticsService::vpnServerSwitchCompleted(durationSec, std::move(category),
                                                              success, std::move(toServerId));
        };
}

SwitchEventPublisher& SwitchEventPublisher::instance()
{
    // Function-local static built with the defaults on first use.
    static SwitchEventPublisher publisher;
    return publisher;
}

bool SwitchEventPublisher::publishCompleted(const QString& newServerId, bool success,
                                            std::optional<std::chrono::microseconds> duration,
                                            std::optional<QString> error) noexcept
{
    try {
        const qint64 nowMs = m_clock.monotonicMs();
        // For example, after a success for server "a" at 10000 ms, the same success at 11500 ms is
        // skipped and one at 12000 ms is published. A failure for "a" at 11500 ms is also
        // published, because the outcome differs.
        if (m_last && m_last->success == success && m_last->newServerId == newServerId &&
            nowMs - m_last->publishedAtMs < kDuplicateWindowMs) {
            AppLogger::info(
                QStringLiteral("Skipping duplicate VpnServerSwitchCompletedEvent (success=%1 "
                               "newServerId=%2)")
                    .arg(boolText(success), newServerId),
                kCategory);
            return false;
        }
        m_bus.publish(VpnServerSwitchCompletedEvent(success, error, newServerId, duration));
        // Updated only after an actual publish, so skipped duplicates do not extend the window.
        m_last = LastCompleted{success, newServerId, nowMs};

        std::optional<qint64> seconds;
        // Truncates toward zero, so 2.9 s is reported as 2.
        if (duration)
            seconds = std::chrono::duration_cast<std::chrono::seconds>(*duration).count();
        std::optional<QString> category;
        // A category is computed only for failures; a missing error message is categorized as
        // empty text.
        if (!success)
            category = AnalyticsService::categorizeErrorMessage(error.value_or(QString()));
        // Not awaited, so a slow or failing analytics call does not delay or fail the publish.
        startDetached(m_analytics(seconds, category, success, newServerId),
                      QStringLiteral("server switch analytics"));
        return true;
    } catch (const std::exception& e) {
        AppLogger::warning(QStringLiteral("Failed to publish VpnServerSwitchCompletedEvent: ") +
                               QString::fromUtf8(e.what()),
                           kCategory);
    } catch (...) {
        AppLogger::warning(
            QStringLiteral("Failed to publish VpnServerSwitchCompletedEvent: unknown error"),
            kCategory);
    }
    return false;
}

bool SwitchEventPublisher::publishConnectedFallback(UnifiedLockService& locks,
                                                    VpnRuntimeState& runtime) noexcept
{
    try {
        const bool switchLock = locks.isOperationActive(VpnLockOperations::switchServer);
        if (!switchLock && !runtime.isSwitchingServer)
            return false;

        std::optional<std::chrono::microseconds> duration;
        // Measured in milliseconds from the connection flow's start; an invalid start time leaves
        // the duration unset.
        if (runtime.connectionFlow && runtime.connectionFlow->startTime.isValid())
            duration =
                std::chrono::milliseconds(runtime.connectionFlow->startTime.msecsTo(m_clock.now()));

        // Tries the switch target first, then the last config's server id if it is non-empty, then
        // the connected server. The id can end up empty.
        QString id;
        if (runtime.switchTargetServerId)
            id = *runtime.switchTargetServerId;
        else if (runtime.lastConfig && !runtime.lastConfig->serverId().isEmpty())
            id = runtime.lastConfig->serverId();
        else if (runtime.connectedServer)
            id = runtime.connectedServer->id;

        const bool published = publishCompleted(id, true, duration);
        // A duplicate or a failed publish leaves the lock and the runtime marks untouched.
        if (!published)
            return false;
        // Only one of the two is cleared: when the switch lock is live, the runtime's switch marks
        // are left as they are.
        if (switchLock) {
            try {
                locks.releaseLock(VpnLockOperations::switchServer);
            } catch (...) {
                // The lock expires on its own.
            }
        } else {
            runtime.isSwitchingServer = false;
            runtime.switchTargetServerId.reset();
        }
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace velmo
