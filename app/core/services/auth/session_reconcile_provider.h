#pragma once

#include "core/state/safe_notify_change_notifier.h"

namespace velmo {

enum class SessionReconcilePhase { idle };

// The phase of the session reconcile that the home screen's header follows.
class SessionReconcileProvider final : public SafeNotifyChangeNotifier {
public:
    explicit SessionReconcileProvider(FrameScheduler& scheduler = FrameScheduler::instance());

    SessionReconcilePhase phase() const { return m_phase; }

private:
    SessionReconcilePhase m_phase = SessionReconcilePhase::idle;
};

} // namespace velmo
