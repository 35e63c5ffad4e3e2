/*
 * Stacks modal overlays (centred dialogs, bottom sheets and full-window pages) over the parent
 * widget, whose size the host follows through an event filter. open wraps the content in a Layer,
 * pushes an Entry holding a completer and suspends its caller until close, closeTop, closeHolding
 * or the host's destruction completes that entry. Each Layer paints the barrier, places its
 * content by kind, slides sheets in and out and turns barrier taps, sheet drags and Esc into a
 * call to the host's close. The last entry is the top one, and the host stays hidden while no
 * entry is left.
 */
#include "ui/navigation/overlay_host.h"

#include "ui/navigation/live_widget.h"
#include "ui/ui_motion.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace velmo {

namespace {

// Dialogs are centred and kept at least this far from every edge of the host.
constexpr int kDialogMargin = 24;
// Room left above the tallest sheet, so the page behind stays in sight.
constexpr int kSheetTopGap = 48;
// A sheet dragged down by more than this part of its height closes.
constexpr double kSheetDismissFraction = 0.5;

} // namespace

// One overlay: the barrier over the whole host and the content on it.
class OverlayHost::Layer : public QWidget {
public:
    // The content is reparented into the layer, so deleting the layer deletes the content too.
    // Only sheets start at shown 0 and slide to 1; other kinds keep shown at 1.
    Layer(OverlayHost& host, QWidget* content, OverlayOptions options)
        : QWidget(&host), m_host(host), m_content(content), m_options(std::move(options))
    {
        m_content->setParent(this);
        m_content->show();
        setGeometry(host.rect());
        if (m_options.kind == OverlayKind::sheet) {
            m_slide.setEasingCurve(UiMotion::decelerate());
            connect(&m_slide, &QVariantAnimation::valueChanged, this,
                    [this](const QVariant& value) { setShown(value.toDouble()); });
            m_shown = 0.0;
            UiMotion::animate(
                m_slide, 0.0, 1.0,
                UiMotion::durationMs(std::chrono::milliseconds(PremiumUiTokens::sheetSlideMs)),
                [this](qreal value) { setShown(value); });
        }
    }

    QWidget* content() const { return m_content; }
    const QString& route() const { return m_options.route; }

