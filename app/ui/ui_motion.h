#pragma once

#include <QEasingCurve>

#include <chrono>
#include <functional>

class QVariantAnimation;

namespace velmo {

// The one switch every animation duration of the widgets passes: with animations off each
// animation jumps to its end at once, which the widget tests rely on.
class UiMotion {
public:
    static bool animationsEnabled();
    static void setAnimationsEnabled(bool enabled);

    // `duration` while animations run, else zero.
    static int durationMs(std::chrono::milliseconds duration);

    // Runs `animation` from `from` to `to` over `durationMs`; with nothing to animate the
    // value lands on `to` at once through `land`.
    static void animate(QVariantAnimation& animation, qreal from, qreal to, int durationMs,
                        const std::function<void(qreal)>& land);

    // Fast at the start, settling gently: the cubic (0.25, 0.1, 0.25, 1.0).
    static QEasingCurve easeOut();
    // The cubic (0.42, 0, 0.58, 1).
    static QEasingCurve easeInOut();
    // Arrivals such as a sheet sliding in: the cubic (0, 0, 0.2, 1).
    static QEasingCurve decelerate();
    // The cubic (0.215, 0.61, 0.355, 1).
    static QEasingCurve easeOutCubic();
    // The cubic (0.42, 0, 1, 1).
    static QEasingCurve easeIn();
    // The cubic (0.645, 0.045, 0.355, 1).
    static QEasingCurve easeInOutCubic();
    // The cubic (0.55, 0.055, 0.675, 0.19).
    static QEasingCurve easeInCubic();
};

} // namespace velmo
