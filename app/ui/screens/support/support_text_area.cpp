/*
 * Wraps a frameless QPlainTextEdit and a counter inside a rounded box that the widget paints
 * itself. Every text change runs textChanged, which cuts the text to maxLength, updates the
 * counter, refits the height and calls onChanged. apply replaces the config, then reruns restyle
 * and textChanged, so a new hint, limit or line range takes effect on the current text at once. An
 * event filter on the input turns Ctrl+Enter into onSubmit, refits the height on resize and
 * repaints on focus changes.
 */
#include "ui/screens/support/support_text_area.h"

#include "ui/settings_kit/kit_parts.h"
#include "ui/theme/premium_ui_tokens.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velmo {

using settings_kit::KitText;
using T = PremiumUiTokens;

namespace {

constexpr int kPadX = 14;
constexpr int kPadY = 10;

} // namespace

SupportTextArea::SupportTextArea(Config config, QWidget* parent)
    : QWidget(parent), m_input(new QPlainTextEdit), m_counter(new KitText)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_input->setObjectName(QStringLiteral("input"));
    m_counter->setObjectName(QStringLiteral("counter"));
    m_input->setFrameShape(QFrame::NoFrame);
    m_input->setTabChangesFocus(true);
    m_input->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_input->setInputMethodHints(Qt::ImhNone);
    m_input->installEventFilter(this);
    m_input->document()->setDocumentMargin(0);
    QObject::connect(m_input, &QPlainTextEdit::textChanged, this, [this] { textChanged(); });
    m_counter->setAlign(KitText::Align::end);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadX, kPadY, kPadX, kPadY);
    layout->setSpacing(4);
    layout->addWidget(m_input);
    layout->addWidget(m_counter);
    apply(std::move(config));
}

void SupportTextArea::apply(Config config)
{
    m_config = std::move(config);
    m_input->setPlaceholderText(m_config.hint);
    restyle();
    textChanged();
}

void SupportTextArea::setText(const QString& text)
{
    // Setting the same text is skipped, which avoids a textChanged round and a caret reset.
    if (text != m_input->toPlainText())
        m_input->setPlainText(text);
}

void SupportTextArea::textChanged()
{
    // A negative limit cuts nothing and leaves the counter's text as it was.
    if (m_config.maxLength && *m_config.maxLength >= 0) {
        const QString text = m_input->toPlainText();
        // For example, with a limit of 5, pasting "abcdefg" leaves "abcde" and the counter shows
        // "5/5".
        if (text.size() > *m_config.maxLength) {
            // Cut at the limit, the caret at the end, as a limited field does.
            const QSignalBlocker blocker(m_input);
            m_input->setPlainText(text.left(static_cast<qsizetype>(*m_config.maxLength)));
            m_input->moveCursor(QTextCursor::End);
        }
        m_counter->setText(
            QStringLiteral("%1/%2").arg(m_input->toPlainText().size()).arg(*m_config.maxLength));
    }
    m_counter->setVisible(m_config.maxLength.has_value());
    fitHeight();
    if (onChanged)
        onChanged();
}

// Counts visual lines, so a wrapped paragraph counts each of its lines. A block without a layout,
// or with no lines, counts as one.
void SupportTextArea::fitHeight()
{
    const QFontMetricsF metrics(m_input->font());
    int lines = 0;
    for (QTextBlock block = m_input->document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    const int fewest = std::max(1, m_config.minLines);
    // maxLines is raised to minLines when it is lower. With 5..8 lines, two lines of text still
    // give five lines of height; past eight the field stops growing and scrolls.
    lines = std::clamp(lines, fewest, std::max(fewest, m_config.maxLines));
    m_input->setFixedHeight(static_cast<int>(std::ceil(lines * metrics.lineSpacing())) + 4);
}

void SupportTextArea::restyle()
{
    const QColor ink = T::textPrimary(this);
    const QString sheet =
        QStringLiteral("QPlainTextEdit { background: transparent; border: none; padding: 0px; "
                       "color: %1; }")
            .arg(ink.name(QColor::HexArgb));
    // The stylesheet is set only when the ink colour changes it, so an unchanged sheet is not
    // re-polished on each restyle.
    if (m_input->styleSheet() != sheet)
        m_input->setStyleSheet(sheet);
    QPalette palette = m_input->palette();
    palette.setColor(QPalette::PlaceholderText, colourAt(ink, 45));
    m_input->setPalette(palette);
    m_input->setFont(TextStyle(ink, 14, 400).font());
    m_counter->setStyle(TextStyle(T::textTertiary(this), 11, 400));
}

bool SupportTextArea::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Ctrl+Enter is consumed even without an onSubmit, so it never inserts a newline; a plain
        // Enter still does.
        if (enter && key->modifiers().testFlag(Qt::ControlModifier)) {
            if (onSubmit)
                onSubmit();
            return true;
        }
    }
    // A new width re-wraps the text, so the height is refitted after each resize of the input.
    if (watched == m_input && event->type() == QEvent::Resize)
        fitHeight();
    if (watched == m_input &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

void SupportTextArea::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The box's opacity depends on the enabled state, so a change repaints it.
    if (event->type() == QEvent::EnabledChange)
        update();
}

void SupportTextArea::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.6);
    // The half-pixel inset puts the one-pixel border on whole pixels instead of blurring it across
    // two.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(m_input->hasFocus() ? T::subtleBorder : T::borderSubtleFor(this), 1));
    painter.setBrush(T::surfaceMutedFor(this));
    painter.drawRoundedRect(box, T::radiusButton, T::radiusButton);
}

} // namespace velmo
