#pragma once

#include "core/services/vpn/leak/leak_records.h"
#include "ui/home/connect_surfaces.h"
#include "ui/navigation/overlay_host.h"

#include <QColor>
#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>

namespace velmo {

class AppLocalizations;
class LeakDetectionService;
class SettingsGlassCard;
class SettingsIconBadge;
class SettingsInfoBanner;
class SettingsPrimaryButton;
class StatusChip;

namespace settings_kit {
class InkSurface;
class KitText;
} // namespace settings_kit

// The privacy-check card: the leak test's verdict, its three results, the button that runs
// it and, when something leaks, what to do about it. It keeps no state of its own.
class VpnStatusLeakSection : public QWidget {
public:
    struct Config {
        LeakProtectionStatus status = LeakProtectionStatus::initial({});
        QString detailedInfo{};
        // The tunnel is up; paused does not count.
        bool connected = false;
        std::function<void()> onRun{};
        std::function<void()> onHelp{};
    };

    explicit VpnStatusLeakSection(QWidget* parent = nullptr);
    void apply(Config config, const AppLocalizations& l10n);

    // Runs one test and reports it to analytics while the screen is mounted; never fails.
    static QCoro::Task<void> performLeakTest(std::function<bool()> mounted,
                                             LeakDetectionService& service);
    static QCoro::Task<void> showLeakTestInfoDialog(ConnectSurfaceHost host);
    static QString leakStatusText(LeakTestStatus status, const AppLocalizations& l10n);
    static QColor statusColour(LeakTestStatus status);

    static constexpr char infoDialogRoute[] = "vpnStatusLeakInfoDialog";

    QString chipText() const;
    QString message() const;
    bool showsResults() const;
    // Each row's status text and its detail line (empty when none), in the order IPv4, IPv6,
    // DNS.
    QString rowStatus(int row) const;
    QString rowDetail(int row) const;
    QColor rowColour(int row) const;
    SettingsPrimaryButton* runButton() const;
    std::optional<QString> testDetails() const;
    bool showsReviewBanner() const;
    // The remediation banners shown, in order.
    QStringList tips() const;
    bool highlighted() const;
    QWidget* helpButton() const;

private:
    class Row;

    SettingsGlassCard* m_card;
    SettingsIconBadge* m_badge;
    settings_kit::KitText* m_title;
    StatusChip* m_chip;
    settings_kit::InkSurface* m_help;
    settings_kit::KitText* m_message;
    QWidget* m_rows;
    std::array<Row*, 3> m_row{};
    SettingsPrimaryButton* m_run;
    SettingsInfoBanner* m_details;
    SettingsInfoBanner* m_review;
    std::array<SettingsInfoBanner*, 4> m_tips{};
};

} // namespace velmo
