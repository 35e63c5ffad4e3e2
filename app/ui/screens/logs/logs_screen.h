#pragma once

#include "core/utils/broadcast_stream.h"
#include "ui/localized_screen.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QButtonGroup;
class QStackedWidget;

namespace velmo {

class Clock;
class LogsTab;
struct LogsTabContent;
class PremiumSettingsScaffold;
class SaveFileDialog;

namespace settings_kit {
class KitText;
} // namespace settings_kit

// Where the logs screen finds the two logs; the application logger's by default.
struct LogSources {
    std::function<std::optional<QString>()> appLogPath;
    std::function<std::optional<QString>()> openVpnLogPath;
    std::function<QCoro::Task<std::optional<QString>>()> ensureOpenVpnLogPath;
    std::function<QCoro::Task<bool>()> clearLogs;
    BroadcastStream<QString>* appLines = nullptr;
    BroadcastStream<QString>* openVpnLines = nullptr;

    static LogSources ofAppLogger();
};

struct LogsScreenParts {
    LogSources sources = LogSources::ofAppLogger();
    // Qt's save dialog over the screen when null.
    SaveFileDialog* saveDialog = nullptr;
    // The system clock when null; it stamps the suggested file names.
    const Clock* clock = nullptr;
};

// The application log and the OpenVPN log in two tabs, live, each with reload, copy, save-as
// and clear.
class LogsScreen : public QWidget, public LocalizedScreen {
public:
    static constexpr char routeName[] = "logs";
    static constexpr char openVpnLabel[] = "OpenVPN";
    static constexpr char saveFilter[] = "text (*.txt *.log)";

    enum class Tab { app = 0, openVpn = 1 };
    using Parts = LogsScreenParts;

    explicit LogsScreen(LocalizationHost& localization, Parts parts = {},
                        QWidget* parent = nullptr);
    ~LogsScreen() override;

    LogsTab* tab(Tab which) const;
    Tab currentTab() const;
    void selectTab(Tab which);
    QWidget* tabButton(Tab which) const;
    PremiumSettingsScaffold* scaffold() const { return m_scaffold; }

    const std::optional<QString>& openVpnLogPath() const { return m_openVpnLogPath; }
    bool isPathPrepared() const { return m_pathPrepared; }

    // The label in lower case with blanks as dashes, "-log-", the local time and ".txt".
    QString suggestedFileName(const QString& label) const;

    // The steps the buttons run.
    QCoro::Task<void> saveLogAs(QString label, std::optional<QString> path);
    QCoro::Task<void> clearLogs(QPointer<LogsTab> asking);
    void copyToClipboard(const QString& text);

protected:
    void retranslate(const AppLocalizations& l10n) override;

private:
    QCoro::Task<void> prepareOpenVpnLogPath();
    // Never fails: a missing path or file, or a failed read, gives the text saying so.
    QCoro::Task<LogsTabContent> readLogFile(std::optional<QString> path);
    QCoro::Task<LogsTabContent> readOpenVpnLogFile();
    QCoro::Task<bool> confirmClear();
    std::optional<QString> preparedOpenVpnLogPath() const;
    SaveFileDialog& saveDialog();
    void showSnack(const QString& message) const;
    void showFailure(std::exception_ptr error, const QString& context) const;

    LogSources m_sources;
    SaveFileDialog* m_saveDialog;
    std::unique_ptr<SaveFileDialog> m_ownSaveDialog;
    const Clock* m_clock;

    std::optional<QString> m_openVpnLogPath;
    bool m_pathPrepared = false;

    PremiumSettingsScaffold* m_scaffold;
    QButtonGroup* m_tabButtons;
    QStackedWidget* m_tabs;
    LogsTab* m_appTab;
    LogsTab* m_openVpnTab;
    settings_kit::KitText* m_notice;
};

} // namespace velmo
