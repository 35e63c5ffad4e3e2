#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace velmo {

// A push message as the push service delivers it. One without the notification part is a
// data-only message, which the application shows itself when it shows it at all.
struct PushMessage {
    struct Notification {
        QString title;
        QString body;
    };

    QVariantMap data;
    std::optional<Notification> notification;

    bool isDataOnly() const { return !notification.has_value(); }
    // The data value as text, "" when absent.
    QString dataText(const QString& key) const { return data.value(key).toString(); }
};

// What the show step of a push message would put on screen.
struct LocalNotification {
    QString title;
    QString body;
    // The text handed back when the notification is tapped.
    std::optional<QString> payload;
};

} // namespace velmo
