#pragma once

#include "ui/update/update_flow_phase.h"

#include "core/models/update_info.h"

#include <QFrame>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velmo {

class AppLocalizations;
class UpdateBusySpinner;

struct UpdateDialogShellConfig {
    QString title;
    QString subtitle;
    // The version pill shows when set.
    std::optional<QString> versionLabel;
    // Shows when set and not empty.
    std::optional<QString> mandatoryNote;
    bool showImpact = true;
    QString impactTitle;
    QString impactVpnLine;
    QString impactRestartLine;
    // The section shows only with lines.
    QStringList changelog;
    QString changelogTitle;
    QString primaryLabel;
    QString laterLabel;
    bool showLater = false;
    bool showPrimary = true;
    std::function<void()> onLater;
    std::function<void()> onPrimary;
    // Both buttons disabled; the primary one shows a spinner instead of its label.
    bool busy = false;
    UpdateFlowPhase phase = UpdateFlowPhase::prompt;
    // True inside a full-window page; false as a dialog card on a barrier.
    bool embedded = false;
};

// The texts both update cards show alike: title, version, mandatory note, impact callout and
// changelog, with the fallbacks for what the update leaves empty.
UpdateDialogShellConfig updateCardTexts(const UpdateInfo& update, const AppLocalizations& l10n);

// The card the update dialog and the desktop update gate share. Texts from the service are
// shown as plain text.
class UpdateDialogShell : public QFrame {
public:
    using Config = UpdateDialogShellConfig;

    static constexpr int kDialogWidth = 360;

    explicit UpdateDialogShell(QWidget* parent = nullptr);

    void apply(Config config);
    const Config& config() const { return m_config; }

    QPushButton* primaryButton() const { return m_primary; }
    QPushButton* laterButton() const { return m_later; }
    QLabel* subtitleLabel() const { return m_subtitle; }

    QSize sizeHint() const override;

private:
    void setChangelog(const QStringList& lines);

    Config m_config;
    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_version;
    QLabel* m_subtitle;
    QFrame* m_impact;
    QLabel* m_impactTitle;
    QLabel* m_impactVpn;
    QLabel* m_impactRestart;
    QLabel* m_mandatoryNote;
    QFrame* m_changelog;
    QLabel* m_changelogTitle;
    QVBoxLayout* m_changelogLines;
    std::vector<QWidget*> m_changelogRows;
    QPushButton* m_later;
    QPushButton* m_primary;
    UpdateBusySpinner* m_spinner;
};

} // namespace velmo
