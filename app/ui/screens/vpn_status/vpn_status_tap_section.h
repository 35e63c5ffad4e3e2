#pragma once

#include "ui/home/connect_surfaces.h"
#include "ui/navigation/overlay_host.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>

namespace velmo {

class AppLocalizations;
class SettingsCardHeader;
class SettingsDestructiveButton;
class SettingsOutlinedButton;
class TapAdapterService;

namespace settings_kit {
class KitText;
}

// The adapter block of the troubleshooting section: check the tunnel device and OpenVPN,
// or make the device afresh. The operations hold the service until they end, so a screen
// closed meanwhile takes nothing from under them; their dialogs then stay unshown.
class VpnStatusTapSection : public QWidget {
public:
    struct Config {
        std::function<void()> onCheck{};
        std::function<void()> onReinstall{};
    };

    explicit VpnStatusTapSection(QWidget* parent = nullptr);
    void apply(Config config, const AppLocalizations& l10n);

    static QCoro::Task<void> checkTapDriverStatus(ConnectSurfaceHost host,
                                                  std::shared_ptr<TapAdapterService> service,
                                                  std::function<bool()> mounted);
    static QCoro::Task<void> reinstallTapAdapter(ConnectSurfaceHost host,
                                                 std::shared_ptr<TapAdapterService> service,
                                                 std::function<bool()> mounted);

    static constexpr char errorRoute[] = "vpnStatusTapErrorDialog";
    static constexpr char statusRoute[] = "vpnStatusTapDriverStatusDialog";
    static constexpr char confirmRoute[] = "vpnStatusTapConfirmDialog";
    static constexpr char progressRoute[] = "vpnStatusTapProgressDialog";
    static constexpr char resultRoute[] = "vpnStatusTapResultDialog";

    SettingsOutlinedButton* checkButton() const { return m_check; }
    SettingsDestructiveButton* reinstallButton() const { return m_reinstall; }

private:
    SettingsCardHeader* m_header;
    settings_kit::KitText* m_description;
    SettingsOutlinedButton* m_check;
    SettingsDestructiveButton* m_reinstall;
};

} // namespace velmo
