/*
 * Turns left-button input into tap and long-press callbacks and paints a hover and press ink wash
 * for its subclasses. Hovering animates m_hoverValue between 0 and 1. A press starts the
 * single-shot long-press timer when a long-press callback is set, and the release decides whether
 * the tap runs. Subclasses paint their fill, then call paintInk, then draw their content, so the
 * wash sits between the two.
 */
#include "ui/premium/premium_pressable.h"

#include "ui/theme/premium_ui_tokens.h"
#include "ui/ui_motion.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace velmo {

PremiumPressable::PremiumPressable(QWidget* parent)
    : QWidget(parent), m_hoverAnimation(new QVariantAnimation(this))
{
    m_hoverAnimation->setEasingCurve(UiMotion::easeOut());
    // Each animation step stores the value and repaints, so paintInk always reads the current
    // fade.
    connect(m_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_hoverValue = v.toReal();
        update();
    });
    m_longPressTimer.setSingleShot(true);
    m_longPressTimer.setInterval(longPressDelay);
    connect(&m_longPressTimer, &QTimer::timeout, this, [this] {
        // The release stops the timer; clearing the callback during the press also cancels the
        // long press.
        if (!m_pressed || !m_onLongPress)
            return;
        // Set before the callback runs so the release that follows skips the tap.
        m_longPressFired = true;
        // A copy: the callback may replace this widget's callbacks.
        const auto onLongPress = m_onLongPress;
        onLongPress();
    });
    setAttribute(Qt::WA_Hover);
    updateCursor();
}

void PremiumPressable::setOnTap(std::function<void()> onTap)
{
    m_onTap = std::move(onTap);
    updateCursor();
}

void PremiumPressable::setOnLongPress(std::function<void()> onLongPress)
{
    m_onLongPress = std::move(onLongPress);
    updateCursor();
}

void PremiumPressable::updateCursor()
{
    setCursor(tappable() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

QPainterPath PremiumPressable::inkShape() const
{
    QPainterPath path;
    path.addRect(QRectF(rect()));
    return path;
}

void PremiumPressable::paintInk(QPainter& painter) const
{
    if (!tappable())
        return;
    // Fully hovered and pressed gives 5 + 7 = 12 percent white; pressed without hover gives 7; at
    // rest it is 0 and nothing is painted.
    const double percent = 5.0 * m_hoverValue + (m_pressed ? 7.0 : 0.0);
    if (percent <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(inkShape(), whiteAt(percent));
    painter.restore();
}

void PremiumPressable::setHovered(bool hovered)
{
    // A widget with no callbacks fades back to rest, even under the pointer.
    const qreal target = hovered && tappable() ? 1.0 : 0.0;
    // The fade starts from the current m_hoverValue, so leaving halfway through the fade-in
    // reverses from that point instead of jumping.
    m_hoverAnimation->stop();
    UiMotion::animate(*m_hoverAnimation, m_hoverValue, target, UiMotion::durationMs(hoverFade),
                      [this](qreal value) {
                          m_hoverValue = value;
                          update();
                      });
}

void PremiumPressable::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHovered(true);
}

void PremiumPressable::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
}

void PremiumPressable::mousePressEvent(QMouseEvent* event)
{
    // Ignored presses go on to the parent, so a widget without callbacks does not swallow clicks.
    if (event->button() != Qt::LeftButton || !tappable()) {
        event->ignore();
        return;
    }
    m_pressed = true;
    // Cleared on each press so an earlier long press does not block this tap.
    m_longPressFired = false;
    if (m_onLongPress)
        m_longPressTimer.start();
    update();
    event->accept();
}

void PremiumPressable::mouseReleaseEvent(QMouseEvent* event)
{
    // A release without a matching press of ours is passed on untouched.
    if (event->button() != Qt::LeftButton || !m_pressed) {
        event->ignore();
        return;
    }
    m_pressed = false;
    m_longPressTimer.stop();
    update();
    event->accept();
    // Dragging out before releasing cancels the tap, and so does a long press that has already
    // fired.
    if (m_longPressFired || !rect().contains(event->position().toPoint()) || !m_onTap)
        return;
    // A copy: the callback may rebuild or delete this widget.
    const auto onTap = m_onTap;
    onTap();
}

} // namespace velmo
