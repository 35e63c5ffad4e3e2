/*
 * Keeps the window manager and tray that the application entry installs in two process-wide
 * pointers; the accessors return them as they stand, null until installed.
 */
#include "core/services/desktop/desktop_ports.h"

namespace velmo {

namespace {

WindowManager* installedWindows = nullptr;
SystemTray* installedTray = nullptr;

} // namespace

void DesktopPorts::install(WindowManager* windows, SystemTray* tray)
{
    installedWindows = windows;
    installedTray = tray;
}

WindowManager* DesktopPorts::windowManager()
{
    return installedWindows;
}

SystemTray* DesktopPorts::systemTray()
{
    return installedTray;
}

} // namespace velmo
