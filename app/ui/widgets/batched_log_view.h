#pragma once

#include <QPlainTextEdit>
#include <QStringList>

namespace velmo {

// A read-only, selectable monospace view of a log that follows its end. Lines handed in while
// the loop is busy are appended together on its next turn, and only the newest `blockCap`
// lines are kept, so verbose output never has the whole text rebuilt line by line.
class BatchedLogView : public QPlainTextEdit {
public:
    static constexpr int blockCap = 10000;

    explicit BatchedLogView(QWidget* parent = nullptr);

    // Replaces what is shown; lines still waiting are dropped.
    void setContent(const QString& text);
    // Queued for the next turn of the event loop; it goes on a line of its own.
    void appendLine(const QString& line);
    // Appends what is queued now.
    void flushPending();

    bool isEmpty() const { return m_empty; }
    int pendingLines() const { return static_cast<int>(m_pending.size()); }

private:
    void scrollToBottom();

    QStringList m_pending;
    bool m_flushQueued = false;
    bool m_empty = true;
    bool m_endsWithLineFeed = false;
};

} // namespace velmo
