#include "root_view_start.h"

#include "core/services/desktop/desktop_ports.h"
#include "core/services/desktop/desktop_window_service.h"
#include "core/services/desktop/system_tray_service.h"
#include "core/services/vpn/linux_vpn_service.h"
#include "core/state/frame_scheduler.h"
#include "core/utils/async_utils.h"
#include "core/utils/logging/app_logger.h"
#include "embedding/engine_connection.h"
#include "platform/window_manager.h"
#include "ui/home/main_screen.h"
#include "ui/root/velmo_vpn_app.h"
#include "ui/screens/entry/entry_screens.h"

namespace velmo {

namespace {

CaptionActions captionOf(WindowManager& windows)
{
    CaptionActions caption;
    caption.minimise = [&windows] {
        startDetached(windows.minimize(), QStringLiteral("window minimise"));
    };
    caption.requestClose = [&windows] { windows.requestClose(); };
    caption.startSystemMove = [&windows] { windows.startSystemMove(); };
    return caption;
}

} // namespace

void startRootView(const QStringList& arguments)
{
    Q_UNUSED(arguments);
    QWidget* view = EngineConnection::instance().view();
    if (!view) {
        AppLogger::warning(QStringLiteral("No view to show the application in"),
                           QStringLiteral("system"));
        return;
    }
    EntryScreens::current().main = [] { return new MainScreen; };
    RootDependencies dependencies = RootDependencies::processWide();
    // The host shows its window once the view has drawn a frame.
    dependencies.windowShownByHost = true;
    if (WindowManager* windows = DesktopPorts::windowManager()) {
        dependencies.caption = captionOf(*windows);
        dependencies.initializeWindowService = [] {
            return DesktopWindowService::instance().initialize();
        };
        dependencies.disposeWindowService = [] {
            return DesktopWindowService::instance().dispose();
        };
        dependencies.initializeTrayService = [] {
            return SystemTrayService::instance().initialize();
        };
        dependencies.disposeTrayService = [] { return SystemTrayService::instance().dispose(); };
    }
    // The view owns the root from here: both go when the host closes its window.
    createRoot(view, std::move(dependencies)).release();
    // What an earlier run may have left on the machine (kill-switch rules, redirected lookups)
    // is undone once the first frame is painted: the clean-up forks `ip` and reaches the
    // firewall, which the frame does not need. A connect started sooner waits for it.
    FrameScheduler::instance().addPostFrameCallback([] {
        startDetached(VpnServiceFactory::createLinuxVpnService().cleanUpAfterEarlierRun(),
                      QStringLiteral("clean-up after an earlier run"));
    });
}

} // namespace velmo
