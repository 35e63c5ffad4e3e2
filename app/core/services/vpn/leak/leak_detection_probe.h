#pragma once

#include "core/network/http_client.h"
#include "core/services/vpn/leak/leak_records.h"
#include "core/services/vpn/leak/leak_test_endpoints.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmo {

struct LeakDetectionProbeTimings {
    std::chrono::milliseconds requestLimit{std::chrono::seconds(10)};
};

// The three probes of the leak test: which public IPv4 and IPv6 addresses and which DNS
// resolvers outside services see, each asking its endpoints one after another.
class LeakDetectionProbe {
public:
    using Timings = LeakDetectionProbeTimings;
    // The tunnel's own DNS servers: resolvers among them are no leak.
    using TunnelDnsServers = std::function<QCoro::Task<QStringList>()>;

    LeakDetectionProbe(std::shared_ptr<HttpClient> client, LeakTestEndpoints endpoints,
                       TunnelDnsServers tunnelDnsServers, Timings timings = {});

    // Never fail.
    QCoro::Task<LeakTestResult> testIPv4Leak();
    QCoro::Task<LeakTestResult> testIPv6Leak();
    QCoro::Task<LeakTestResult> testDNSLeak();

    QCoro::Task<std::optional<IpInfo>> fetchIpInfo(QUrl url, LeakType family);
    QCoro::Task<QList<DnsInfo>> fetchDnsInfo(QUrl url);

    static LeakTestResult analyzeIpResults(const QList<IpInfo>& ips, LeakType family);
    // Leaking when a resolver is not one of the tunnel's own DNS servers.
    static LeakTestResult analyzeDnsResults(QList<DnsInfo> resolvers,
                                            const QStringList& tunnelDnsServers);

private:
    QCoro::Task<LeakTestResult> testIpLeak(LeakType family);
    QCoro::Task<LeakTestResult> askIpEndpoints(LeakType family);
    QCoro::Task<LeakTestResult> askDnsEndpoints();
    // None when the endpoint gave no readable answer.
    QCoro::Task<std::optional<QList<DnsInfo>>> askDnsEndpoint(QUrl url);
    QCoro::Task<HttpResponse> get(QUrl url);

    std::shared_ptr<HttpClient> m_client;
    LeakTestEndpoints m_endpoints;
    TunnelDnsServers m_tunnelDnsServers;
    Timings m_timings;
};

} // namespace velmo
