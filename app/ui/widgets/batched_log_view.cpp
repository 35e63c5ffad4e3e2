/*
 * Shows a log in a read-only plain text view: setContent replaces all text at once, while
 * appendLine only queues lines and posts at most one flushPending per event-loop turn, which
 * inserts the batch at the end and scrolls down. Two flags track whether the text is empty and
 * ends with a line feed, so each batch starts on a fresh line.
 */
#include "ui/widgets/batched_log_view.h"

#include <QMetaObject>
#include <QPointer>
#include <QScrollBar>
#include <QTextCursor>

namespace velmo {

BatchedLogView::BatchedLogView(QWidget* parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Log lines are machine text: left to right in every language.
    setLayoutDirection(Qt::LeftToRight);
    // Each appended line is one block, so the document itself drops the oldest lines past
    // blockCap.
    setMaximumBlockCount(blockCap);
    setUndoRedoEnabled(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void BatchedLogView::setContent(const QString& text)
{
    m_pending.clear();
    setPlainText(text);
    m_empty = text.isEmpty();
    m_endsWithLineFeed = text.endsWith(u'\n');
    scrollToBottom();
}

void BatchedLogView::appendLine(const QString& line)
{
    m_pending.append(line);
    // Older lines would fall off the top anyway.
    if (m_pending.size() > blockCap)
        m_pending.removeFirst();
    if (m_flushQueued)
        return;
    m_flushQueued = true;
    // The guarded pointer keeps a queued flush from running on a view destroyed before its turn.
    QPointer<BatchedLogView> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->flushPending();
        },
        Qt::QueuedConnection);
}

void BatchedLogView::flushPending()
{
    m_flushQueued = false;
    if (m_pending.isEmpty())
        return;
    QString text;
    // Example: after setContent("a"), lines "b" and "c" insert "\nb\nc"; after "a\n" no separator
    // is added.
    if (!m_empty && !m_endsWithLineFeed)
        text += u'\n';
    text += m_pending.join(u'\n');
    m_pending.clear();
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    m_empty = false;
    m_endsWithLineFeed = text.endsWith(u'\n');
    scrollToBottom();
}

void BatchedLogView::scrollToBottom()
{
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}

} // namespace velmo
