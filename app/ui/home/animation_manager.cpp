/*
 * Drives the connect pulse with one QVariantAnimation. While looping is set, it runs linear half
 * cycles between 0 and 1 and reverses on each finish. pulseValue maps that raw value through an
 * ease-in-out curve onto 1.0–1.08. A stage change is not applied at once: it sets a pending flag
 * and defers the start or stop until after a frame, and a later change clears the earlier flag.
 * Stopping eases the value back to 0 instead of cutting it. MainScreenAnimationController only
 * creates and deletes two timed animations.
 */
#include "ui/home/animation_manager.h"

#include "ui/root/repaint_frames.h"
#include "ui/ui_motion.h"

#include <QVariantAnimation>

namespace velmo {

AnimationManager::AnimationManager(QObject* parent, PulseTimings timings)
    : QObject(parent), m_timings(timings)
{
}

AnimationManager::~AnimationManager() = default;

// Any stage not listed here, an empty string included, counts as not connecting and stops the
// pulse.
bool AnimationManager::isConnectingStage(const QString& stage)
{
    static const QStringList connecting{
        QStringLiteral("connecting"), QStringLiteral("prepare"), QStringLiteral("wait_connection"),
        QStringLiteral("authenticating"), QStringLiteral("reconnect")};
    return connecting.contains(stage);
}

void AnimationManager::initializeAnimations()
{
    // Both onPulseChanged and startPulseAnimation call this, and a second call must not create a
    // second controller.
    if (m_controller)
        return;
    m_controller = new QVariantAnimation(this);
    connect(m_controller, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { m_value = value.toDouble(); });
    connect(m_controller, &QVariantAnimation::finished, this, [this] {
        // finished also fires at the end of the settle animation, which must not restart the loop;
        // the looping flag tells the two cases apart.
        if (!m_looping)
            return;
        m_forward = !m_forward;
        runHalfCycle();
    });
}

void AnimationManager::runHalfCycle()
{
    m_controller->stop();
    m_controller->setEasingCurve(QEasingCurve::Linear);
    // Starting from the current value means a restart mid-breath carries on instead of jumping.
    m_controller->setStartValue(m_value);
    const double target = m_forward ? 1.0 : 0.0;
    m_controller->setEndValue(target);
    // Duration scales with the distance left. Going from 0.25 toward 1.0 with a 2000 ms half
    // cycle, share is 0.75 and the run lasts 1500 ms. The 1 ms floor keeps a zero-distance run
    // from having no duration.
    const double share = std::abs(target - m_value);
    const int duration = UiMotion::durationMs(m_timings.halfCycle);
    // Without animations the loop holds still rather than spinning without time passing.
    if (duration <= 0)
        return;
    m_controller->setDuration(std::max(1, static_cast<int>(duration * share)));
    m_controller->start();
}

void AnimationManager::startPulseAnimation()
{
    initializeAnimations();
    // Already looping: the running cycle continues untouched.
    if (m_looping)
        return;
    m_looping = true;
    m_forward = true;
    runHalfCycle();
}

void AnimationManager::stopPulseAnimation()
{
    if (!m_controller)
        return;
    m_looping = false;
    m_controller->stop();
    // Already at rest, so there is nothing to settle.
    if (m_value <= 0)
        return;
    m_controller->setEasingCurve(UiMotion::easeOut());
    UiMotion::animate(*m_controller, m_value, 0.0, UiMotion::durationMs(m_timings.settle),
                      [this](qreal value) {
                          m_value = value;
                          // The controller's valueChanged is re-emitted with each settle value, so
                          // onPulseChanged listeners are notified of these steps too.
                          emit m_controller->valueChanged(value);
                      });
}

void AnimationManager::handleAnimationStateChange(const QString& stage)
{
    // Both flags are cleared first, so a callback queued by an earlier call in the same frame
    // finds its flag down and does nothing. For example, "connecting" and then "connected" in one
    // frame only stops.
    m_pendingStart = false;
    m_pendingStop = false;
    if (isConnectingStage(stage)) {
        m_pendingStart = true;
        afterFrame(this, [this] {
            if (!m_pendingStart)
                return;
            m_pendingStart = false;
            startPulseAnimation();
        });
        return;
    }
    m_pendingStop = true;
    afterFrame(this, [this] {
        if (!m_pendingStop)
            return;
        m_pendingStop = false;
        stopPulseAnimation();
    });
}

void AnimationManager::dispose()
{
    m_looping = false;
    m_pendingStart = false;
    m_pendingStop = false;
    // Deleting the controller drops every connection made to it, onPulseChanged listeners
    // included. A later initializeAnimations or onPulseChanged makes a fresh controller.
    delete m_controller;
    m_controller = nullptr;
}

double AnimationManager::pulseValue() const
{
    // A raw value of 0 gives 1.0; at the curve's end, 1 gives 1.08.
    return 1.0 + 0.08 * UiMotion::easeInOut().valueForProgress(m_value);
}

QMetaObject::Connection AnimationManager::onPulseChanged(QObject* context,
                                                         std::function<void()> listener)
{
    initializeAnimations();
    // The controller is created on demand so listeners can subscribe before the first start. The
    // listener is called without the value.
    return connect(m_controller, &QVariantAnimation::valueChanged, context,
                   [listener = std::move(listener)] { listener(); });
}

void MainScreenAnimationController::initialize(QObject* owner)
{
    // Repeated calls are guarded. The QPointers also become null if owner deletes the animations
    // first, and then new ones are created.
    if (m_pulseController)
        return;
    m_pulseController = new QVariantAnimation(owner);
    m_pulseController->setDuration(1200);
    m_refreshController = new QVariantAnimation(owner);
    m_refreshController->setDuration(1000);
}

void MainScreenAnimationController::dispose()
{
    // When owner has already destroyed the animations, the QPointers are null and these deletes do
    // nothing.
    delete m_pulseController;
    delete m_refreshController;
    m_pulseController = nullptr;
    m_refreshController = nullptr;
}

} // namespace velmo
