/*
 * Runs the tray icon. It creates the icon with its title and image, builds a menu of Show, a
 * status line and Exit, sends tray events and menu picks to detached tasks, and keeps the status
 * line in step with the VPN connection state store through a listener. Each hook in the setup that
 * the caller leaves empty (VPN control, switch check, lease end, service disposal, process exit,
 * window lookup) is filled with one that uses the application's own services. Exit runs in a fixed
 * order: end the lease, disconnect, dispose the services, destroy the window, then exit the
 * process.
 */
#include "core/services/desktop/system_tray_service.h"

#include "core/exceptions/app_exceptions.h"
#include "core/managers/unified_lock_service.h"
#include "core/services/app_service_registry.h"
#include "core/services/desktop/desktop_ports.h"
#include "core/services/desktop/desktop_window_service.h"
#include "core/services/desktop/tray_vpn_control.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "core/services/vpn/vpn_session_lease_hooks.h"
#include "core/state/vpn_connection_state_store.h"
#include "core/utils/application_scope.h"
#include "core/utils/async_utils.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"
#include "platform/window_manager.h"

#include <QCoreApplication>

namespace velmo {

namespace {

const QString trayCategory = QStringLiteral("system_tray");

// No lease coordinator installed means no lease was ever taken.
QCoro::Task<void> endHeldLease(QString reason)
{
    // The hook is read from the shared hooks at call time, so one installed after the tray was set
    // up is still used.
    const auto endActive = VpnSessionLeaseHooks::shared().endActive;
    if (endActive)
        co_await endActive(reason, true);
}

void fillDefaults(SystemTrayServiceSetup& setup)
{
    if (!setup.vpn) {
        // The registry is asked for the VPN service on every call, but the adapter over it is made
        // only on first use and kept in the lambda's own pointer; every later call returns that
        // same adapter.
        setup.vpn = [adapter =
                         std::shared_ptr<UnifiedTrayVpnControl>()]() mutable -> TrayVpnControl& {
            auto& vpn = AppServiceRegistry::instance().getService<UnifiedVpnService>();
            if (!adapter)
                adapter = std::make_shared<UnifiedTrayVpnControl>(vpn);
            return *adapter;
        };
    }
    if (!setup.isSwitchingServer) {
        setup.isSwitchingServer = [] {
            return UnifiedLockService::instance().isOperationActive(
                QStringLiteral("switch_server"));
        };
    }
    if (!setup.endSessionLease)
        setup.endSessionLease = endHeldLease;
    if (!setup.disposeServices)
        setup.disposeServices = [] { return AppServiceRegistry::instance().dispose(); };
    if (!setup.exitProcess)
        setup.exitProcess = [](int code) { QCoreApplication::exit(code); };
    if (!setup.window) {
        setup.window = []() -> DesktopWindowService* {
            // The window port is checked first because DesktopWindowService::instance throws when
            // none is installed. Without one, showing from the tray does nothing.
            return DesktopPorts::windowManager() ? &DesktopWindowService::instance() : nullptr;
        };
    }
}

} // namespace

SystemTrayService::SystemTrayService(SystemTray& tray, WindowManager& windows,
                                     VpnConnectionStateStore& store, Setup setup)
    : BaseManagedService(QStringLiteral("SystemTrayService"), ServicePriority::low,
                         TypeKey::of<SystemTrayService>()),
      m_tray(tray), m_windows(windows), m_store(store), m_setup(std::move(setup))
{
    // The defaults are filled here, so each hook the methods call is set whatever the caller left
    // empty.
    fillDefaults(m_setup);
}

SystemTrayService::~SystemTrayService()
{
    if (m_storeListener)
        m_store.removeListener(*m_storeListener);
    // The tray's event handler captures this, so it is cleared before the service goes away.
    m_tray.setEventHandler({});
}

SystemTrayService& SystemTrayService::instance()
{
    SystemTray* tray = DesktopPorts::systemTray();
    WindowManager* windows = DesktopPorts::windowManager();
    if (!tray || !windows)
        throw ServiceException(QStringLiteral("No system tray"));
    return ApplicationScope::single<SystemTrayService>([tray, windows] {
        return std::make_unique<SystemTrayService>(*tray, *windows,
                                                   VpnConnectionStateStore::instance());
    });
}

QCoro::Task<ServiceHealth> SystemTrayService::checkHealth()
{
    // Unlike the window service, an uninitialised tray reports critical.
    co_return m_initialized ? ServiceHealth::healthy : ServiceHealth::critical;
}

QString SystemTrayService::statusText(const QString& status)
{
    // The word is matched without regard to case. Any other word shows as Disconnected; for
    // example, "error" gives Disconnected.
    const QString word = status.toLower();
    if (word == QLatin1String("connected"))
        return QStringLiteral("Connected");
    if (word == QLatin1String("connecting"))
        return QStringLiteral("Connecting...");
    if (word == QLatin1String("disconnecting"))
        return QStringLiteral("Disconnecting...");
    return QStringLiteral("Disconnected");
}

QString SystemTrayService::statusFor(VpnConnectionState state, bool switchingServer)
{
    // While a server switch runs, the disconnecting state and the idle states between the two
    // servers read as connecting.
    switch (state) {
    case VpnConnectionState::preparing:
    case VpnConnectionState::waitingConnection:
    case VpnConnectionState::connecting:
    case VpnConnectionState::authenticating:
        return QStringLiteral("connecting");
    case VpnConnectionState::connected:
        return QStringLiteral("connected");
    case VpnConnectionState::disconnecting:
        return switchingServer ? QStringLiteral("connecting") : QStringLiteral("disconnecting");
    case VpnConnectionState::error:
        return QStringLiteral("error");
    case VpnConnectionState::disconnected:
    case VpnConnectionState::paused:
    case VpnConnectionState::unknown:
        break;
    }
    return switchingServer ? QStringLiteral("connecting") : QStringLiteral("disconnected");
}

QString SystemTrayService::currentStatus() const
{
    bool switching = false;
    try {
        // A switch check that throws counts as no switch running, so the status still follows the
        // store.
        switching = m_setup.isSwitchingServer();
    } catch (...) {
    }
    return statusFor(m_store.snapshot().connectionState, switching);
}

QCoro::Task<void> SystemTrayService::performInitialization()
{
    if (m_initialized)
        co_return;
    try {
        co_await initializeWithSystemTray();
    } catch (...) {
        // The failure is logged with its trace and then rethrown, so the managed start still sees
        // it.
        const auto failure = std::current_exception();
        AppLogger::error(QStringLiteral("SystemTrayService initialization failed: ") +
                             describeException(failure) + "\n" +
                             stackTraceOf(failure).value_or(QString()),
                         trayCategory);
        throw;
    }
}

QCoro::Task<void> SystemTrayService::initializeWithSystemTray()
{
    AppLogger::info(QStringLiteral("Initializing system tray"), trayCategory);
    // Without a tray the icon would be made and never seen; the window then minimises on close.
    if (!m_tray.isAvailable())
        throw ServiceException(QStringLiteral("No system tray available"));
    co_await m_tray.create(kTitle, m_setup.iconPath);
    // The flag is set right after creation, so setupContextMenu, which returns early before it,
    // builds the menu now, and disposal knows to destroy the icon.
    m_created = true;
    co_await setupContextMenu();
    m_tray.setEventHandler([this](const QString& event) {
        // Each tray event starts its own detached task. The handler captures this and is cleared
        // in disposal and in the destructor.
        startDetached(handleTrayEvent(event), QStringLiteral("tray event"));
    });
    // A failure to add the listener is logged and tolerated; the tray keeps working, but its
    // status line stays at the state set below.
    try {
        if (!m_storeListener)
            m_storeListener = m_store.addListener([this] { onVpnStateChanged(); });
    } catch (...) {
        AppLogger::error(QStringLiteral("Failed to set up VPN state listener: ") +
                             describeException(std::current_exception()),
                         trayCategory);
    }
    // This is set before the first update because updateVpnState returns early while
    // uninitialised.
    m_initialized = true;
    co_await updateVpnState(currentStatus());
}

void SystemTrayService::onVpnStateChanged()
{
    try {
        startDetached(updateVpnState(currentStatus()), QStringLiteral("tray state"));
    } catch (...) {
    }
}

QCoro::Task<void> SystemTrayService::updateVpnState(QString status)
{
    // An unchanged status is skipped, so repeated store notifications do no work.
    if (!m_initialized || status == m_status)
        co_return;
    // Stored before the awaits: a repeated notification meanwhile starts no second rebuild.
    m_status = status;
    try {
        co_await m_tray.setImage(m_setup.iconPath);
        // The whole menu is rebuilt because its status line is a fixed label made from m_status.
        co_await setupContextMenu();
        co_await m_tray.setToolTip(QString());
        AppLogger::info(QStringLiteral("System tray updated to ") + status, trayCategory);
    } catch (...) {
        AppLogger::error(QStringLiteral("Failed to update system tray: ") +
                             describeException(std::current_exception()),
                         trayCategory);
    }
}

QCoro::Task<void> SystemTrayService::setupContextMenu()
{
    if (!m_created)
        co_return;
    // The menu actions capture this and start detached tasks, so a pick returns at once.
    QList<TrayMenuItem> items;
    items << TrayMenuItem{TrayMenuItem::Kind::item, QStringLiteral("Show VelmoVPN"), true,
                          [this] { startDetached(showMainWindow(), QStringLiteral("tray show")); }};
    items << TrayMenuItem::separator();
    items << TrayMenuItem{
        TrayMenuItem::Kind::item, QStringLiteral("VPN Status: ") + statusText(m_status), false, {}};
    items << TrayMenuItem::separator();
    items << TrayMenuItem{TrayMenuItem::Kind::item, QStringLiteral("Exit"), true, [this] {
                              startDetached(exitApplication(), QStringLiteral("tray exit"));
                          }};
    // A failed menu update is ignored, so updateVpnState carries on with the tooltip and its log.
    try {
        co_await m_tray.setContextMenu(std::move(items));
    } catch (...) {
    }
}

QCoro::Task<void> SystemTrayService::handleTrayEvent(QString event)
{
    try {
        // Only click and right-click are handled; any other event name does nothing.
        if (event == QLatin1String("click"))
            co_await handleTrayClick();
        else if (event == QLatin1String("right-click"))
            co_await m_tray.popUpContextMenu();
    } catch (...) {
    }
}

QCoro::Task<void> SystemTrayService::handleTrayClick()
{
    // A click toggles the window: a visible window goes to the tray, and a hidden one comes back.
    const bool visible = co_await m_windows.isVisible();
    if (visible)
        co_await minimizeToTray();
    else
        co_await showMainWindow();
}

QCoro::Task<void> SystemTrayService::showMainWindow()
{
    try {
        // With no window service, the click or menu pick does nothing.
        if (DesktopWindowService* window = m_setup.window())
            co_await window->showMainWindowFromTray();
    } catch (...) {
    }
}

QCoro::Task<void> SystemTrayService::minimizeToTray()
{
    try {
        co_await m_windows.hide();
        // The window is hidden and left out of the taskbar, so the tray icon is the way back.
        co_await m_windows.setSkipTaskbar(true);
        co_await showNotification();
    } catch (...) {
    }
}

QCoro::Task<void> SystemTrayService::showNotification()
{
    if (!m_initialized)
        co_return;
    // The notice goes only to the log; the tray itself gets just an empty tooltip.
    co_await m_tray.setToolTip(QString());
    AppLogger::info(QStringLiteral("Tray notification: VelmoVPN - Application minimized to system "
                                   "tray. Click the tray icon to restore."),
                    trayCategory);
}

QCoro::Task<void> SystemTrayService::exitApplication()
{
    // A second Exit while one is running returns at once instead of repeating the disconnect and
    // disposal.
    if (m_exiting)
        co_return;
    m_exiting = true;
    const QString origin = QStringLiteral("system_tray_exit");
    // Awaited here: the disconnect for this origin only starts the end call, and the process
    // would be gone before it is sent.
    try {
        // Each step has its own catch, so a failure in one never stops the later steps or the
        // process exit.
        co_await m_setup.endSessionLease(origin);
    } catch (...) {
    }
    try {
        TrayVpnControl& vpn = m_setup.vpn();
        const bool connected = co_await vpn.isActuallyConnected();
        // The disconnect runs when the tunnel reports connected, when the control's state is
        // connected or when a connection is under way, so a half-made connection is torn down too.
        if (connected || vpn.connectionState() == VpnConnectionState::connected ||
            vpn.isConnecting())
            co_await vpn.disconnectVpn(true, origin);
    } catch (...) {
    }
    try {
        co_await m_setup.disposeServices();
    } catch (...) {
    }
    try {
        co_await m_windows.destroy();
    } catch (...) {
    }
    m_exiting = false;
    // By default this asks the Qt event loop to quit with code 0; it does not end the process on
    // the spot.
    m_setup.exitProcess(0);
}

QCoro::Task<void> SystemTrayService::performDisposal()
{
    // The listener is removed and reset here, so the destructor does not remove it a second time.
    if (m_storeListener) {
        m_store.removeListener(*m_storeListener);
        m_storeListener.reset();
    }
    if (!m_initialized)
        co_return;
    if (m_created) {
        m_tray.setEventHandler({});
        try {
            co_await m_tray.destroy();
        } catch (...) {
            // If destroy fails, m_created and m_initialized stay set, so a later disposal tries
            // again.
            co_return;
        }
        m_created = false;
    }
    m_initialized = false;
}

} // namespace velmo
