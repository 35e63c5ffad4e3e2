/*
 * Builds the logs screen: an exclusive two-button tab bar selects one of two LogsTabs in a stacked
 * widget. Each tab is configured with load, copy, save and clear callbacks that lead back into
 * this screen's coroutines. The OpenVPN path is prepared asynchronously from the constructor, and
 * that tab's load runs the preparation itself if it has not finished. Save reads the whole file
 * and writes it through QSaveFile with owner-only permissions. Clear asks through an overlay
 * dialog first, then reloads the tab that asked. Each coroutine checks a QPointer to the screen
 * before using its members again after an await, and failures are reported as snack messages.
 */
#include "ui/screens/logs/logs_screen.h"

#include "ui/home/main_screen_tap_dialogs.h"
#include "ui/navigation/overlay_host.h"
#include "ui/navigation/snack_host.h"
#include "ui/screens/logs/logs_tab.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/settings_kit/premium_settings_scaffold.h"
#include "ui/theme/premium_ui_tokens.h"

#include "core/error_handling/error_catalog.h"
#include "core/error_handling/error_handler.h"
#include "core/exceptions/file_system_exception.h"
#include "core/utils/async_utils.h"
#include "core/utils/clock.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/logging/log_file_service.h"
#include "l10n/app_localizations.h"
#include "platform/desktop/qt_save_file_dialog.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QSaveFile>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace velmo {

using settings_kit::KitIcon;
using settings_kit::KitText;
using T = PremiumUiTokens;

namespace {

// A label of the tab bar, underlined while its tab is shown.
class LogsTabButton : public QAbstractButton {
public:
    explicit LogsTabButton(QWidget* parent = nullptr) : QAbstractButton(parent)
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(46);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // Text width plus 24 leaves room for the 8-pixel insets painted on each side.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 24, 46}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor selected =
            T::isDark(this) ? T::yellowAccent : palette().color(QPalette::Highlight);
        // The checked tab uses the yellow accent in dark themes and the palette's highlight
        // otherwise; unchecked labels use the text colour returned by colourAt.
        const QColor ink = isChecked() ? selected : colourAt(T::textPrimary(this), 75);
        QFont font = this->font();
        font.setPixelSize(14);
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(ink);
        // Insets of 8 on each side, with the bottom 3 pixels kept clear for the underline.
        const QRect box = rect().adjusted(8, 0, -8, -3);
        painter.drawText(box, Qt::AlignCenter,
                         QFontMetrics(font).elidedText(text(), Qt::ElideRight, box.width()));
        if (isChecked())
            painter.fillRect(QRect(0, height() - 3, width(), 3), selected);
    }
};

// QSaveFile replaces the target only on commit(). Every failure path throws FileSystemException
// with the path, so a failed save leaves any existing file as it was.
void writeWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileSystemException(QStringLiteral("Could not save the log"), path,
                                  file.errorString());
    // A copy is as private as the logs it copies, whatever the umask or a replaced file allowed.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const QString reason = file.errorString();
        // The reason is read before cancelWriting(), so the exception carries the error that
        // caused the failure.
        file.cancelWriting();
        throw FileSystemException(QStringLiteral("Could not save the log"), path, reason);
    }
    // A short write counts as a failure.
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw FileSystemException(QStringLiteral("Could not save the log"), path, reason);
    }
    if (!file.commit())
        throw FileSystemException(QStringLiteral("Could not save the log"), path,
                                  file.errorString());
}

} // namespace

// The path getters ask AppLogger each time they are called. The line streams point at AppLogger's
// own streams.
LogSources LogSources::ofAppLogger()
{
    LogSources sources;
    sources.appLogPath = [] { return AppLogger::appLogFilePath(); };
    sources.openVpnLogPath = [] { return AppLogger::openVpnLogFilePath(); };
    sources.ensureOpenVpnLogPath = [] { return AppLogger::ensureOpenVpnLogPath(); };
    sources.clearLogs = [] { return AppLogger::clearLogs(); };
    sources.appLines = &AppLogger::appLogStream();
    sources.openVpnLines = &AppLogger::openVpnLogStream();
    return sources;
}

