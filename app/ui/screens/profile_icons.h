/*
 * Maps the VPN profile screens' icons to one-colour SVG files in the Qt resource tree; every
 * accessor goes through icon(), and several load a file whose base name differs from their own,
 * such as pencil() loading edit.svg and bin() loading delete.svg.
 */
#pragma once

#include "ui/theme/ui_icon.h"

namespace velmo::profile_icons {

// The VPN profile screens' one-colour icons, tinted when drawn.
inline UiIcon icon(const char* name)
{
    // The name is inserted as Latin-1, so it must be plain ASCII to form the resource path.
    return UiIcon(QStringLiteral(":/assets/icons/%1.svg").arg(QLatin1String(name)));
}
inline UiIcon key()
{
    return icon("key");
}
inline UiIcon star()
{
    return icon("star");
}
inline UiIcon person()
{
    return icon("person");
}
inline UiIcon pencil()
{
    return icon("edit");
}
inline UiIcon eye()
{
    return icon("visibility");
}
inline UiIcon eyeCrossed()
{
    return icon("visibility_off");
}
inline UiIcon refresh()
{
    return icon("refresh");
}
inline UiIcon brokenLink()
{
    return icon("link_off");
}
inline UiIcon bin()
{
    return icon("delete");
}
inline UiIcon plus()
{
    return icon("add");
}
inline UiIcon check()
{
    return icon("check");
}
inline UiIcon mailLock()
{
    return icon("mail_lock");
}
inline UiIcon badge()
{
    return icon("badge");
}
inline UiIcon envelope()
{
    return icon("mail");
}
inline UiIcon devices()
{
    return icon("devices");
}
inline UiIcon info()
{
    return icon("info_outline");
}
inline UiIcon error()
{
    return icon("error_outline");
}
inline UiIcon checkCircle()
{
    return icon("check_circle");
}

} // namespace velmo::profile_icons
