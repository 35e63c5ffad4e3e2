#pragma once

#include <QVariantMap>

namespace velmo {

// Routes a link carried by a push message or a promotion inside the application.
class PushDeepLinkHandler {
public:
    // Records the campaign the data names, then opens its "deep_link", if any.
    static void handleFromPushData(const QVariantMap& data);
};

} // namespace velmo