LogsScreen::LogsScreen(LocalizationHost& localization, Parts parts, QWidget* parent)
    : QWidget(parent), m_sources(std::move(parts.sources)), m_saveDialog(parts.saveDialog),
      m_clock(parts.clock ? parts.clock : &Clock::system())
{
    setObjectName(QStringLiteral("logsScreen"));
    // Started first: the OpenVPN tab's load waits for it.
    startDetached(prepareOpenVpnLogPath(), QStringLiteral("logs path preparation"));

    auto* tabBar = new QWidget;
    tabBar->setObjectName(QStringLiteral("logsTabBar"));
    auto* tabBarLayout = new QHBoxLayout(tabBar);
    tabBarLayout->setContentsMargins(0, 0, 0, 0);
    tabBarLayout->setSpacing(0);
    m_tabButtons = new QButtonGroup(this);
    m_tabButtons->setExclusive(true);
    for (const char* name : {"logsAppTabButton", "logsOpenVpnTabButton"}) {
        auto* button = new LogsTabButton;
        button->setObjectName(QString::fromLatin1(name));
        // Each ID is the number of buttons already added, so the IDs are 0 and 1, matching
        // Tab::app and Tab::openVpn; selectTab and tabButton rely on this.
        m_tabButtons->addButton(button, m_tabButtons->buttons().size());
        tabBarLayout->addWidget(button, 1);
    }

    LogsTabConfig app;
    app.name = QStringLiteral("logsAppTab");
    app.label = [](const AppLocalizations& l10n) { return l10n.app(); };
    // The path is asked for on each load, so a reload follows a changed path.
    app.load = [this] { return readLogFile(m_sources.appLogPath()); };
    app.lines = m_sources.appLines;
    app.save = [this] {
        startDetached(saveLogAs(l10n().app(), m_sources.appLogPath()), QStringLiteral("logs save"));
    };

    LogsTabConfig openVpn;
    openVpn.name = QStringLiteral("logsOpenVpnTab");
    openVpn.label = [](const AppLocalizations& l10n) { return l10n.openVpn(); };
    openVpn.load = [this] { return readOpenVpnLogFile(); };
    openVpn.lines = m_sources.openVpnLines;
    openVpn.save = [this] {
        // The OpenVPN save uses the fixed label and the prepared path, or the source's path while
        // preparation is unfinished.
        startDetached(saveLogAs(QString::fromLatin1(openVpnLabel), preparedOpenVpnLogPath()),
                      QStringLiteral("logs save"));
    };

    m_tabs = new QStackedWidget;
    m_tabs->setObjectName(QStringLiteral("logsTabs"));
    // The callbacks shared by both tabs are added to each config just before it is moved into its
    // tab. The ternary below compares addresses only, so the moved-from config is not read.
    for (LogsTabConfig* config : {&app, &openVpn}) {
        config->loadFailureText = [this](const QString& error) {
            return l10n().errorLoadingLogs(error);
        };
        config->copy = [this](const QString& content) { copyToClipboard(content); };
        config->clear = [this](LogsTab* asking) {
            startDetached(clearLogs(asking), QStringLiteral("logs clear"));
        };
        auto* made = new LogsTab(std::move(*config));
        m_tabs->addWidget(made);
        (config == &app ? m_appTab : m_openVpnTab) = made;
    }
    // The clicked ID is cast straight to Tab, which works because of the numbering above.
    connect(m_tabButtons, &QButtonGroup::idClicked, this,
            [this](int id) { selectTab(static_cast<Tab>(id)); });

    auto* noticeBar = new QWidget;
    noticeBar->setObjectName(QStringLiteral("logsNoticeBar"));
    auto* noticeLayout = new QHBoxLayout(noticeBar);
    noticeLayout->setContentsMargins(16, 10, 16, 12);
    noticeLayout->setSpacing(8);
    auto* info = new KitIcon(UiIcon(QStringLiteral(":/assets/icons/info_outline.svg")), 16,
                             T::textSecondary(this));
    m_notice = new KitText;
    m_notice->setObjectName(QStringLiteral("logsPrivacyNotice"));
    m_notice->setStyle(TextStyle(T::textSecondary(this), 12));
    noticeLayout->addWidget(info, 0, Qt::AlignTop);
    noticeLayout->addWidget(m_notice, 1);

    auto* body = new QWidget;
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    bodyLayout->addWidget(tabBar);
    bodyLayout->addWidget(m_tabs, 1);
    bodyLayout->addWidget(noticeBar);

    m_scaffold = new PremiumSettingsScaffold(
        {.body = body, .showBack = true, .safeAreaBottom = true}, localization);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scaffold);

    // The app tab is selected first, so its button starts checked.
    selectTab(Tab::app);
    bindLocalization(*this, localization);
    // The tabs' texts come from the table bound just now.
    m_appTab->reload();
    m_openVpnTab->reload();
}

LogsScreen::~LogsScreen() = default;

LogsTab* LogsScreen::tab(Tab which) const
{
    return which == Tab::app ? m_appTab : m_openVpnTab;
}

