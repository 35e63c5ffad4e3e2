#pragma once

#include "core/services/vpn/switching/switch_home_screen.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>

class QVariantAnimation;

namespace velmo {

struct PulseTimings {
    std::chrono::milliseconds halfCycle{2000};
    std::chrono::milliseconds settle{180};
};

// The connect pulse: while a connect runs the control breathes from 1.0 to 1.08 and back.
// State changes are coalesced to the last one of a frame, so a "connecting" immediately
// followed by "connected" leaves the pulse alone.
class AnimationManager : public QObject, public PulseAnimationPort {
public:
    explicit AnimationManager(QObject* parent = nullptr, PulseTimings timings = {});
    ~AnimationManager() override;

    static bool isConnectingStage(const QString& stage);

    void initializeAnimations();
    void startPulseAnimation() override;
    void stopPulseAnimation() override;
    void handleAnimationStateChange(const QString& stage);
    void dispose();

    // 1.0 at rest, up to 1.08 at the top of a breath.
    double pulseValue() const;
    // The controller's own value, 0 .. 1.
    double controllerValue() const { return m_value; }
    bool isPulsing() const { return m_looping; }
    // Calls `listener` on every change of the pulse while `context` lives.
    QMetaObject::Connection onPulseChanged(QObject* context, std::function<void()> listener);

private:
    void runHalfCycle();

    PulseTimings m_timings;
    QVariantAnimation* m_controller = nullptr;
    double m_value = 0;
    bool m_looping = false;
    bool m_forward = true;
    bool m_pendingStart = false;
    bool m_pendingStop = false;
};

// Made with the home state and disposed with it; nothing on the home screen runs its
// controllers.
class MainScreenAnimationController {
public:
    void initialize(QObject* owner);
    void dispose();
    bool initialized() const { return m_pulseController != nullptr; }

private:
    QPointer<QVariantAnimation> m_pulseController;
    QPointer<QVariantAnimation> m_refreshController;
};

} // namespace velmo
