#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace velmo {

struct SnackBar {
    // Shown as plain text.
    QString message{};
    // The host's default when not given.
    std::optional<std::chrono::milliseconds> duration{};
    QString actionLabel{};
    std::function<void()> onAction{};
    // A failure: red, with an error icon before the text, on at most two lines.
    bool error = false;
};

struct SnackHostTimings {
    std::chrono::milliseconds defaultDuration{4000};
};

// The notice bars at the foot of the window: one at a time, the others waiting their turn in
// the order they came. Reachable from code without a widget of its own through `current()`.
class SnackHost : public QWidget {
public:
    static constexpr int margin = 16;
    static inline const QColor barColour{0x32, 0x32, 0x32};
    static inline const QColor errorColour{0xFFD32F2Fu};

    explicit SnackHost(QWidget* parent = nullptr, SnackHostTimings timings = {});

    static SnackHost* current();
    void makeCurrent();

    void showSnackBar(SnackBar bar);
    // A bar of plain text without an action; the host's default duration when none is given.
    void showText(const QString& message,
                  std::optional<std::chrono::milliseconds> duration = std::nullopt);
    // Ends the bar on show early; the next one follows.
    void hideCurrentSnackBar();
    // Ends the bar on show and drops the waiting ones.
    void clearSnackBars();

    std::optional<QString> currentMessage() const;
    bool currentIsError() const { return m_current && m_current->error; }
    int waitingCount() const { return static_cast<int>(m_waiting.size()); }
    // Null until the first bar shows.
    QPushButton* actionButton() const { return m_action; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildBar();
    void showNext();
    void place();

    SnackHostTimings m_timings;
    std::deque<SnackBar> m_waiting;
    std::optional<SnackBar> m_current;
    QLabel* m_text = nullptr;
    QPushButton* m_action = nullptr;
    QTimer m_timer;
};

} // namespace velmo