LogsScreen::Tab LogsScreen::currentTab() const
{
    // Any widget other than the OpenVPN tab counts as the app tab.
    return m_tabs->currentWidget() == m_openVpnTab ? Tab::openVpn : Tab::app;
}

void LogsScreen::selectTab(Tab which)
{
    m_tabs->setCurrentWidget(tab(which));
    m_tabButtons->button(static_cast<int>(which))->setChecked(true);
}

QWidget* LogsScreen::tabButton(Tab which) const
{
    return m_tabButtons->button(static_cast<int>(which));
}

void LogsScreen::retranslate(const AppLocalizations& l10n)
{
    // Only the title changes; the copied config keeps the body, back button and safe-area setting.
    PremiumSettingsScaffold::Config config = m_scaffold->config();
    config.title = l10n.logs();
    m_scaffold->apply(std::move(config));
    m_tabButtons->button(static_cast<int>(Tab::app))->setText(l10n.appLogs());
    m_tabButtons->button(static_cast<int>(Tab::openVpn))->setText(l10n.openVpnLogs());
    m_appTab->applyTexts(l10n);
    m_openVpnTab->applyTexts(l10n);
    m_notice->setText(l10n.logsPrivacyNotice());
}

QCoro::Task<void> LogsScreen::prepareOpenVpnLogPath()
{
    QPointer<LogsScreen> self(this);
    // The callable is copied into the coroutine, so it remains valid for the whole await.
    const auto ensure = m_sources.ensureOpenVpnLogPath;
    std::optional<QString> answer;
    try {
        answer = co_await ensure();
    } catch (...) {
        // Any failure is treated like no answer, which falls back to the plain path getter.
        answer.reset();
    }
    if (!self)
        co_return;
    // The result may still be empty; it is marked prepared anyway, so later loads do not run the
    // preparation again.
    m_openVpnLogPath = answer ? answer : m_sources.openVpnLogPath();
    m_pathPrepared = true;
}

std::optional<QString> LogsScreen::preparedOpenVpnLogPath() const
{
    // Until preparation stores a path, this asks the source's plain getter.
    return m_openVpnLogPath ? m_openVpnLogPath : m_sources.openVpnLogPath();
}

QCoro::Task<LogsTabContent> LogsScreen::readLogFile(std::optional<QString> path)
{
    QPointer<LogsScreen> self(this);
    if (!path)
        co_return l10n().logPathNotSet();
    std::exception_ptr failure;
    std::optional<LogFileText> read;
    try {
        // The file is read only if it exists. A missing file leaves both read and failure empty,
        // which leads to the not-found text.
        if (co_await LogFileService::exists(*path))
            read = co_await LogFileService::readAsText(*path);
    } catch (...) {
        failure = std::current_exception();
    }
    // A screen gone meanwhile has no tab left to show it.
    if (!self)
        co_return QString();
    // The order sets the priority: text that was read, then the read failure, then not found.
    if (read)
        co_return LogsTabContent(read->text,
                                 read->hadInvalidBytes ? l10n().logNotUtf8Note() : QString());
    if (failure)
        co_return l10n().failedToReadLogFile(describeException(failure));
    co_return l10n().logFileNotFoundAt(*path);
}

QCoro::Task<LogsTabContent> LogsScreen::readOpenVpnLogFile()
{
    QPointer<LogsScreen> self(this);
    if (!m_pathPrepared) {
        co_await prepareOpenVpnLogPath();
        if (!self)
            co_return QString();
    }
    co_return co_await readLogFile(preparedOpenVpnLogPath());
}

QString LogsScreen::suggestedFileName(const QString& label) const
{
    // The label "OpenVPN" gives "openvpn-log-", then the local time as yyyyMMdd_HHmmss, then
    // ".txt".
    return label.toLower().replace(u' ', u'-') + QStringLiteral("-log-") +
           m_clock->now().toLocalTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) +
           QStringLiteral(".txt");
}

SaveFileDialog& LogsScreen::saveDialog()
{
    // An injected dialog wins. Otherwise Qt's dialog is made on first use and kept for later
    // saves.
    if (m_saveDialog)
        return *m_saveDialog;
    if (!m_ownSaveDialog)
        m_ownSaveDialog = std::make_unique<QtSaveFileDialog>(this);
    return *m_ownSaveDialog;
}

