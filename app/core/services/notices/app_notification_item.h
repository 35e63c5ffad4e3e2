#pragma once

#include <QColor>
#include <QString>

namespace velmo {

// What a notice is about; it picks the notice's action.
enum class AppNotificationKind { vpnConnectionFailed, leakDetected, emailVerified };

// One pending notice of the notice centre, with its texts in the language in force.
struct AppNotificationItem {
    AppNotificationKind kind;
    QString title;
    QString body;
    // A tintable icon of the application's resources.
    QString icon;
    // The tint of the icon, of its square (faded) and of the action.
    QColor color;
};

} // namespace velmo
