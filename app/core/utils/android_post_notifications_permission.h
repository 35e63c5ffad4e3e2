#pragma once

#include <QCoroTask>

namespace velmo {

// The notification-permission check of the post-connect prompts. Desktop notifications
// need no permission here, so it always grants.
class AndroidPostNotificationsPermission {
public:
    static QCoro::Task<bool> isGranted();
};

} // namespace velmo
