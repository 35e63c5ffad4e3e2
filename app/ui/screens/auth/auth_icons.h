/*
 * Names the account screens' icons by the Qt resource paths of their SVG files. Each one-colour
 * icon is a fresh UiIcon per call, which the painter tints. The Google mark is instead a path
 * string, which the pill button draws untinted through its own-colours route.
 */
#pragma once

#include "ui/theme/ui_icon.h"

namespace velmo::auth_icons {

// The account screens' one-colour icons.
inline UiIcon mail()
{
    return UiIcon(QStringLiteral(":/assets/icons/mail.svg"));
}
inline UiIcon mailOpened()
{
    return UiIcon(QStringLiteral(":/assets/icons/mail_open.svg"));
}
inline UiIcon send()
{
    return UiIcon(QStringLiteral(":/assets/icons/send.svg"));
}
inline UiIcon signIn()
{
    return UiIcon(QStringLiteral(":/assets/icons/login.svg"));
}
inline UiIcon error()
{
    return UiIcon(QStringLiteral(":/assets/icons/error_outline.svg"));
}
inline UiIcon chevronLeft()
{
    return UiIcon(QStringLiteral(":/assets/icons/chevron_left.svg"));
}
inline UiIcon lock()
{
    return UiIcon(QStringLiteral(":/assets/icons/lock.svg"));
}
inline UiIcon visibility()
{
    return UiIcon(QStringLiteral(":/assets/icons/visibility.svg"));
}
inline UiIcon visibilityOff()
{
    return UiIcon(QStringLiteral(":/assets/icons/visibility_off.svg"));
}
inline UiIcon badge()
{
    return UiIcon(QStringLiteral(":/assets/icons/badge.svg"));
}
inline UiIcon alternateEmail()
{
    return UiIcon(QStringLiteral(":/assets/icons/alternate_email.svg"));
}
inline UiIcon edit()
{
    return UiIcon(QStringLiteral(":/assets/icons/edit.svg"));
}
inline UiIcon checkCircle()
{
    return UiIcon(QStringLiteral(":/assets/icons/check_circle.svg"));
}

// The Google mark, drawn in its own colours.
inline const QString& googleLogoResource()
{
    // A function-local static, built once on first call, so the returned reference stays valid for
    // the rest of the process.
    static const QString resource = QStringLiteral(":/assets/icons/google_logo.svg");
    return resource;
}

} // namespace velmo::auth_icons
