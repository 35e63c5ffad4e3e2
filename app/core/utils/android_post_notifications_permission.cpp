/*
 * Completes the permission check at once with true, without asking the platform.
 */
#include "core/utils/android_post_notifications_permission.h"

namespace velmo {

QCoro::Task<bool> AndroidPostNotificationsPermission::isGranted()
{
    co_return true;
}

} // namespace velmo
