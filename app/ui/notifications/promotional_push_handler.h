#pragma once

#include "core/services/push/marketing_push_preferences_cache.h"
#include "core/services/push/push_message.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace velmo {

// Shows the notification of a push message. This platform shows none: the default step does
// nothing.
using ShowLocalNotification = std::function<QCoro::Task<void>(LocalNotification)>;
QCoro::Task<void> showNoLocalNotification(LocalNotification notification);

// Promotional pushes: shown only to users who take them, and their taps delivered to the
// link router once the UI can navigate. A tap that comes before holds in one process-wide
// slot; a later tap replaces it.
class PromotionalPushHandler {
public:
    static QCoro::Task<void>
    displayIfAllowed(PushMessage message, ShowLocalNotification show = showNoLocalNotification,
                     MarketingPushPreferencesCache::StoreSource preferences = {});
    static void handleNotificationTap(std::optional<QString> payload);
    // Delivers the held tap once a navigator is mounted.
    static void flushPendingNavigation();

    static std::optional<QString> pendingTap();
    static void resetForTests();

private:
    static void dispatchTap(const QString& payload);
};

} // namespace velmo
