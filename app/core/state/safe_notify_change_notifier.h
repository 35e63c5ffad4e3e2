#pragma once

#include "core/state/change_notifier.h"
#include "core/state/frame_scheduler.h"

#include <memory>

namespace velmo {

// The base of state holders that may change while a frame is built: a notification asked
// for during a frame is delivered once, after that frame, so listeners never rebuild inside
// the build that changed the state.
class SafeNotifyChangeNotifier : public ChangeNotifier {
public:
    void notifyListeners() override;

protected:
    explicit SafeNotifyChangeNotifier(FrameScheduler& scheduler = FrameScheduler::instance(),
                                      QString name = QStringLiteral("SafeNotifyChangeNotifier"));

private:
    FrameScheduler& m_scheduler;
    bool m_notificationPending = false;
    // Expires with the holder, so a deferred notification never reaches a dead one.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

} // namespace velmo
