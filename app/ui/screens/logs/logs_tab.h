#pragma once

#include "core/utils/broadcast_stream.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>

class QStackedWidget;

namespace velmo {

class AppLocalizations;
class BatchedLogView;
class LogsTab;

namespace settings_kit {
class IconBusyButton;
class KitText;
} // namespace settings_kit

// What a tab's load gives: the text and, over it, a note on how it was read.
struct LogsTabContent {
    LogsTabContent(QString shown = {}, QString readNote = {})
        : text(std::move(shown)), note(std::move(readNote))
    {
    }

    QString text;
    // None when empty.
    QString note;
};

// What one tab of the logs screen shows and what its buttons do.
struct LogsTabConfig {
    QString name;
    std::function<QString(const AppLocalizations&)> label;
    // The text to show; only a failing load throws.
    std::function<QCoro::Task<LogsTabContent>()> load;
    // The text shown when the load failed.
    std::function<QString(const QString& error)> loadFailureText;
    // Lines written after the load.
    BroadcastStream<QString>* lines = nullptr;
    std::function<void(const QString& content)> copy;
    std::function<void()> save;
    // Ends by reloading the asking tab.
    std::function<void(LogsTab* asking)> clear;
};

// One log: a header with the log's name and its reload, copy, save and clear buttons over the
// log's text, which follows the lines the logger writes.
class LogsTab : public QWidget {
public:
    // Shows the spinner until the first `reload`.
    explicit LogsTab(LogsTabConfig config, QWidget* parent = nullptr);

    void applyTexts(const AppLocalizations& l10n);

    // Reads the log again and follows its lines from then on.
    QCoro::Task<void> loadLogs();
    void reload();

    bool isLoading() const { return m_loading; }
    bool isFollowing() const { return m_subscription.isActive(); }
    // What the tab shows, lines still waiting for the next turn included.
    QString content() const;
    // The note over the text, empty when none shows.
    QString note() const;
    BatchedLogView* view() const { return m_view; }
    QWidget* reloadButton() const;
    QWidget* copyButton() const;
    QWidget* saveButton() const;
    QWidget* clearButton() const;

private:
    void render();

    LogsTabConfig m_config;
    bool m_loading = true;
    // Only the newest load may show its answer.
    quint64 m_loadGeneration = 0;
    Subscription m_subscription;

    settings_kit::KitText* m_title;
    settings_kit::KitText* m_note;
    settings_kit::IconBusyButton* m_reload;
    settings_kit::IconBusyButton* m_copy;
    settings_kit::IconBusyButton* m_save;
    settings_kit::IconBusyButton* m_clear;
    QStackedWidget* m_body;
    QWidget* m_spinner;
    BatchedLogView* m_view;
};

} // namespace velmo
