/*
 * Shows one snack bar at a time in a rounded box pinned to the bottom of the parent widget, and
 * holds later bars in a first-in, first-out queue. showSnackBar queues a bar and calls showNext
 * when nothing is on show. showNext lays out, places and shows the front bar and starts a
 * single-shot timer whose timeout calls hideCurrentSnackBar. That call clears the bar and
 * schedules the next one on a later event-loop turn. An event filter on the parent, installed in
 * the constructor, re-places the bar when the window is resized.
 */
#include "ui/navigation/snack_host.h"

#include "ui/navigation/live_widget.h"
#include "ui/theme/ui_icon.h"

#include "core/utils/uncaught_errors.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace velmo {

namespace {

// An error bar's text inset is 14 px before the icon, the 20 px icon and 10 px after it, 44 px in
// all; paintEvent draws the icon at the same 14 px offset.
constexpr int kErrorIconSize = 20;
constexpr int kErrorTextInset = 14 + kErrorIconSize + 10;

} // namespace

SnackHost::SnackHost(QWidget* parent, SnackHostTimings timings)
    : QWidget(parent), m_timings(timings)
{
    setObjectName(QStringLiteral("snackHost"));
    // It is single-shot, and showNext restarts it with each bar's own duration.
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { hideCurrentSnackBar(); });
    hide();
    // This lets eventFilter see the parent's resizes.
    if (parent)
        parent->installEventFilter(this);
}

void SnackHost::buildBar()
{
    if (m_text)
        return;
    // Built for the first bar: the window's first frame lays out even hidden children, and
    // text there would set up the fonts before anything is shown.
    m_text = new QLabel(this);
    m_action = new QPushButton(this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setStyleSheet(QStringLiteral("color: white;"));
    m_action->setFlat(true);
    m_action->setCursor(Qt::PointingHandCursor);
    m_action->setStyleSheet(QStringLiteral("color: #8AB4F8; font-weight: 600; border: none;"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 8, 12);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_action);
    connect(m_action, &QPushButton::clicked, this, [this] {
        if (!m_current)
            return;
        // The callback is copied first, because hideCurrentSnackBar resets m_current and the bar's
        // function with it. The bar is gone before the callback runs.
        const auto onAction = m_current->onAction;
        hideCurrentSnackBar();
        if (onAction)
            invokeGuarded(QStringLiteral("snack bar action"), onAction);
    });
}

SnackHost* SnackHost::current()
{
    return LiveWidget<SnackHost>::get();
}

void SnackHost::makeCurrent()
{
    LiveWidget<SnackHost>::set(this);
}

void SnackHost::showText(const QString& message, std::optional<std::chrono::milliseconds> duration)
{
    SnackBar bar;
    bar.message = message;
    bar.duration = duration;
    showSnackBar(std::move(bar));
}

void SnackHost::showSnackBar(SnackBar bar)
{
    m_waiting.push_back(std::move(bar));
    // While a bar is on show the new one only waits; the end of the current bar pulls it in.
    if (!m_current)
        showNext();
}

void SnackHost::hideCurrentSnackBar()
{
    if (!m_current)
        return;
    // Stopping the timer keeps a pending timeout from firing after this bar is gone.
    m_timer.stop();
    m_current.reset();
    hide();
    // The next one in its own turn of the loop, so a bar is never replaced within one frame.
    QTimer::singleShot(0, this, [this] {
        // A bar started by showSnackBar in the meantime already holds the slot, so it is not
        // replaced.
        if (!m_current)
            showNext();
    });
}

void SnackHost::clearSnackBars()
{
    // The queue is emptied first, so the deferred showNext scheduled by hideCurrentSnackBar finds
    // nothing to show.
    m_waiting.clear();
    hideCurrentSnackBar();
}

std::optional<QString> SnackHost::currentMessage() const
{
    if (!m_current)
        return std::nullopt;
    return m_current->message;
}

void SnackHost::showNext()
{
    if (m_waiting.empty())
        return;
    m_current = std::move(m_waiting.front());
    m_waiting.pop_front();
    buildBar();
    m_text->setText(m_current->message);
    // Room for the error icon before the text, on the reading side.
    const int start = m_current->error ? kErrorTextInset : 16;
    // In right-to-left layouts the margins swap sides, so the wider start inset lands on the
    // right, where paintEvent draws the icon.
    if (layoutDirection() == Qt::RightToLeft)
        layout()->setContentsMargins(8, 12, start, 12);
    else
        layout()->setContentsMargins(start, 12, 8, 12);
    if (m_current->error)
        m_text->setMaximumHeight(2 * m_text->fontMetrics().lineSpacing());
    else
        m_text->setMaximumHeight(QWIDGETSIZE_MAX);
    m_action->setText(m_current->actionLabel);
    // An empty label hides the button, so a bar with no action shows text only.
    m_action->setVisible(!m_current->actionLabel.isEmpty());
    // The bar is placed before show so that it appears at its final geometry.
    place();
    show();
    raise();
    // For example, a bar with no duration under default timings stays for 4000 ms.
    m_timer.start(m_current->duration.value_or(m_timings.defaultDuration));
}

void SnackHost::place()
{
    const QWidget* area = parentWidget();
    if (!area)
        return;
    // The bar spans the parent's width less 16 px on each side and is never negative, so a 300 px
    // parent gives 268 px. Its height follows the wrapped text for that width when the layout
    // supports height-for-width, and the bar sits 16 px above the parent's bottom edge.
    const int width = std::max(0, area->width() - 2 * margin);
    const int height =
        layout()->hasHeightForWidth() ? layout()->heightForWidth(width) : sizeHint().height();
    setGeometry(margin, area->height() - margin - height, width, height);
}

bool SnackHost::eventFilter(QObject* watched, QEvent* event)
{
    // The bar is re-placed only while one is on show, because showNext places each new bar itself.
    if (watched == parentWidget() && event->type() == QEvent::Resize && m_current)
        place();
    return QWidget::eventFilter(watched, event);
}

void SnackHost::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const bool error = m_current && m_current->error;
    painter.setBrush(error ? errorColour : barColour);
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
    if (!error)
        return;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The icon sits 14 px from the leading edge, mirrored to the right side in right-to-left
    // layouts, and is centred vertically; a 48 px tall bar puts it at y = 14.
    const QRectF icon(rtl ? width() - 14 - kErrorIconSize : 14, (height() - kErrorIconSize) / 2.0,
                      kErrorIconSize, kErrorIconSize);
    UiIcon(QStringLiteral(":/assets/icons/error_outline.svg"))
        .paint(painter, icon, kErrorIconSize, Qt::white);
}

} // namespace velmo
