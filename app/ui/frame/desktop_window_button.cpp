/*
 * Implements the round caption button. Hover is a boolean flipped by enter and leave events. A
 * separate 0–1 value, m_hoverValue, is animated toward that boolean and drives the blend of fill
 * and border between their resting and hover colours. Each animation step stores the value and
 * asks for a repaint. paintEvent then reads the colour getters, draws the circle and strokes
 * either a dash or a cross.
 */
#include "ui/frame/desktop_window_button.h"

#include "ui/theme/premium_ui_tokens.h"
#include "ui/ui_motion.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace velmo {

namespace {

// Replaces the alpha rather than scaling it, so any alpha the colour already had is discarded.
QColor withOpacity(QColor colour, qreal opacity)
{
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}

// Linear interpolation per channel, alpha included. t = 0 yields from and t = 1 yields to. Halfway
// from white at alpha 0.07 to an opaque colour, the alpha is 0.07 + 0.93 × 0.5 = 0.535.
QColor mix(const QColor& from, const QColor& to, qreal t)
{
    const auto blend = [t](float a, float b) { return a + (b - a) * static_cast<float>(t); };
    return QColor::fromRgbF(blend(from.redF(), to.redF()), blend(from.greenF(), to.greenF()),
                            blend(from.blueF(), to.blueF()), blend(from.alphaF(), to.alphaF()));
}

} // namespace

DesktopWindowButton::DesktopWindowButton(Icon icon, const QString& label, bool onDark,
                                         QWidget* parent)
    : QAbstractButton(parent), m_icon(icon), m_onDark(onDark),
      m_hoverAnimation(new QVariantAnimation(this))
{
    // The fixed size matches the diameter that DesktopLayout's position arithmetic assumes.
    setFixedSize(diameter, diameter);
    setCursor(Qt::PointingHandCursor);
    // No focus, so clicking the button does not pull keyboard focus away from the window content.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(label);
    setToolTip(label);
    m_hoverAnimation->setEasingCurve(UiMotion::easeOut());
    // Every step the animation emits updates the stored value and repaints, whatever started the
    // animation.
    connect(m_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_hoverValue = v.toReal();
        update();
    });
}

QColor DesktopWindowButton::hoverColour() const
{
    return isClose() ? PremiumUiTokens::closeRed : PremiumUiTokens::amber;
}

QColor DesktopWindowButton::fillColor() const
{
    // At rest the fill is a faint white on a dark caption or a faint black on a light one. It is
    // blended toward the hover colour by m_hoverValue.
    const QColor rest = m_onDark ? withOpacity(Qt::white, 0.07) : withOpacity(Qt::black, 0.05);
    return mix(rest, hoverColour(), m_hoverValue);
}

QColor DesktopWindowButton::borderColor() const
{
    const QColor rest = m_onDark ? withOpacity(Qt::white, 0.14) : withOpacity(Qt::black, 0.10);
    return mix(rest, hoverColour(), m_hoverValue);
}

QColor DesktopWindowButton::iconColor() const
{
    // The icon follows m_hovered rather than the animated value, so it turns white at once while
    // the fill is still fading.
    if (m_hovered)
        return Qt::white;
    return withOpacity(PremiumUiTokens::primaryText, m_onDark ? 0.88 : 0.72);
}

void DesktopWindowButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    setHovered(true);
}

void DesktopWindowButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    setHovered(false);
}

void DesktopWindowButton::setHovered(bool hovered)
{
    // An enter or leave that changes nothing is ignored, so a running fade is not restarted.
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    // The fade starts from the current value, so leaving halfway through reverses from that point
    // instead of jumping.
    UiMotion::animate(*m_hoverAnimation, m_hoverValue, hovered ? 1.0 : 0.0,
                      UiMotion::durationMs(hoverFade), [this](qreal value) {
                          m_hoverValue = value;
                          update();
                      });
    // Immediate repaint so the icon colour changes without waiting for the fade.
    update();
}

void DesktopWindowButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the 1-pixel border falls on whole pixels inside the widget instead
    // of being cut at its edges.
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(borderColor(), 1.0));
    painter.setBrush(fillColor());
    painter.drawEllipse(circle);

    // An 8-pixel glyph of rounded strokes in the middle.
    QPen stroke(iconColor(), 1.4, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(stroke);
    const QPointF centre = circle.center();
    // Each stroke runs 3 pixels either side of the centre; the close cross uses both diagonals of
    // the same square.
    const qreal half = 3.0;
    if (m_icon == Icon::minimise) {
        painter.drawLine(centre + QPointF(-half, 0), centre + QPointF(half, 0));
    } else {
        painter.drawLine(centre + QPointF(-half, -half), centre + QPointF(half, half));
        painter.drawLine(centre + QPointF(-half, half), centre + QPointF(half, -half));
    }
}

} // namespace velmo
