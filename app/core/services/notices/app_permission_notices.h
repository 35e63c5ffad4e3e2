#pragma once

#include "core/services/notices/app_notification_item.h"

#include <vector>

namespace velmo {

// Notices about permissions the application lacks. The desktop asks for none, so there are
// never any; the notice list still asks, after the stored notices.
class AppPermissionNotices {
public:
    AppPermissionNotices() = delete;

    static std::vector<AppNotificationItem> loadMissing() { return {}; }
};

} // namespace velmo
