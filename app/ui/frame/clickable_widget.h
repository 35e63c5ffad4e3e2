#pragma once

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

class QVariantAnimation;

namespace velmo {

class PressEffect;

struct ClickableTimings {
    // The shrink on press and the fade of a change of `clickEnabled`.
    std::chrono::milliseconds press{150};
    std::chrono::milliseconds longPress{500};
};

// The press wrapper of list rows and links: a hand cursor, the content shrinking towards 95 %
// while pressed, a tap on release inside, and a dimmed look without gestures when not enabled.
// Clicks on the content that the content does not take itself reach the wrapper.
class ClickableWidget : public QWidget {
public:
    static constexpr qreal pressedScale = 0.95;
    static constexpr qreal disabledOpacity = 0.6;

    explicit ClickableWidget(QWidget* child, std::function<void()> onTap = {}, bool enabled = true,
                             QWidget* parent = nullptr, ClickableTimings timings = {});

    void setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }
    void setClickEnabled(bool enabled);
    bool clickEnabled() const { return m_enabled; }

    qreal contentScale() const;
    qreal contentOpacity() const;

protected:
    void enterEvent(QEnterEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void runPressTo(qreal target);
    void cancelPress();
    void applyLook();

    std::function<void()> m_onTap;
    bool m_enabled;
    bool m_pressed = false;
    ClickableTimings m_timings;
    // 0 at rest, 1 fully pressed; the scale follows it through an ease-in-out curve.
    qreal m_pressValue = 0.0;
    qreal m_opacity;
    PressEffect* m_effect;
    QVariantAnimation* m_pressAnimation;
    QVariantAnimation* m_opacityAnimation;
    QTimer m_longPressTimer;
};

} // namespace velmo
