/*
 * Builds the application's own window frame. The child widget fills everything below a fixed
 * caption strip. The caption holds a drag region plus minimise and close buttons, and each of them
 * forwards to the supplied CaptionActions. The frame paints the rounded coloured surface
 * underneath. A mouse-transparent FrameCorners overlay sits above every child, erases the pixels
 * outside the rounded outline and strokes the border. Only resizeEvent positions the children, and
 * the stacking set in the constructor must keep the overlay on top so that it clips what the child
 * and caption paint.
 */
#include "ui/frame/desktop_layout.h"

#include "ui/frame/desktop_window_button.h"
#include "ui/frame/frame_border.h"
#include "ui/theme/premium_ui_tokens.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace velmo {

namespace {

// The dark look stays until the design tokens can say otherwise.
constexpr bool kDarkCaption = true;
// Margin in pixels between the buttons and the caption's top and right edges.
constexpr int kButtonInset = 8;
// Horizontal space between the minimise and close buttons.
constexpr int kButtonGap = 4;

QColor frameBorderColour()
{
    // The border colour comes from the primary text token. The second argument differs for a dark
    // or a light caption, and with kDarkCaption fixed to true only the first value is ever used.
    return colourAt(PremiumUiTokens::primaryText, kDarkCaption ? 14 : 10);
}

// Any press on the bar outside the buttons drags the window.
class DesktopDragRegion : public QWidget {
public:
    // startMove may be empty, in which case a press does nothing.
    DesktopDragRegion(std::function<void()> startMove, QWidget* parent)
        : QWidget(parent), m_startMove(std::move(startMove))
    {
        setObjectName(QStringLiteral("desktopDragRegion"));
        setCursor(Qt::SizeAllCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // Only the left button starts a move; other buttons are not acted on here.
        if (event->button() == Qt::LeftButton && m_startMove)
            m_startMove();
    }

private:
    std::function<void()> m_startMove;
};

// Over everything: cuts the corners out of whatever the application drew and strokes the
// border, so the content is clipped to the rounded frame without clipping each child.
class FrameCorners : public QWidget {
public:
    explicit FrameCorners(QWidget* parent) : QWidget(parent)
    {
        // It covers the whole frame, so it must let mouse events through to reach the caption
        // buttons and the child beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath outside;
        outside.addRect(rect());
        const QPainterPath frame = roundedFrame(QRectF(rect()), DesktopLayout::cornerRadius);
        // Clear mode replaces the pixels outside the rounded path with full transparency instead
        // of painting over them. Together with the frame's translucent background, this is what
        // shows as cut corners.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillPath(outside.subtracted(frame), Qt::transparent);
        // Normal blending is restored so the border stroke draws over the content rather than
        // erasing it.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        strokeFrameBorder(painter, rect(), DesktopLayout::cornerRadius, frameBorderColour());
    }
};

} // namespace

// The child is taken over by reparenting; it may be null, which leaves only the caption.
DesktopLayout::DesktopLayout(QWidget* child, CaptionActions actions, QWidget* parent)
    : QWidget(parent), m_child(child), m_caption(new QWidget(this)),
      m_corners(new FrameCorners(this)), m_actions(std::move(actions))
{
    // The frame and caption keep a left-to-right direction whatever the language of the
    // application inside.
    setLayoutDirection(Qt::LeftToRight);
    setAttribute(Qt::WA_TranslucentBackground);
    if (m_child) {
        m_child->setParent(this);
        m_child->show();
    }

    m_caption->setObjectName(QStringLiteral("desktopCaption"));
    m_caption->setLayoutDirection(Qt::LeftToRight);
    // Each caption action is looked up at the moment of the press and skipped when empty, so
    // CaptionActions may leave any member unset.
    m_dragRegion = new DesktopDragRegion(
        [this] {
            if (m_actions.startSystemMove)
                m_actions.startSystemMove();
        },
        m_caption);
    m_minimise = new DesktopWindowButton(DesktopWindowButton::Icon::minimise,
                                         QStringLiteral("Minimize"), kDarkCaption, m_caption);
    m_close = new DesktopWindowButton(DesktopWindowButton::Icon::close, QStringLiteral("Close"),
                                      kDarkCaption, m_caption);
    connect(m_minimise, &QAbstractButton::clicked, this, [this] {
        if (m_actions.minimise)
            m_actions.minimise();
    });
    connect(m_close, &QAbstractButton::clicked, this, [this] {
        if (m_actions.requestClose)
            m_actions.requestClose();
    });
    // The caption is raised above the child so it receives presses. The corner overlay is then
    // raised above both so that it clips everything, the caption included.
    m_caption->raise();
    m_corners->raise();
}

void DesktopLayout::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The dark or light colour is chosen on every paint, so a theme change shows on the next
    // repaint.
    painter.fillPath(roundedFrame(QRectF(rect()), cornerRadius),
                     PremiumUiTokens::isDark(this) ? PremiumUiTokens::brandBlue : frameColourLight);
}

void DesktopLayout::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    if (m_child)
        m_child->setGeometry(0, captionHeight, w, std::max(0, height() - captionHeight));
    m_caption->setGeometry(0, 0, w, captionHeight);
    m_dragRegion->setGeometry(m_caption->rect());
    const int d = DesktopWindowButton::diameter;
    // Buttons are placed from the right edge. With a diameter of 18, a 400-pixel window puts close
    // at x = 400 − 8 − 18 = 374 and minimise at 374 − 4 − 18 = 352, both 8 pixels down.
    m_close->move(w - kButtonInset - d, kButtonInset);
    m_minimise->move(w - kButtonInset - d - kButtonGap - d, kButtonInset);
    // The overlay is stretched to the whole frame again on each resize so the cut corners land at
    // the new corners.
    m_corners->setGeometry(rect());
}

} // namespace velmo
