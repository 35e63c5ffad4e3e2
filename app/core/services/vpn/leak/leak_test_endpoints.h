#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace velmo {

struct LeakTestEndpoint {
    // Names the endpoint in log lines.
    QString label;
    QUrl url;
};

// The echo and DNS-leak endpoints that the leak test asks, in the order it asks them.
struct LeakTestEndpoints {
    QList<LeakTestEndpoint> ipv4;
    QList<LeakTestEndpoint> ipv6;
    QList<LeakTestEndpoint> dns;

    // Each endpoint's path and query on the origin of its place in the list; a list shorter
    // than the endpoints of its kind lends its last origin to the rest.
    static LeakTestEndpoints on(const QStringList& ipv4Origins, const QStringList& ipv6Origins,
                                const QStringList& dnsOrigins);
    // The origins the build was given.
    static LeakTestEndpoints fromBuildSettings();
};

} // namespace velmo