QCoro::Task<void> LogsScreen::saveLogAs(QString label, std::optional<QString> path)
{
    QPointer<LogsScreen> self(this);
    try {
        // Inside the try, so failures from the checks and snacks are reported as well.
        if (!path) {
            showSnack(ErrorCatalog::withGenericCode(l10n().noLogPathConfigured(label),
                                                    ErrorCatalog::noLogPathCode));
            co_return;
        }
        const bool exists = co_await LogFileService::exists(*path);
        // The screen is checked after every await before its members are used again.
        if (!self)
            co_return;
        if (!exists) {
            showSnack(ErrorCatalog::withGenericCode(l10n().logFileNotFoundFor(label, *path),
                                                    ErrorCatalog::logFileNotFoundCode));
            co_return;
        }
        SaveFileDialog::Request request{l10n().logLabel(label), suggestedFileName(label),
                                        QString::fromLatin1(saveFilter)};
        const std::optional<QString> chosen = co_await saveDialog().chooseSavePath(request);
        // An empty result means the dialog was dismissed; nothing is shown.
        if (!chosen)
            co_return;
        // The whole file, not the lines the tab keeps.
        const QByteArray bytes = co_await LogFileService::readAsBytes(*path);
        // The copy is written even if the screen closed during the read; only the snack below
        // needs the screen.
        writeWhole(*chosen, bytes);
        if (self)
            showSnack(l10n().savedLogTo(label, *chosen));
    } catch (...) {
        if (self)
            showFailure(std::current_exception(), QStringLiteral("Save Logs"));
    }
}

void LogsScreen::copyToClipboard(const QString& text)
{
    try {
        // A success snack follows only when setting the text did not throw.
        QGuiApplication::clipboard()->setText(text);
        showSnack(l10n().logsCopiedToClipboard());
    } catch (...) {
        showFailure(std::current_exception(), QStringLiteral("Copy Logs"));
    }
}

QCoro::Task<bool> LogsScreen::confirmClear()
{
    OverlayHost* overlays = OverlayHost::current();
    // With no overlay host no dialog can open, and the answer is no.
    if (!overlays)
        co_return false;
    const AppLocalizations& texts = l10n();
    TapAdapterDialogView::Config config;
    config.name = QStringLiteral("logsClearConfirm");
    config.title = texts.clearLogs();
    config.body = {tapDialogText(QStringLiteral("body"),
                                 texts.clearLogsConfirm() + u' ' + texts.clearLogsCannotUndo(), 14,
                                 T::secondaryText)};
    config.buttons = {{QStringLiteral("cancel"), texts.cancel(), false},
                      {QStringLiteral("clear"), texts.clear(), true, true}};
    auto* dialog = new TapAdapterDialogView(std::move(config));
    QPointer<OverlayHost> host(overlays);
    QPointer<TapAdapterDialogView> shown(dialog);
    // The QPointers stop the callback from using a host or dialog that is gone. Only "clear"
    // closes the dialog with true.
    dialog->onButton = [host, shown](const QString& button) {
        if (host && shown)
            host->close(shown, button == QLatin1String("clear"));
    };
    OverlayOptions options;
    options.route = QStringLiteral("logs_clear_confirm");
    const QVariant answer = co_await overlays->open(dialog, options);
    // Dismissing the dialog counts as no.
    co_return answer.metaType() == QMetaType::fromType<bool>() && answer.toBool();
}

QCoro::Task<void> LogsScreen::clearLogs(QPointer<LogsTab> asking)
{
    QPointer<LogsScreen> self(this);
    const bool confirmed = co_await confirmClear();
    if (!self)
        co_return;
    if (confirmed) {
        // The callable is copied into the coroutine, so it remains valid for the whole await.
        const auto clear = m_sources.clearLogs;
        try {
            const bool cleared = co_await clear();
            if (self)
                showSnack(cleared
                              ? l10n().logsClearedSuccessfully()
                              : ErrorCatalog::withGenericCode(l10n().failedToClearLogs(),
                                                              ErrorCatalog::logsNotClearedCode));
        } catch (...) {
            if (self)
                showFailure(std::current_exception(), QStringLiteral("Clear Logs"));
        }
    }
    // The asking tab reloads whether or not the logs were cleared, as long as the screen and the
    // tab still exist.
    if (asking)
        co_await asking->loadLogs();
}

void LogsScreen::showSnack(const QString& message) const
{
    // With no snack host, the message is dropped.
    if (SnackHost* snacks = SnackHost::current())
        snacks->showText(message);
}

void LogsScreen::showFailure(std::exception_ptr error, const QString& context) const
{
    // The handler turns any thrown value into an AppException, and the user sees the catalogue's
    // wording for it.
    const std::shared_ptr<const AppException> failure =
        ErrorHandler::handleException(std::move(error), context);
    showSnack(ErrorCatalog::formatForUser(*failure));
}

} // namespace velmo
