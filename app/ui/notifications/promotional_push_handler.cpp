/*
 * Passes promotional push messages through the marketing opt-in and a payload check before handing
 * them to a notification-showing step, and turns notification taps into deep-link navigation. A
 * tap that arrives while no root navigator is mounted is parked in a function-local static slot.
 * flushPendingNavigation later takes the slot's text and dispatches it, so at most one tap is held
 * at a time.
 */
#include "ui/notifications/promotional_push_handler.h"

#include "ui/notifications/push_deep_link_handler.h"

#include "core/services/push/promotional_push_payload.h"
#include "core/utils/logging/app_logger.h"

namespace velmo {

namespace {

std::optional<QString>& pendingSlot()
{
    // There is one slot per process, built on first use, and each parked tap overwrites the last.
    static std::optional<QString> payload;
    return payload;
}

} // namespace

QCoro::Task<void> showNoLocalNotification(LocalNotification notification)
{
    // This default showing step discards the notification and finishes at once.
    Q_UNUSED(notification);
    co_return;
}

QCoro::Task<void>
PromotionalPushHandler::displayIfAllowed(PushMessage message, ShowLocalNotification show,
                                         MarketingPushPreferencesCache::StoreSource preferences)
{
    // Messages of any other type are left alone here.
    if (message.dataText(QStringLiteral("type")) != QLatin1String(PromotionalPushPayload::type))
        co_return;
    if (!MarketingPushPreferencesCache::isOptedIn(preferences)) {
        AppLogger::info(QStringLiteral("Promo push suppressed — marketing opt-out"),
                        QStringLiteral("push"));
        co_return;
    }
    const PromotionalPushPayload payload = PromotionalPushPayload::fromRemoteMessage(message);
    // An invalid payload shows nothing.
    if (!payload.isValid())
        co_return;
    // Named, not a braced temporary: g++ 12 frees such temporaries inside co_await early.
    LocalNotification notification{payload.title, payload.body, payload.toPayloadText()};
    co_await show(std::move(notification));
}

void PromotionalPushHandler::handleNotificationTap(std::optional<QString> payload)
{
    if (!PushDeepLinkHandler::navigator()) {
        // This is stored even when payload is empty, which clears any tap parked earlier.
        pendingSlot() = std::move(payload);
        return;
    }
    if (payload)
        dispatchTap(*payload);
}

void PromotionalPushHandler::flushPendingNavigation()
{
    std::optional<QString>& slot = pendingSlot();
    if (!slot || !PushDeepLinkHandler::navigator())
        return;
    // The tap is copied out and cleared before dispatch, so a later flush does not deliver it
    // again.
    const QString payload = *slot;
    slot.reset();
    dispatchTap(payload);
}

std::optional<QString> PromotionalPushHandler::pendingTap()
{
    return pendingSlot();
}

void PromotionalPushHandler::resetForTests()
{
    pendingSlot().reset();
}

void PromotionalPushHandler::dispatchTap(const QString& payload)
{
    // Empty text, and payloads that fail to parse, are dropped without any navigation.
    if (payload.isEmpty())
        return;
    const PromotionalPushPayload read = PromotionalPushPayload::fromNotificationPayload(payload);
    if (read.isValid())
        PushDeepLinkHandler::handleFromPushData(read.toJson());
}

} // namespace velmo
