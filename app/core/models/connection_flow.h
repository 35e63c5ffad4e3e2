#pragma once

#include <QDateTime>
#include <QVariantMap>

namespace velmo {

// One connect attempt: when it began and what the connect pipeline noted about it
// ("serverName", "serverId", "connectionId", "preConnectionState", "validationTimestamp").
struct ConnectionFlow {
    QDateTime startTime;
    QVariantMap metadata;
};

} // namespace velmo
