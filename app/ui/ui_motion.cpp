/*
 * Holds one process-wide switch for animations and builds the cubic Bezier easing curves the
 * widgets share. durationMs turns every duration into zero while the switch is off. animate treats
 * a zero duration, or equal start and end, as a jump and hands the end value to land instead of
 * starting the animation.
 */
#include "ui/ui_motion.h"

#include <QPointF>
#include <QVariantAnimation>

namespace velmo {

namespace {

// A plain global, read at each call, so flipping it affects only animations started afterwards.
bool g_animationsEnabled = true;

// One segment from (0, 0) to (1, 1) through the two control points, the same form as a CSS
// cubic-bezier.
QEasingCurve cubic(QPointF first, QPointF second)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(first, second, QPointF(1.0, 1.0));
    return curve;
}

} // namespace

bool UiMotion::animationsEnabled()
{
    return g_animationsEnabled;
}

void UiMotion::setAnimationsEnabled(bool enabled)
{
    g_animationsEnabled = enabled;
}

int UiMotion::durationMs(std::chrono::milliseconds duration)
{
    return g_animationsEnabled ? static_cast<int>(duration.count()) : 0;
}

void UiMotion::animate(QVariantAnimation& animation, qreal from, qreal to, int durationMs,
                       const std::function<void(qreal)>& land)
{
    // Stopped first in both branches, so a run already in progress cannot overwrite the value that
    // land sets.
    animation.stop();
    if (durationMs <= 0 || from == to) {
        land(to);
        return;
    }
    animation.setStartValue(from);
    animation.setEndValue(to);
    animation.setDuration(durationMs);
    animation.start();
}

QEasingCurve UiMotion::easeOut()
{
    return cubic({0.25, 0.1}, {0.25, 1.0});
}

QEasingCurve UiMotion::easeInOut()
{
    return cubic({0.42, 0.0}, {0.58, 1.0});
}

QEasingCurve UiMotion::decelerate()
{
    return cubic({0.0, 0.0}, {0.2, 1.0});
}

QEasingCurve UiMotion::easeOutCubic()
{
    return cubic({0.215, 0.61}, {0.355, 1.0});
}

QEasingCurve UiMotion::easeIn()
{
    return cubic({0.42, 0.0}, {1.0, 1.0});
}

QEasingCurve UiMotion::easeInOutCubic()
{
    return cubic({0.645, 0.045}, {0.355, 1.0});
}

QEasingCurve UiMotion::easeInCubic()
{
    return cubic({0.55, 0.055}, {0.675, 0.19});
}

} // namespace velmo
