/*
 * Builds the lists of echo and DNS-leak endpoints from origin lists. Each kind has a fixed list of
 * paths and queries, and fromBuildSettings takes the origins from semicolon-separated build
 * settings.
 */
#include "core/services/vpn/leak/leak_test_endpoints.h"

#include "core/utils/build_settings.h"

namespace velmo {

namespace {

struct Place {
    const char* path;
    const char* query;
};

// Place i uses origin i, and extra places reuse the last origin: origins [a, b] for IPv4 give
// a/?format=json, b/.json and b/. An empty origin list gives no endpoints. setPath replaces any
// path an origin carried.
QList<LeakTestEndpoint> endpoints(const QStringList& origins, std::initializer_list<Place> places)
{
    QList<LeakTestEndpoint> list;
    if (origins.isEmpty())
        return list;
    int index = 0;
    for (const Place& place : places) {
        QUrl url(origins.value(index, origins.last()));
        ++index;
        url.setPath(QString::fromLatin1(place.path));
        if (place.query)
            url.setQuery(QString::fromLatin1(place.query));
        list.append({url.host() + url.path(), url});
    }
    return list;
}

QStringList originsOf(const char* setting)
{
    // Empty parts are dropped, so "a;;b;" gives [a, b].
    return QString::fromUtf8(setting).split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

} // namespace

LeakTestEndpoints LeakTestEndpoints::on(const QStringList& ipv4Origins,
                                        const QStringList& ipv6Origins,
                                        const QStringList& dnsOrigins)
{
    return {
        endpoints(ipv4Origins, {{"/", "format=json"}, {"/.json", nullptr}, {"/", nullptr}}),
        endpoints(ipv6Origins, {{"/json/", nullptr}, {"/", "format=json"}, {"/.json", nullptr}}),
        endpoints(dnsOrigins, {{"/json/", nullptr}, {"/dnsleak", nullptr}})};
}

LeakTestEndpoints LeakTestEndpoints::fromBuildSettings()
{
    return on(originsOf(build_settings::kLeakTestIpv4Origins),
              originsOf(build_settings::kLeakTestIpv6Origins),
              originsOf(build_settings::kLeakTestDnsOrigins));
}

} // namespace velmo
