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

// What marks a resolver as the tunnel's own: one of the servers the tunnel uses, the
// tunnel's public exit addresses as the echo endpoints saw them, or that exit's ISP.
struct TunnelDnsIdentity {
    QStringList servers;
    QList<IpInfo> exits;
};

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
    // The tunnel's public exit addresses, once the IP probes have found them.
    using TunnelExits = std::function<QCoro::Task<QList<IpInfo>>()>;

    LeakDetectionProbe(std::shared_ptr<HttpClient> client, LeakTestEndpoints endpoints,
                       TunnelDnsServers tunnelDnsServers, Timings timings = {});

    // Never fail.
    QCoro::Task<LeakTestResult> testIPv4Leak();
    QCoro::Task<LeakTestResult> testIPv6Leak();
    // Without exits only the tunnel's servers count as its own.
    QCoro::Task<LeakTestResult> testDNSLeak(TunnelExits exits = {});

    QCoro::Task<std::optional<IpInfo>> fetchIpInfo(QUrl url, LeakType family);
    QCoro::Task<QList<DnsInfo>> fetchDnsInfo(QUrl url);

    static LeakTestResult analyzeIpResults(const QList<IpInfo>& ips, LeakType family);
    // Leaking when a resolver is not the tunnel's own.
    static LeakTestResult analyzeDnsResults(QList<DnsInfo> resolvers,
                                            const TunnelDnsIdentity& tunnel);

private:
    QCoro::Task<LeakTestResult> testIpLeak(LeakType family);
    QCoro::Task<LeakTestResult> askIpEndpoints(LeakType family);
    QCoro::Task<LeakTestResult> askDnsEndpoints(TunnelExits exits);
    // None when the endpoint gave no readable answer.
    QCoro::Task<std::optional<QList<DnsInfo>>> askDnsEndpoint(QUrl url);
    QCoro::Task<HttpResponse> get(QUrl url);

    std::shared_ptr<HttpClient> m_client;
    LeakTestEndpoints m_endpoints;
    TunnelDnsServers m_tunnelDnsServers;
    Timings m_timings;
};

} // namespace velmo
