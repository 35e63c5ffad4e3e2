/*
 * Delivers a notification at once when the scheduler is idle or running post-frame callbacks.
 * Otherwise it queues one post-frame callback, and the pending flag folds further requests from
 * the same frame into it.
 */
#include "core/state/safe_notify_change_notifier.h"

namespace velmo {

SafeNotifyChangeNotifier::SafeNotifyChangeNotifier(FrameScheduler& scheduler, QString name)
    : ChangeNotifier(std::move(name)), m_scheduler(scheduler)
{
}

void SafeNotifyChangeNotifier::notifyListeners()
{
    using Phase = FrameScheduler::Phase;
    const Phase phase = m_scheduler.phase();
    if (phase == Phase::idle || phase == Phase::postFrameCallbacks) {
        m_notificationPending = false;
        ChangeNotifier::notifyListeners();
        return;
    }
    if (m_notificationPending)
        return;
    m_notificationPending = true;
    // The weak copy expires with the holder, so the callback returns without touching this.
    m_scheduler.addPostFrameCallback([this, lifetime = std::weak_ptr<int>(m_lifetime)] {
        if (lifetime.expired())
            return;
        m_notificationPending = false;
        if (hasListeners())
            ChangeNotifier::notifyListeners();
    });
}

} // namespace velmo
