#include "ui/notifications/push_deep_link_handler.h"

namespace velmo {

void PushDeepLinkHandler::handleFromPushData(const QVariantMap& data)
{
    Q_UNUSED(data);
}

} // namespace velmo
