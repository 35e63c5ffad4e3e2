/*
 * Reports, without waiting, that no update-driven stale tunnel teardown is pending.
 */
#include "core/services/update/app_update_session_teardown.h"

namespace velmo {

QCoro::Task<bool> AppUpdateSessionTeardown::isStaleTunnelRecoveryPending()
{
    co_return false;
}

} // namespace velmo
