#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

#include <chrono>

class QVariantAnimation;

namespace velmo {

class SplashCover;

struct SplashTransitionTimings {
    // From the guard's creation to the start of the fade.
    std::chrono::milliseconds hold{350};
    std::chrono::milliseconds fade{200};
};

// Hides the first frames of the application under a brand-blue cover that fades out shortly
// after start. The cover never takes a click: presses during and after the fade reach the
// content below.
class SplashTransitionGuard : public QWidget {
public:
    explicit SplashTransitionGuard(QWidget* child, QWidget* parent = nullptr,
                                   SplashTransitionTimings timings = {});

    QWidget* child() const { return m_child; }
    // Whether the cover is meant to show; the fade follows a change.
    bool isCoverVisible() const { return m_coverVisible; }
    qreal coverOpacity() const { return m_opacity; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void hideCover();

    QWidget* m_child;
    SplashCover* m_cover;
    SplashTransitionTimings m_timings;
    bool m_coverVisible = true;
    qreal m_opacity = 1.0;
    QVariantAnimation* m_fade;
    QTimer m_hold;
};

} // namespace velmo
