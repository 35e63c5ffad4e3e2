#include "app_entry.h"

#include "app_start.h"
#include "core/error_handling/error_handler.h"
#include "core/error_handling/guarded_application.h"
#include "core/services/app_service_registry.h"
#include "core/services/desktop/desktop_ports.h"
#include "core/services/desktop/desktop_window_service.h"
#include "core/services/desktop/host_exit_channel.h"
#include "core/services/desktop/system_tray_service.h"
#include "core/services/update/app_update_block_coordinator.h"
#include "core/services/vpn/linux_vpn_service.h"
#include "core/utils/application_scope.h"
#include "core/utils/async_utils.h"
#include "core/utils/logging/app_logger.h"
#include "embedding/engine_connection.h"
#include "platform/desktop/qt_system_tray.h"
#include "platform/desktop/qt_window_manager.h"
#include "platform/storage_log.h"
#include "root_view_start.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

namespace velmo {

namespace {

void routeProcessReports()
{
    // What the stores do to the user's files on their own, such as moving a damaged file aside.
    StorageLog::setSink(
        [](const QString& line) { AppLogger::warning(line, QStringLiteral("storage")); });
    // The tunnel device is not reported to the host's exit clean-up: like an installed adapter
    // it stays for the next run (until the machine restarts), so the home's adapter check does
    // not ask to recreate it on every start.
    // The host's exit clean-up stops an OpenVPN child that is still running.
    VpnServiceFactory::setChildTracking(
        {[](qint64 pid) { EngineConnection::instance().trackChildProcess(pid); },
         [](qint64 pid) { EngineConnection::instance().untrackChildProcess(pid); }});
}

// The host's window and a tray for it, and the host's requests for the tray's Exit; all go
// before the Qt application object does.
struct DesktopShell {
    explicit DesktopShell(QWidget* view) : windows(view) { DesktopPorts::install(&windows, &tray); }
    ~DesktopShell() { DesktopPorts::install(nullptr, nullptr); }

    QtWindowManager windows;
    QtSystemTray tray;
    HostExitChannel exitRequests{EngineConnection::instance(), [] {
                                     startDetached(SystemTrayService::instance().exitApplication(),
                                                   QStringLiteral("host exit request"));
                                 }};
};

} // namespace

void appMain(const QStringList& arguments)
{
    QWidget* view = EngineConnection::instance().view();
    WindowManager* windows = nullptr;
    if (view) {
        windows = &ApplicationScope::single<DesktopShell>([view] {
                       return std::make_unique<DesktopShell>(view);
                   }).windows;
    }

    AppStartHooks hooks;
    hooks.windows = windows;
    hooks.guard = [](SingleInstanceGuard::Hooks guardHooks) -> SingleInstanceGuard& {
        return ApplicationScope::single<SingleInstanceGuard>([&guardHooks] {
            return std::make_unique<SingleInstanceGuard>(kSingleInstanceName,
                                                         std::move(guardHooks));
        });
    };
    hooks.afterErrorHooks = routeProcessReports;
    hooks.exitAtOnce = [view = QPointer<QWidget>(view)] {
        // Queued ahead of the first frame, at which the host shows its window; by then the
        // view sits in that window, which a later launch keeps off the screen.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [view] {
                if (view)
                    view->window()->setAttribute(Qt::WA_DontShowOnScreen);
                QCoreApplication::exit(0);
            },
            Qt::QueuedConnection);
    };
    hooks.initializeRegistry = [] { return AppServiceRegistry::instance().initialize(); };
    hooks.afterRegistry = [] { AppUpdateBlockCoordinator::instance().bind(); };
    hooks.windowService = []() -> DesktopWindowService* {
        return DesktopPorts::windowManager() ? &DesktopWindowService::instance() : nullptr;
    };
    hooks.startRoot = startRootView;
    startDetached(runAppStart(arguments, std::move(hooks)), QStringLiteral("start-up"));
}

} // namespace velmo

extern "C" Q_DECL_EXPORT int velmo_app_main(const VelmoEngineApi* api, int argc,
                                            const char* const* argv)
{
    auto& connection = velmo::EngineConnection::instance();
    if (!connection.attach(api))
        return 1;
    // The host's application object catches what escapes event delivery and hands it here.
    connection.setEventErrorHandler([](const QString& context) {
        velmo::reportFrameworkError(std::current_exception(), context);
    });
    QStringList arguments;
    for (int index = 0; index < argc; ++index)
        arguments.append(QString::fromUtf8(argv[index]));
    try {
        velmo::appMain(arguments);
    } catch (...) {
        velmo::reportFrameworkError(std::current_exception(),
                                    QStringLiteral("the application's entry"));
        return 1;
    }
    return 0;
}
