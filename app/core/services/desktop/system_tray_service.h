#pragma once

#include "core/models/vpn_connection_state.h"
#include "core/services/base_managed_service.h"
#include "core/state/change_notifier.h"
#include "platform/system_tray.h"

#include <functional>
#include <optional>

namespace velmo {

class DesktopWindowService;
class TrayVpnControl;
class VpnConnectionStateStore;
class WindowManager;

struct SystemTrayServiceSetup {
    // Throws while no VPN service can be had (before the registry is initialised).
    std::function<TrayVpnControl&()> vpn;
    // Whether the lock "switch_server" is live; a failure counts as false.
    std::function<bool()> isSwitchingServer;
    // Exit: ends the session lease and waits for the service's answer (within the lease
    // coordinator's limit), stops the managed services, then ends the process.
    std::function<QCoro::Task<void>(QString reason)> endSessionLease;
    std::function<QCoro::Task<void>()> disposeServices;
    std::function<void(int code)> exitProcess;
    std::function<DesktopWindowService*()> window;
    QString iconPath = QStringLiteral(":/assets/tray/app_icon.png");
};

// The program's icon in the tray: its menu shows the VPN state, a click toggles the window,
// and its Exit is the way out that leaves nothing behind; closing the window without a tray
// icon and a termination signal take it too.
class SystemTrayService final : public BaseManagedService {
public:
    using Setup = SystemTrayServiceSetup;

    static inline const QString kTitle = QStringLiteral("VelmoVPN");

    // Missing parts of the setup default to the process-wide ones.
    SystemTrayService(SystemTray& tray, WindowManager& windows, VpnConnectionStateStore& store,
                      Setup setup = {});
    ~SystemTrayService() override;

    // Over DesktopPorts' tray and window manager; only made when both are installed.
    static SystemTrayService& instance();

    QCoro::Task<ServiceHealth> checkHealth() override;

    QCoro::Task<void> minimizeToTray();
    QCoro::Task<void> showNotification();
    QCoro::Task<void> updateVpnState(QString status);
    QCoro::Task<void> handleTrayEvent(QString event);
    // A call while an Exit runs does nothing.
    QCoro::Task<void> exitApplication();

    bool isInitialized() const { return m_initialized; }
    const QString& status() const { return m_status; }

    static QString statusText(const QString& status);
    static QString statusFor(VpnConnectionState state, bool switchingServer);

protected:
    QCoro::Task<void> performInitialization() override;
    QCoro::Task<void> performDisposal() override;

private:
    QCoro::Task<void> initializeWithSystemTray();
    QCoro::Task<void> setupContextMenu();
    void onVpnStateChanged();
    QString currentStatus() const;
    QCoro::Task<void> handleTrayClick();
    QCoro::Task<void> showMainWindow();

    SystemTray& m_tray;
    WindowManager& m_windows;
    VpnConnectionStateStore& m_store;
    Setup m_setup;
    bool m_initialized = false;
    bool m_created = false;
    bool m_exiting = false;
    QString m_status = QStringLiteral("disconnected");
    std::optional<ChangeNotifier::Id> m_storeListener;
};

} // namespace velmo
