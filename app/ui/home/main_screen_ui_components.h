#pragma once

#include "core/models/server.h"
#include "core/models/vpn_server.h"
#include "core/state/change_notifier.h"
#include "ui/home/home_bottom_server_panel.h"
#include "ui/home/main_screen_notifications_button.h"
#include "ui/home/velmo_eye_connect.h"
#include "ui/premium/premium_layout.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace velmo {

class AppEventBus;
class AppLocalizations;
class LocalizationHost;

namespace settings_kit {
class KitText;
}

// What the header reads; the process's own when left out.
struct HomeHeaderSources {
    AppEventBus* bus = nullptr;
    // An account token or a valid owner session: the referrals gift shows.
    std::function<bool()> hasFullAccount;
    // The sign-in state; every change rebuilds the header.
    ChangeNotifier* authState = nullptr;
    // The bell's; it shares the header's bus unless given its own.
    NotificationsBellSources bell;
};

// The home header: the wordmark on the start side, the gift (full accounts only), the bell
// and the gear on the end side. Each chip asks for its screen on the event bus.
class MainScreenHeader : public QWidget {
public:
    explicit MainScreenHeader(HomeHeaderSources sources, QWidget* parent = nullptr);
    ~MainScreenHeader() override;

    // Evaluates the gift's condition again.
    void refresh();

    HeaderActionButton* gift() const { return m_gift; }
    MainScreenNotificationsButton* bell() const { return m_bell; }
    HeaderActionButton* gear() const { return m_gear; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void publish(const QString& destination) const;
    void applyPadding();

    HomeHeaderSources m_sources;
    ChangeNotifier::Id m_authListener = 0;
    QHBoxLayout* m_row;
    QHBoxLayout* m_actions;
    HeaderActionButton* m_gift = nullptr;
    MainScreenNotificationsButton* m_bell;
    HeaderActionButton* m_gear;
};

// The selected-location pill: a small flag, the title and, when it opens the picker, a
// chevron. Without a tap action it is inert.
class SelectedLocationRow : public PremiumPressable {
public:
    struct Config {
        QString countryCode;
        QString title;
        std::function<void()> onTap;
        std::optional<Server> server;
        std::optional<VpnServer> vpnServer;
    };

    SelectedLocationRow(const Config& config, const AppLocalizations& l10n,
                        QWidget* parent = nullptr);

    QString title() const;
    bool hasChevron() const { return m_chevron != nullptr; }
    FlagCircle* flag() const { return m_flag; }

protected:
    QPainterPath inkShape() const override;

private:
    settings_kit::KitText* m_title;
    FlagCircle* m_flag;
    QWidget* m_chevron = nullptr;
};

// "Cancel connection" under the eye while a connect or disconnect runs.
class CancelConnectionPill : public QAbstractButton {
public:
    CancelConnectionPill(const QString& label, std::function<void()> onTap,
                         QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Builders of the home pieces that keep no state of their own.
class MainScreenUIComponents {
public:
    MainScreenUIComponents() = delete;

    static MainScreenHeader* buildHeader(HomeHeaderSources sources);
    static VelmoConnectButton* buildConnectButton(const VelmoConnectButtonConfig& config,
                                                  AnimationManager* pulse,
                                                  EyeRandom random = defaultEyeRandom(),
                                                  VelmoEyeTimings timings = {});
    static HomeBottomServerPanel* buildBottomSection(HomeBottomServerSources sources,
                                                     LocalizationHost& localization,
                                                     HomeBottomServerInputs inputs);
    static SelectedLocationRow* buildSelectedLocationRow(const AppLocalizations& l10n,
                                                         const QString& countryCode,
                                                         const QString& title,
                                                         std::function<void()> onTap,
                                                         const std::optional<Server>& server,
                                                         const std::optional<VpnServer>& vpnServer);
};

} // namespace velmo
