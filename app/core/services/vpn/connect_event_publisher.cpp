/*
 * Publishes the connection-started and connection-completed events on the app event bus, logging
 * any exception instead of letting it reach the caller. publishCompleted drops a completion that
 * repeats the last published one's outcome and server id within kDuplicateWindowMs, measured on
 * the clock's monotonic milliseconds. A failed completion that carries an error and a non-blank
 * server id is also handed to the catalog feedback service without waiting, with the server's
 * stable key when the server list store knows the server. Each published completion with a
 * success, or with an error, also starts an analytics task that nobody awaits.
 */
#include "core/services/vpn/connect_event_publisher.h"

#include "core/events/app_event_bus.h"
#include "core/events/app_events.h"
#include "core/services/analytics/analytics_service.h"
#include "core/services/catalog/server_list_store.h"
#include "core/services/vpn/catalog_feedback_api_service.h"
#include "core/utils/async_utils.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"

namespace velmo {

namespace {

const QString kCategory = QStringLiteral("vpn");

// Truncates toward zero, so 2,999,999 µs gives 2; an absent duration stays absent rather than
// becoming 0.
std::optional<qint64> wholeSeconds(const std::optional<std::chrono::microseconds>& duration)
{
    if (!duration)
        return std::nullopt;
    return std::chrono::duration_cast<std::chrono::seconds>(*duration).count();
}

} // namespace

// A null bus falls back to the process bus. The clock is held by reference, so it must outlive the
// publisher. A null feedback service is resolved again at each failure.
ConnectEventPublisher::ConnectEventPublisher(AppEventBus* bus, const Clock& clock,
                                             CatalogFeedbackApiService* feedback)
    : m_bus(bus ? *bus : AppEventBus::instance()), m_clock(clock), m_feedback(feedback)
{
}

ConnectEventPublisher& ConnectEventPublisher::instance()
{
    // Allocated and never deleted, so the reference stays valid even while statics are destroyed
    // at exit.
    static ConnectEventPublisher* publisher = new ConnectEventPublisher();
    return *publisher;
}

void ConnectEventPublisher::publishStarted(const QString& flowType,
                                           const std::optional<QString>& serverId,
                                           const std::optional<QString>& serverName) noexcept
{
    try {
        m_bus.publish(VpnConnectionStartedEvent(serverId, serverName, flowType));
    } catch (...) {
        AppLogger::warning(QStringLiteral("Failed to publish VpnConnectionStartedEvent: ") +
                               describeException(std::current_exception()),
                           kCategory);
    }
}

bool ConnectEventPublisher::publishCompleted(const QString& flowType,
                                             const std::optional<QString>& serverId, bool success,
                                             const ConnectCompletion& completion) noexcept
{
    try {
        const qint64 nowMs = m_clock.monotonicMs();
        // Example: a failure for server "a" published at 10,000 ms, then again at 11,500 ms: 1,500
        // < 2,000, so the second is dropped; at 12,000 ms it would be published. A different
        // outcome or server id, including null versus present, always publishes. A dropped
        // duplicate does not move m_last, so repeats do not extend the window.
        if (m_last && m_last->success == success && m_last->serverId == serverId &&
            nowMs - m_last->publishedAtMs < kDuplicateWindowMs) {
            AppLogger::info(
                QStringLiteral(
                    "Skipping duplicate VpnConnectionCompletedEvent (success=%1 serverId=%2)")
                    .arg(success ? QStringLiteral("true") : QStringLiteral("false"),
                         serverId.value_or(QStringLiteral("null"))),
                kCategory);
            return false;
        }
        // Described once and reused for both the event and the failure analytics.
        std::optional<QString> errorText;
        if (completion.error)
            errorText = describeException(completion.error);
        VpnConnectionCompletedEvent event(success, errorText, serverId, completion.duration);

        // Feedback is filed before the event goes out and needs both a failure and an error; a
        // blank or whitespace-only id skips it.
        if (!success && completion.error) {
            const QString id = serverId.value_or(QString()).trimmed();
            if (!id.isEmpty()) {
                const std::optional<VpnServer> server = ServerListStore::instance().serverById(id);
                const std::optional<QString> stableKey =
                    server ? CatalogFeedbackApiService::catalogStableKeyForServer(*server)
                           : std::nullopt;
                CatalogFeedbackApiService& feedback =
                    m_feedback ? *m_feedback : CatalogFeedbackApiService::instance();
                feedback.reportFailureFireAndForget(completion.error, id, stableKey);
            }
        }

        // m_last is updated only after publish returns; if publish throws, the catch leaves m_last
        // as it was, so a retry is not taken for a duplicate.
        m_bus.publish(std::move(event));
        m_last = LastCompleted{success, serverId, nowMs};

        // A failure without an error gets no analytics call.
        if (success)
            startDetached(AnalyticsService::vpnConnected(
                              wholeSeconds(completion.duration), completion.serverCity,
                              completion.serverCountry, serverId, completion.serverName),
                          QStringLiteral("vpn connected analytics"));
        else if (completion.error)
            startDetached(AnalyticsService::vpnConnectFailed(wholeSeconds(completion.duration),
                                                             errorText.value_or(QString()),
                                                             flowType, serverId),
                          QStringLiteral("vpn connect failed analytics"));
        return true;
    } catch (...) {
        AppLogger::warning(QStringLiteral("Failed to publish VpnConnectionCompletedEvent: ") +
                               describeException(std::current_exception()),
                           kCategory);
        return false;
    }
}

} // namespace velmo
