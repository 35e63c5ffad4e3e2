/*
 * Wraps one child widget in a press surface. Two QVariantAnimations drive a press value between 0
 * and 1 and an opacity, and each step pushes both into a PressEffect, which redraws the child
 * scaled and faded. A mouse press starts the press animation and the long-press timer. A release
 * or the timer's timeout cancels the press, and only a release inside the widget while enabled
 * calls the tap callback. Disabling cancels any press and fades to disabledOpacity.
 */
#include "ui/frame/clickable_widget.h"

#include "ui/frame/ui_haptics.h"
#include "ui/ui_motion.h"

#include "core/utils/async_utils.h"

#include <QGraphicsEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace velmo {

// Draws the wrapper with its content scaled about the centre and faded.
class PressEffect : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;

    // Each change calls update(), so every animation step repaints the effect.
    void setLook(qreal scale, qreal opacity)
    {
        m_scale = scale;
        m_opacity = opacity;
        update();
    }

protected:
    void draw(QPainter* painter) override
    {
        // At rest the source is drawn directly, skipping the pixmap copy.
        if (m_scale == 1.0 && m_opacity == 1.0) {
            drawSource(painter);
            return;
        }
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset);
        // The centre of the source in logical coordinates, so the content shrinks toward its
        // middle rather than its top-left corner.
        const QPointF centre = QRectF(offset, pixmap.deviceIndependentSize()).center();
        painter->save();
        painter->setOpacity(m_opacity);
        painter->translate(centre);
        painter->scale(m_scale, m_scale);
        painter->translate(-centre);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    qreal m_scale = 1.0;
    qreal m_opacity = 1.0;
};

ClickableWidget::ClickableWidget(QWidget* child, std::function<void()> onTap, bool enabled,
                                 QWidget* parent, ClickableTimings timings)
    : QWidget(parent), m_onTap(std::move(onTap)), m_enabled(enabled), m_timings(timings),
      m_opacity(enabled ? 1.0 : disabledOpacity), m_effect(new PressEffect(this)),
      m_pressAnimation(new QVariantAnimation(this)), m_opacityAnimation(new QVariantAnimation(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
    setGraphicsEffect(m_effect);

    // Both animations end in applyLook, which reads the press value and the opacity together, so a
    // step of one keeps the other's current value.
    connect(m_pressAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_pressValue = v.toReal();
        applyLook();
    });
    connect(m_opacityAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_opacity = v.toReal();
        applyLook();
    });
    m_longPressTimer.setSingleShot(true);
    m_longPressTimer.setInterval(m_timings.longPress);
    connect(&m_longPressTimer, &QTimer::timeout, this, [this] {
        // Guards against a timeout after a release or a disable. cancelPress then clears
        // m_pressed, so the later release is ignored and gives no tap.
        if (!m_enabled || !m_pressed)
            return;
        startDetached(UiHaptics::longPress(), QStringLiteral("long-press haptic"));
        // A long press is no tap any more.
        cancelPress();
    });
    setCursor(m_enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Applied once at construction so a widget made disabled starts at disabledOpacity.
    applyLook();
}

void ClickableWidget::setClickEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    setCursor(m_enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (!m_enabled)
        cancelPress();
    // The fade starts from the current opacity, so a change during a running fade continues from
    // where it stands.
    UiMotion::animate(*m_opacityAnimation, m_opacity, m_enabled ? 1.0 : disabledOpacity,
                      UiMotion::durationMs(m_timings.press), [this](qreal value) {
                          m_opacity = value;
                          applyLook();
                      });
}

qreal ClickableWidget::contentScale() const
{
    // Disabled content keeps its full size even while a press animation runs back.
    if (!m_enabled || m_pressValue <= 0.0)
        return 1.0;
    if (m_pressValue >= 1.0)
        return pressedScale;
    return 1.0 - (1.0 - pressedScale) * UiMotion::easeInOut().valueForProgress(m_pressValue);
}

qreal ClickableWidget::contentOpacity() const
{
    return m_opacity;
}

void ClickableWidget::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (!m_enabled)
        return;
    try {
        PlatformHaptics::request(HapticKind::selectionClick);
    } catch (...) {
        // Hover feedback is a nicety; a failing request changes nothing.
    }
}

void ClickableWidget::mousePressEvent(QMouseEvent* event)
{
    // An ignored press travels on to the parent widget.
    if (!m_enabled || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = true;
    m_longPressTimer.start();
    runPressTo(1.0);
}

void ClickableWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_pressed || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    cancelPress();
    // Dragging out of the widget and releasing cancels the press without a tap.
    if (m_enabled && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
}

void ClickableWidget::runPressTo(qreal target)
{
    // A press released half way runs back only the way it came.
    const int fullDuration = UiMotion::durationMs(m_timings.press);
    // Worked: if durationMs gives 150, a release at press value 0.4 runs back in lround(150 × 0.4)
    // = 60 ms.
    const auto duration =
        static_cast<int>(std::lround(fullDuration * std::abs(target - m_pressValue)));
    UiMotion::animate(*m_pressAnimation, m_pressValue, target, duration, [this](qreal value) {
        m_pressValue = value;
        applyLook();
    });
}

void ClickableWidget::cancelPress()
{
    m_pressed = false;
    m_longPressTimer.stop();
    runPressTo(0.0);
}

void ClickableWidget::applyLook()
{
    // The single place the look is pushed to the effect, so scale and opacity always change
    // together.
    m_effect->setLook(contentScale(), m_opacity);
}

} // namespace velmo
