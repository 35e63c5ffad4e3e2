/*
 * Handles push messages that arrive in the background. Promotional messages go to
 * PromotionalPushHandler, and only when they are data-only. Other data-only messages get a local
 * notification built from the resolved title and body. A session-expired alert marks the persisted
 * access-loss cascade, and a servers-updated message publishes a server-list refresh request on
 * the event bus. A missing show step in Parts falls back to the no-op one, a missing clock to the
 * system clock and a missing bus to the application event bus.
 */
#include "ui/notifications/push_notification_service.h"

#include "core/events/app_event_bus.h"
#include "core/events/app_events.h"
#include "core/services/auth/account_alert_dedupe.h"
#include "core/services/push/promotional_push_payload.h"

namespace velmo {

namespace {

const QString kSessionExpired = QStringLiteral("vpn_session_expired");
const QString kServersUpdated = QStringLiteral("servers_updated");
const QString kTicketReply = QStringLiteral("support_ticket_reply");

// The first text that is not blank, trimmed; empty when none is.
QString firstNonBlank(std::initializer_list<QString> texts)
{
    // The loop returns on the first text that is non-empty after trimming.
    for (const QString& text : texts)
        if (const QString trimmed = text.trimmed(); !trimmed.isEmpty())
            return trimmed;
    return {};
}

// This picks text in priority order: for ticket replies, the ticket's own data key first; then the
// notification part's field, reached through the member pointer; then the generic data key. For
// example, a ticket reply whose subject is " Re: order " yields "Re: order" even when a
// notification title exists.
QString resolveText(const QString& type, const PushMessage& message, const char* ticketKey,
                    QString PushMessage::Notification::*part, const char* dataKey)
{
    return firstNonBlank(
        {type == kTicketReply ? message.dataText(QString::fromLatin1(ticketKey)) : QString(),
         message.notification ? (*message.notification).*part : QString(),
         message.dataText(QString::fromLatin1(dataKey))});
}

} // namespace

PushNotificationService::PushNotificationService() : PushNotificationService(Parts{})
{
}

PushNotificationService::PushNotificationService(Parts parts) : m_parts(std::move(parts))
{
    // A Parts without a show step gets the no-op one, so later calls never invoke an empty
    // function.
    if (!m_parts.show)
        m_parts.show = showNoLocalNotification;
}

QCoro::Task<void> PushNotificationService::handleBackgroundMessage(PushMessage message)
{
    const QString type = message.dataText(QStringLiteral("type"));
    if (type == QLatin1String(PromotionalPushPayload::type)) {
        // A message with a notification part was shown by the push service itself.
        if (message.isDataOnly())
            co_await PromotionalPushHandler::displayIfAllowed(message, m_parts.show,
                                                              m_parts.preferences);
        co_return;
    }

    // The injected clock is used when given, otherwise the system clock, for both the hold-back
    // check and the marking.
    const Clock& clock = m_parts.clock ? *m_parts.clock : Clock::system();
    if (message.isDataOnly()) {
        const QString title = resolveTitle(type, message);
        const QString body = resolveBody(type, message);
        // A session-expired alert is held back while AccountAlertDedupe reports a persisted
        // cascade as active.
        const bool heldBack =
            type == kSessionExpired && AccountAlertDedupe::isPersistedCascadeActive(clock);
        // A notification needs both a non-blank title and a non-blank body. A servers_updated
        // message can pass those checks but is never shown.
        if (!title.isEmpty() && !body.isEmpty() && !heldBack &&
            shouldShowFcmLocalNotification(type)) {
            LocalNotification notification{title, body, std::nullopt};
            co_await m_parts.show(std::move(notification));
        }
    }
    // The cascade is marked after the check, whether or not a notification was shown, and also for
    // messages that carry a notification part.
    if (type == kSessionExpired)
        AccountAlertDedupe::markPersistedAccessLossCascade(clock);
    if (type == kServersUpdated) {
        // servers_revision is forwarded as text only when it is present and not null; otherwise
        // the metadata stays empty.
        const QVariant revision = message.data.value(QStringLiteral("servers_revision"));
        QVariantMap metadata;
        if (revision.isValid() && !revision.isNull())
            metadata.insert(QStringLiteral("servers_revision"), revision.toString());
        (m_parts.bus ? *m_parts.bus : AppEventBus::instance())
            .publish(ServerListRefreshRequestEvent(QStringLiteral("fcm_background"), false,
                                                   std::move(metadata)));
    }
}

QString PushNotificationService::resolveTitle(const QString& type, const PushMessage& message)
{
    return resolveText(type, message, "subject", &PushMessage::Notification::title, "title");
}

QString PushNotificationService::resolveBody(const QString& type, const PushMessage& message)
{
    // The body follows the same order, with "preview" as the ticket-reply key.
    return resolveText(type, message, "preview", &PushMessage::Notification::body, "body");
}

bool PushNotificationService::shouldShowFcmLocalNotification(const QString& type)
{
    // Promotional messages are shown through PromotionalPushHandler instead, and server updates
    // only trigger a refresh.
    return type != QLatin1String(PromotionalPushPayload::type) && type != kServersUpdated;
}

} // namespace velmo