    // A sheet slides back down before it goes; anything else goes at once. Takes no input
    // meanwhile.
    void dismiss(std::function<void()> gone)
    {
        // A close is at once for non-sheets, when motion is turned off (duration 0) or when the
        // sheet never appeared. Otherwise the layer stops taking presses, stops any opening slide
        // and slides from where it is to 0, calling gone when the slide finishes.
        const int duration =
            UiMotion::durationMs(std::chrono::milliseconds(PremiumUiTokens::sheetSlideMs));
        if (m_options.kind != OverlayKind::sheet || duration <= 0 || m_shown <= 0) {
            gone();
            return;
        }
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_slide.stop();
        m_slide.setEasingCurve(QEasingCurve::InCubic);
        connect(&m_slide, &QVariantAnimation::finished, this, std::move(gone));
        UiMotion::animate(m_slide, m_shown, 0.0, duration,
                          [this](qreal value) { setShown(value); });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_options.kind == OverlayKind::fullWindow)
            return;
        // Example: a barrier alpha of 0.5 at shown 0.4 paints the scrim at 0.2.
        QColor scrim = m_options.barrierColour;
        // The sheet's scrim fades in with its slide.
        if (m_options.kind == OverlayKind::sheet)
            scrim.setAlphaF(scrim.alphaF() * static_cast<float>(std::clamp(m_shown, 0.0, 1.0)));
        QPainter(this).fillRect(rect(), scrim);
    }

    void resizeEvent(QResizeEvent*) override
    {
        if (m_options.kind == OverlayKind::fullWindow) {
            m_content->setGeometry(rect());
            return;
        }
        if (m_options.kind == OverlayKind::sheet) {
            placeSheet();
            return;
        }
        // Example: in a 400×300 host the room is 352×252, so content asking for 500×100 gets
        // 352×100, centred.
        const QRect room =
            rect().adjusted(kDialogMargin, kDialogMargin, -kDialogMargin, -kDialogMargin);
        QSize size = m_content->sizeHint().expandedTo(m_content->minimumSizeHint());
        size = size.boundedTo(room.size()).expandedTo(QSize(0, 0));
        QRect placed(QPoint(), size);
        placed.moveCenter(rect().center());
        m_content->setGeometry(placed);
    }

    // Presses on the content that the content does not take arrive here too.
    void mousePressEvent(QMouseEvent* event) override
    {
        // A drag starts only for dismissible sheets, with the left button, on the content itself.
        const QPoint at = event->position().toPoint();
        m_pressOnBarrier = !m_content->geometry().contains(at);
        m_dragFrom.reset();
        if (!m_pressOnBarrier && m_options.kind == OverlayKind::sheet &&
            m_options.barrierDismissible && event->button() == Qt::LeftButton)
            m_dragFrom = at.y();
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!m_dragFrom)
            return;
        // Only downward movement counts; moving above the start clamps to 0, so the sheet never
        // rises past its resting place.
        m_drag = std::max(0, event->position().toPoint().y() - *m_dragFrom);
        placeSheet();
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (m_dragFrom) {
            m_dragFrom.reset();
            const int dragged = std::exchange(m_drag, 0);
            // Example: a 300-pixel sheet dragged 160 closes (more than 150); dragged 140 it snaps
            // back.
            if (dragged > m_content->height() * kSheetDismissFraction) {
                m_host.close(m_content);
                return;
            }
            placeSheet();
            return;
        }
        const bool onBarrier = !m_content->geometry().contains(event->position().toPoint());
        // A barrier close needs both the press and the release outside the content, so a press
        // that starts on the content and ends on the barrier does not close.
        if (m_pressOnBarrier && onBarrier && m_options.barrierDismissible)
            m_host.close(m_content);
        m_pressOnBarrier = false;
    }

    // A sheet whose content grew or shrank asks for its place again.
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest && m_options.kind == OverlayKind::sheet)
            placeSheet();
        return QWidget::event(event);
    }

    // Esc arrives here when the focused content leaves it.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape && m_options.barrierDismissible) {
            m_host.close(m_content);
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    void setShown(qreal shown)
    {
        m_shown = shown;
        placeSheet();
        update();
    }

    // Full width at the bottom edge, as tall as it asks to be, moved down by what is left of
    // its slide and by a drag.
    void placeSheet()
    {
        // Example: host height 600 leaves room 552; a 300-pixel sheet at shown 0.25 is hidden by
        // 225, so its top sits at 600 − 300 + 225 = 525. The height comes from heightForWidth or
        // the size hint, is raised to the minimum hints, then capped by maximumHeight and the
        // room.
        const int room = std::max(0, height() - kSheetTopGap);
        int sheetHeight = m_content->hasHeightForWidth() ? m_content->heightForWidth(width())
                                                         : m_content->sizeHint().height();
        sheetHeight = std::max(
            {sheetHeight, m_content->minimumSizeHint().height(), m_content->minimumHeight()});
        sheetHeight = std::clamp(std::min(sheetHeight, m_content->maximumHeight()), 0, room);
        const int hidden = static_cast<int>(std::lround(sheetHeight * (1.0 - m_shown)));
        m_content->setGeometry(0, height() - sheetHeight + hidden + m_drag, width(), sheetHeight);
    }

    OverlayHost& m_host;
    QWidget* m_content;
    OverlayOptions m_options;
    bool m_pressOnBarrier = false;
    QVariantAnimation m_slide;
    qreal m_shown = 1.0;
    std::optional<int> m_dragFrom;
    int m_drag = 0;
};

// Without a parent nothing is filtered and no geometry is set; with one, the host takes the
// parent's rect now and on each parent resize.
OverlayHost::OverlayHost(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("overlayHost"));
    hide();
    if (parent) {
        parent->installEventFilter(this);
        followParent();
    }
}

