/*
 * Builds one log tab: a header with the title and four icon buttons, a note row that is hidden
 * unless a load gives a note, and a stacked body that shows a spinner while loading and the log
 * view otherwise. Reload starts loadLogs without awaiting it. loadLogs drops the current line
 * subscription, bumps a generation counter and awaits the configured load. Only if the tab still
 * exists and no newer load has begun does it fill the view and note. After a successful load it
 * subscribes to the configured line stream, when there is one, so new lines are appended to the
 * view. render maps m_loading onto the body's page.
 */
#include "ui/screens/logs/logs_tab.h"

#include "ui/frame/ui_haptics.h"
#include "ui/settings_kit/icon_busy_button.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/settings_kit/settings_rows.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/widgets/batched_log_view.h"

#include "core/utils/async_utils.h"
#include "core/utils/uncaught_errors.h"
#include "l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace velmo {

using settings_kit::IconBusyButton;
using T = PremiumUiTokens;

namespace {

// Makes a 36-pixel icon button from a file under the icons resource folder and names it, so each
// header button can be found by object name.
IconBusyButton* iconButton(const QString& name, const char* file)
{
    auto* button = new IconBusyButton(
        UiIcon(QStringLiteral(":/assets/icons/") + QString::fromLatin1(file)), 36, false);
    button->setObjectName(name);
    return button;
}

} // namespace

LogsTab::LogsTab(LogsTabConfig config, QWidget* parent)
    : QWidget(parent), m_config(std::move(config))
{
    // The object name comes from the config, so each configured tab carries its own.
    setObjectName(m_config.name);
    m_title = new settings_kit::KitText;
    m_title->setObjectName(QStringLiteral("logsTabTitle"));
    m_title->setStyle(T::rowTitle());
    m_title->setMaxLines(1);
    m_reload = iconButton(QStringLiteral("logsReload"), "refresh.svg");
    m_copy = iconButton(QStringLiteral("logsCopy"), "copy.svg");
    m_save = iconButton(QStringLiteral("logsSave"), "save.svg");
    m_clear = iconButton(QStringLiteral("logsClear"), "delete.svg");
    m_note = new settings_kit::KitText;
    m_note->setObjectName(QStringLiteral("logsReadNote"));
    m_note->setStyle(TextStyle(T::textSecondary(this), 12));
    // Stays hidden until a load returns a non-empty note.
    m_note->hide();

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 8, 8, 8);
    header->setSpacing(4);
    header->addWidget(m_title, 1, Qt::AlignVCenter);
    // The title has stretch 1 and the buttons stretch 0, so the title takes the spare width and
    // the buttons keep to the trailing end.
    for (QWidget* button : {m_reload, m_copy, m_save, m_clear})
        header->addWidget(button, 0, Qt::AlignVCenter);

    m_spinner = new QWidget;
    m_spinner->setObjectName(QStringLiteral("logsSpinner"));
    // Page 0 of the body: a 40-pixel IconBusyButton with no icon or action, centred between two
    // equal stretches.
    auto* spinner = new IconBusyButton({}, 40, false);
    spinner->set({}, {}, true);
    auto* spinnerLayout = new QVBoxLayout(m_spinner);
    spinnerLayout->addStretch(1);
    spinnerLayout->addWidget(spinner, 0, Qt::AlignHCenter);
    spinnerLayout->addStretch(1);

    m_view = new BatchedLogView;
    m_view->setObjectName(QStringLiteral("logsText"));
    // A monospace family shared with SettingsStatRow, at 12 pixels, so log columns line up.
    QFont mono(SettingsStatRow::monospaceFamily);
    mono.setPixelSize(12);
    m_view->setFont(mono);
    m_view->setFrameShape(QFrame::NoFrame);
    // A darker well than the theme's input fields: the log is read, not typed.
    m_view->setStyleSheet(QStringLiteral("QPlainTextEdit { background-color: %1; color: %2;"
                                         " border: none; border-radius: 8px; padding: 4px; }")
                              .arg(T::wellBlue.name(), T::primaryText.name()));
    auto* viewBox = new QWidget;
    auto* viewLayout = new QVBoxLayout(viewBox);
    viewLayout->setContentsMargins(12, 0, 12, 0);
    viewLayout->addWidget(m_view);

    // The page order is relied on by render: index 0 is the spinner and index 1 is the box around
    // the view.
    m_body = new QStackedWidget;
    m_body->addWidget(m_spinner);
    m_body->addWidget(viewBox);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(header);
    auto* noteRow = new QHBoxLayout;
    noteRow->setContentsMargins(16, 0, 16, 8);
    noteRow->addWidget(m_note);
    layout->addLayout(noteRow);
    layout->addWidget(m_body, 1);

    m_reload->set(
        {},
        [this] {
            // The haptic runs detached, so the reload is not held back by it.
            startDetached(UiHaptics::selection(), QStringLiteral("logs haptics"));
            reload();
        },
        false);
    m_copy->set(
        {},
        [this] {
            startDetached(UiHaptics::selection(), QStringLiteral("logs haptics"));
            // Copy is optional in the config. content() flushes lines not yet shown first, so the
            // copy matches what the view will show.
            if (m_config.copy)
                m_config.copy(content());
        },
        false);
    // Unlike copy, save and clear are called without a check, so a config must set both.
    m_save->set(
        {}, [this] { m_config.save(); }, false);
    m_clear->set(
        {}, [this] { m_config.clear(this); }, false);
    // m_loading starts true, so the tab shows the spinner until a load finishes.
    render();
}

