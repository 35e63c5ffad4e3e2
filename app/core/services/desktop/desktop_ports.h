#pragma once

namespace velmo {

class SystemTray;
class WindowManager;

// The window and tray the application entry made for the host's window. Without them (tests,
// tools) there is no window to keep and no tray to show.
class DesktopPorts {
public:
    // Both stay owned by the caller and must outlive their use; null removes them.
    static void install(WindowManager* windows, SystemTray* tray);
    static WindowManager* windowManager();
    static SystemTray* systemTray();
};

} // namespace velmo
