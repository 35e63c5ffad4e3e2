#pragma once

#include "ui/notifications/promotional_push_handler.h"

#include "core/services/push/push_message.h"
#include "core/utils/clock.h"

#include <QCoroTask>

namespace velmo {

class AppEventBus;

// Acts on a push message by its data "type": shows it, holds back a burst of session-expiry
// alerts, asks for a fresh server list, or hands a promotion to its handler. Nothing delivers
// push messages on this platform and the show step does nothing.
class PushNotificationService {
public:
    // What it works with; the process's when unset.
    struct Parts {
        AppEventBus* bus = nullptr;
        const Clock* clock = nullptr;
        ShowLocalNotification show = showNoLocalNotification;
        MarketingPushPreferencesCache::StoreSource preferences;
    };

    PushNotificationService();
    explicit PushNotificationService(Parts parts);

    QCoro::Task<void> handleBackgroundMessage(PushMessage message);

private:
    static QString resolveTitle(const QString& type, const PushMessage& message);
    static QString resolveBody(const QString& type, const PushMessage& message);
    static bool shouldShowFcmLocalNotification(const QString& type);

    Parts m_parts;
};

} // namespace velmo