// m_entries is emptied before the completers fire, so code resumed by them never sees the old
// entries.
OverlayHost::~OverlayHost()
{
    // Whoever awaits an overlay hears that it is gone instead of waiting for ever.
    auto entries = std::exchange(m_entries, {});
    for (auto& entry : entries)
        entry.closed.complete(QVariant());
}

// Returns the host last made current, or null once that host is destroyed.
OverlayHost* OverlayHost::current()
{
    return LiveWidget<OverlayHost>::get();
}

void OverlayHost::makeCurrent()
{
    LiveWidget<OverlayHost>::set(this);
}

// A null content returns an empty result at once and shows nothing. The host is raised over its
// siblings and the new layer over earlier layers. The layer takes the focus when the content
// cannot, so Esc still reaches the layer.
QCoro::Task<QVariant> OverlayHost::open(QWidget* content, OverlayOptions options)
{
    if (!content)
        co_return QVariant();
    Completer<QVariant> closed;
    auto* layer = new Layer(*this, content, std::move(options));
    m_entries.push_back(Entry{layer, closed});
    QWidget::show();
    raise();
    layer->show();
    layer->raise();
    // Something in the overlay holds the focus, so Esc reaches it.
    layer->setFocusPolicy(Qt::StrongFocus);
    if (content->focusPolicy() == Qt::NoFocus)
        layer->setFocus(Qt::OtherFocusReason);
    else
        content->setFocus(Qt::OtherFocusReason);
    const QVariant result = co_await closed.wait();
    co_return result;
}

// An empty route never matches, so overlays opened without a route are never reported open.
bool OverlayHost::isOpen(const QString& route) const
{
    if (route.isEmpty())
        return false;
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
        return entry.layer && entry.layer->route() == route;
    });
}

// Searches from the top, so the most recent overlay holding the widget closes; the widget may be
// the content or any widget inside the layer, e.g. a button in a dialog.
bool OverlayHost::close(QWidget* content, QVariant result)
{
    for (std::size_t i = m_entries.size(); i-- > 0;) {
        const auto& layer = m_entries[i].layer;
        if (layer && content && (layer->content() == content || layer->isAncestorOf(content))) {
            closeAt(i, std::move(result));
            return true;
        }
    }
    return false;
}

// Walks up the parents to the nearest OverlayHost, for callers that have no reference to the host.
bool OverlayHost::closeHolding(QWidget* content, QVariant result)
{
    for (QWidget* w = content ? content->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* host = dynamic_cast<OverlayHost*>(w))
            return host->close(content, std::move(result));
    return false;
}

bool OverlayHost::closeTop(QVariant result)
{
    if (m_entries.empty())
        return false;
    closeAt(m_entries.size() - 1, std::move(result));
    return true;
}

QWidget* OverlayHost::topContent() const
{
    if (m_entries.empty() || !m_entries.back().layer)
        return nullptr;
    return m_entries.back().layer->content();
}

// The entry is copied and erased before the slide, so isOpen, topContent and closeTop already
// ignore a sheet that is sliding out. The gone step holds the host weakly in case the host is
// destroyed mid-slide. It hides the host only if no overlay was opened meanwhile.
void OverlayHost::closeAt(std::size_t index, QVariant result)
{
    Entry entry = m_entries[index];
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
    const auto gone = [layer = entry.layer, host = QPointer<OverlayHost>(this)] {
        if (layer) {
            layer->hide();
            layer->deleteLater();
        }
        if (host && host->m_entries.empty())
            host->hide();
    };
    if (entry.layer)
        entry.layer->dismiss(gone);
    else
        gone();
    // Last: the awaiting code may open the next overlay at once.
    entry.closed.complete(std::move(result));
}

bool OverlayHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        followParent();
    return QWidget::eventFilter(watched, event);
}

// Each layer is stretched over the whole host; its resizeEvent then places the content.
void OverlayHost::followParent()
{
    setGeometry(parentWidget()->rect());
    for (auto& entry : m_entries) {
        if (entry.layer)
            entry.layer->setGeometry(rect());
    }
}

} // namespace velmo
