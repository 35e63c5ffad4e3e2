/*
 * Constructs the provider as a change notifier named "SessionReconcileProvider" on the given frame
 * scheduler.
 */
#include "core/services/auth/session_reconcile_provider.h"

namespace velmo {

SessionReconcileProvider::SessionReconcileProvider(FrameScheduler& scheduler)
    : SafeNotifyChangeNotifier(scheduler, QStringLiteral("SessionReconcileProvider"))
{
}

} // namespace velmo