void LogsTab::applyTexts(const AppLocalizations& l10n)
{
    m_title->setText(l10n.logLabel(m_config.label(l10n)));
    m_view->setPlaceholderText(l10n.noLogContent());
    m_reload->setToolTip(l10n.refresh());
    m_copy->setToolTip(l10n.copy());
    m_save->setToolTip(l10n.save());
    m_clear->setToolTip(l10n.clear());
}

QString LogsTab::content() const
{
    // Lines batched for a later turn are written into the view first, so the text returned
    // includes them.
    m_view->flushPending();
    return m_view->toPlainText();
}

QString LogsTab::note() const
{
    // isVisibleTo(this) judges visibility relative to the tab, so the note counts as shown even
    // while the tab itself is hidden.
    return m_note->isVisibleTo(this) ? m_note->text() : QString();
}

QWidget* LogsTab::reloadButton() const
{
    return m_reload;
}

QWidget* LogsTab::copyButton() const
{
    return m_copy;
}

QWidget* LogsTab::saveButton() const
{
    return m_save;
}

QWidget* LogsTab::clearButton() const
{
    return m_clear;
}

void LogsTab::reload()
{
    startDetached(loadLogs(), QStringLiteral("logs load"));
}

QCoro::Task<void> LogsTab::loadLogs()
{
    // The tab may be destroyed while the load is awaited; the guard turns that into a null checked
    // after resuming.
    QPointer<LogsTab> self(this);
    // Lines from the old subscription would otherwise be appended to text that is about to be
    // replaced.
    m_subscription.cancel();
    // Example: load A takes generation 1, then a second reload takes 2. When A resumes, 1 != 2, so
    // it returns without touching the view and only the second load shows.
    const quint64 generation = ++m_loadGeneration;
    m_loading = true;
    render();
    // The callable is copied into the coroutine frame, so it does not depend on the tab staying
    // alive across the await.
    const auto load = m_config.load;
    LogsTabContent loaded;
    std::exception_ptr failure;
    // The exception is kept rather than handled inside the catch, so the checks on self and
    // generation come first.
    try {
        loaded = co_await load();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || generation != m_loadGeneration)
        co_return;
    m_loading = false;
    // On failure `loaded` stays default-built with an empty note, so the note is hidden.
    m_note->setText(loaded.note);
    m_note->setVisible(!loaded.note.isEmpty());
    if (failure) {
        // The failure text replaces the view's content, and no subscription follows, so
        // isFollowing stays false.
        m_view->setContent(m_config.loadFailureText(describeException(failure)));
        render();
        co_return;
    }
    m_view->setContent(loaded.text);
    render();
    // Following happens only when the config has a line stream and only after a successful load.
    if (m_config.lines)
        m_subscription = m_config.lines->listen([this](const QString& line) {
            // The subscription ends with the tab, so a line never outlives it.
            m_view->appendLine(line);
        });
}

void LogsTab::render()
{
    // Index 0 is the spinner and index 1 is the view box, as they were added in the constructor.
    m_body->setCurrentIndex(m_loading ? 0 : 1);
}

} // namespace velmo
