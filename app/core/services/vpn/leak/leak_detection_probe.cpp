/*
 * Runs the leak test's probes against the configured echo endpoints over a shared HttpClient. Each
 * IP probe asks every endpoint of one family in turn, keeps answers whose address matches that
 * family, and lists each address once. The DNS probe collects distinct resolvers from every
 * endpoint, then fetches the tunnel's own servers and exits and marks each resolver as the
 * tunnel's own or not. An endpoint that fails is logged and skipped, and the public test methods
 * turn any exception into a failed result.
 */
#include "core/services/vpn/leak/leak_detection_probe.h"

#include "core/exceptions/platform_errors.h"
#include "core/services/vpn/leak/leak_ip_address.h"
#include "core/utils/debug_trace.h"
#include "core/utils/uncaught_errors.h"
#include "platform/bounded_json.h"

#include <QHostAddress>
#include <QRegularExpression>

#include <algorithm>

namespace velmo {

namespace {

const QString kSource = QStringLiteral("LeakDetectionProbe");

QString familyText(LeakType family)
{
    return family == LeakType::ipv4 ? QStringLiteral("IPv4") : QStringLiteral("IPv6");
}

// Describes the exception currently being handled, so it is only meaningful inside a catch block.
QString failureText()
{
    return describeException(std::current_exception());
}

bool isOneOf(const QString& server, const QStringList& addresses)
{
    // Addresses are compared as parsed values, so two spellings of one IPv6 address match. A
    // server that does not parse matches nothing.
    const QHostAddress address(server.trimmed());
    if (address.isNull())
        return false;
    for (const QString& other : addresses) {
        if (QHostAddress(other.trimmed()) == address)
            return true;
    }
    return false;
}

bool sameIsp(const std::optional<QString>& resolverIsp, const IpInfo& exit)
{
    // An absent or blank resolver ISP never matches. Otherwise the comparison ignores case and
    // surrounding spaces, against either the exit's isp or its organization.
    const QString isp = resolverIsp.value_or(QString()).trimmed();
    if (isp.isEmpty())
        return false;
    for (const std::optional<QString>& name : {exit.isp, exit.organization}) {
        if (name && name->trimmed().compare(isp, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool isTunnelOwn(const DnsInfo& resolver, const TunnelDnsIdentity& tunnel)
{
    // A resolver is the tunnel's own when it is one of the tunnel's servers, is itself an exit
    // address, or shares an exit's ISP.
    if (isOneOf(resolver.server, tunnel.servers))
        return true;
    for (const IpInfo& exit : tunnel.exits) {
        if (isOneOf(resolver.server, {exit.ip}) || sameIsp(resolver.isp, exit))
            return true;
    }
    return false;
}

} // namespace

LeakDetectionProbe::LeakDetectionProbe(std::shared_ptr<HttpClient> client,
                                       LeakTestEndpoints endpoints,
                                       TunnelDnsServers tunnelDnsServers, Timings timings)
    : m_client(std::move(client)), m_endpoints(std::move(endpoints)),
      m_tunnelDnsServers(std::move(tunnelDnsServers)), m_timings(timings)
{
}

QCoro::Task<HttpResponse> LeakDetectionProbe::get(QUrl url)
{
    HttpRequest request;
    request.url = std::move(url);
    request.headers.set(QStringLiteral("User-Agent"), QStringLiteral("VelmoVPN-LeakTest/1.0"));
    // Each request is limited by m_timings.requestLimit, which is 10 seconds by default.
    request.timeLimit = m_timings.requestLimit;
    // The client may go with a disposed service; the request keeps it until it ends.
    const std::shared_ptr<HttpClient> client = m_client;
    // A null client throws StateError. fetchIpInfo and askDnsEndpoint catch it and treat it as no
    // answer.
    if (!client)
        throw StateError(QStringLiteral("The leak test's HTTP client is closed"));
    HttpResponse response = co_await client->send(std::move(request));
    co_return response;
}

QCoro::Task<LeakTestResult> LeakDetectionProbe::testIPv4Leak()
{
    return testIpLeak(LeakType::ipv4);
}

QCoro::Task<LeakTestResult> LeakDetectionProbe::testIPv6Leak()
{
    return testIpLeak(LeakType::ipv6);
}

QCoro::Task<LeakTestResult> LeakDetectionProbe::testIpLeak(LeakType family)
{
    debugTrace(QStringLiteral("🔍 Testing %1 leak...").arg(familyText(family)), kSource);
    // Any exception becomes a failed result for this family, carrying the exception's description.
    try {
        LeakTestResult result = co_await askIpEndpoints(family);
        co_return result;
    } catch (...) {
        const QString error = failureText();
        debugTrace(QStringLiteral("🔍 %1 leak test error: %2").arg(familyText(family), error),
                   kSource);
        co_return LeakTestResult::failed(family, error);
    }
}

QCoro::Task<LeakTestResult> LeakDetectionProbe::askIpEndpoints(LeakType family)
{
    // The family picks which endpoint list is asked; the list is copied for the loop.
    const QList<LeakTestEndpoint> endpoints =
        family == LeakType::ipv4 ? m_endpoints.ipv4 : m_endpoints.ipv6;
    QList<IpInfo> ips;
    for (const LeakTestEndpoint& endpoint : endpoints) {
        // fetchIpInfo already catches its own errors; this catch covers anything that still
        // escapes, so the loop goes on to the next endpoint.
        try {
            const std::optional<IpInfo> info = co_await fetchIpInfo(endpoint.url, family);
            // Several services see the same exit: each address is listed once, first answer kept.
            const auto same = [&info](const IpInfo& listed) { return listed.ip == info->ip; };
            if (info && std::none_of(ips.begin(), ips.end(), same))
                ips.append(*info);
        } catch (...) {
            debugTrace(QStringLiteral("🔍 %1 endpoint %2 failed: %3")
                           .arg(familyText(family), endpoint.label, failureText()),
                       kSource);
        }
    }
    // Without an IPv4 answer nothing was tested. No IPv6 answer is the expected outcome of a
    // tunnel that blocks IPv6.
    if (ips.isEmpty() && family == LeakType::ipv4)
        co_return LeakTestResult::failed(
            family, QStringLiteral("Could not test: no IPv4 endpoint answered"));
    // An IPv6 probe with no answers reaches the analysis with an empty list.
    co_return analyzeIpResults(ips, family);
}

QCoro::Task<std::optional<IpInfo>> LeakDetectionProbe::fetchIpInfo(QUrl url, LeakType family)
{
    try {
        const HttpResponse response = co_await get(url);
        // Any status other than 200 counts as no answer, not as an error.
        if (response.statusCode != 200)
            co_return std::nullopt;
        const QString body = response.text().trimmed();
        if (body.isEmpty())
            co_return std::nullopt;
        if (body.startsWith(QLatin1Char('{'))) {
            const nlohmann::json object = parseBoundedJson<nlohmann::json>(body.toStdString());
            if (!object.is_object())
                co_return std::nullopt;
            const IpInfo info = IpInfo::fromJson(object, family);
            // An address of the other family, such as an IPv6 answer from an IPv4 endpoint, is
            // dropped.
            if (!LeakIpAddress::matchesFamily(info.ip, family))
                co_return std::nullopt;
            co_return info;
        }
        const QString address = body.section(QRegularExpression(QStringLiteral("\\s")), 0, 0);
        if (!LeakIpAddress::matchesFamily(address, family))
            co_return std::nullopt;
        IpInfo info;
        info.ip = address;
        info.type = family;
        co_return info;
    } catch (...) {
        // Every error, including bad JSON or a closed client, is logged and gives no answer.
        debugTrace(QStringLiteral("🔍 Failed to fetch IP info from %1: %2")
                       .arg(url.toString(), failureText()),
                   kSource);
    }
    co_return std::nullopt;
}

LeakTestResult LeakDetectionProbe::analyzeIpResults(const QList<IpInfo>& ips, LeakType family)
{
    // The result lists the addresses found, with status protected_ and no resolvers.
    return {family, LeakTestStatus::protected_, ips, {}, std::nullopt};
}

QCoro::Task<LeakTestResult> LeakDetectionProbe::testDNSLeak(TunnelExits exits)
{
    debugTrace(QStringLiteral("🔍 Testing DNS leak..."), kSource);
    // Any exception, including one from the tunnel callbacks, becomes a failed DNS result.
    try {
        LeakTestResult result = co_await askDnsEndpoints(std::move(exits));
        co_return result;
    } catch (...) {
        const QString error = failureText();
        debugTrace(QStringLiteral("🔍 DNS leak test error: ") + error, kSource);
        co_return LeakTestResult::failed(LeakType::dns, error);
    }
}

QCoro::Task<LeakTestResult> LeakDetectionProbe::askDnsEndpoints(TunnelExits exits)
{
    QList<DnsInfo> resolvers;
    // answered records whether any endpoint gave a readable reply, even an empty list, which an
    // empty resolvers list cannot show.
    bool answered = false;
    for (const LeakTestEndpoint& endpoint : m_endpoints.dns) {
        try {
            const std::optional<QList<DnsInfo>> found = co_await askDnsEndpoint(endpoint.url);
            if (found) {
                answered = true;
                for (const DnsInfo& resolver : *found) {
                    // Resolvers are merged by exact server text, unlike the parsed comparison in
                    // isOneOf. The first entry seen is kept, along with its ISP details.
                    const auto same = [&resolver](const DnsInfo& listed) {
                        return listed.server == resolver.server;
                    };
                    if (std::none_of(resolvers.begin(), resolvers.end(), same))
                        resolvers.append(resolver);
                }
            }
        } catch (...) {
            debugTrace(
                QStringLiteral("🔍 DNS endpoint %1 failed: %2").arg(endpoint.label, failureText()),
                kSource);
        }
    }
    // An empty list from no answer at all would read as no leak.
    if (!answered)
        co_return LeakTestResult::failed(
            LeakType::dns, QStringLiteral("Could not test: no DNS endpoint answered"));
    TunnelDnsIdentity tunnel;
    // The tunnel's servers and exits are fetched only after some endpoint answered, and each only
    // when its callback is set. An empty identity makes every resolver a leak.
    if (m_tunnelDnsServers) {
        QStringList servers = co_await m_tunnelDnsServers();
        tunnel.servers = std::move(servers);
    }
    if (exits) {
        QList<IpInfo> found = co_await exits();
        tunnel.exits = std::move(found);
    }
    co_return analyzeDnsResults(resolvers, tunnel);
}

QCoro::Task<QList<DnsInfo>> LeakDetectionProbe::fetchDnsInfo(QUrl url)
{
    // No answer and an empty answer both come back as an empty list, so a caller of this method
    // cannot tell them apart.
    const std::optional<QList<DnsInfo>> found = co_await askDnsEndpoint(std::move(url));
    co_return found.value_or(QList<DnsInfo>{});
}

QCoro::Task<std::optional<QList<DnsInfo>>> LeakDetectionProbe::askDnsEndpoint(QUrl url)
{
    try {
        const HttpResponse response = co_await get(url);
        if (response.statusCode != 200)
            co_return std::nullopt;
        const nlohmann::json object = parseBoundedJson<nlohmann::json>(response.body);
        if (!object.is_object())
            co_return std::nullopt;
        QList<DnsInfo> resolvers;
        const auto servers = object.find("dns_servers");
        // Once present, the dns_servers key decides the answer, and dns is ignored. A null value
        // gives an empty but readable list. Any type other than a list or null throws FormatError,
        // which the catch below turns into no answer.
        if (servers != object.end()) {
            if (!servers->is_array() && !servers->is_null())
                throw FormatError(QStringLiteral("\"dns_servers\" is not a list"));
            if (servers->is_array()) {
                // String elements give a bare server, object elements go through
                // DnsInfo::fromJson, and any other element is skipped.
                for (const nlohmann::json& element : *servers) {
                    if (element.is_string())
                        resolvers.append(
                            DnsInfo{QString::fromStdString(element.get<std::string>()), {}, {}});
                    else if (element.is_object())
                        resolvers.append(DnsInfo::fromJson(element));
                }
            }
            co_return resolvers;
        }
        const auto dns = object.find("dns");
        // dns may be one string or a list of strings, and only the strings of a list are kept. A
        // missing or differently typed dns gives an empty list that still counts as answered.
        if (dns != object.end() && dns->is_string()) {
            resolvers.append(DnsInfo{QString::fromStdString(dns->get<std::string>()), {}, {}});
        } else if (dns != object.end() && dns->is_array()) {
            for (const nlohmann::json& element : *dns) {
                if (element.is_string())
                    resolvers.append(
                        DnsInfo{QString::fromStdString(element.get<std::string>()), {}, {}});
            }
        }
        co_return resolvers;
    } catch (...) {
        // Every failure is logged and gives no answer, which askDnsEndpoints does not count as
        // answered.
        debugTrace(QStringLiteral("🔍 Failed to fetch DNS info from %1: %2")
                       .arg(url.toString(), failureText()),
                   kSource);
    }
    co_return std::nullopt;
}

LeakTestResult LeakDetectionProbe::analyzeDnsResults(QList<DnsInfo> resolvers,
                                                     const TunnelDnsIdentity& tunnel)
{
    bool leaking = false;
    // Every resolver is marked. Any one that is not the tunnel's own makes the result leaking, and
    // an empty list gives protected_.
    for (DnsInfo& resolver : resolvers) {
        resolver.isVpnDns = isTunnelOwn(resolver, tunnel);
        leaking = leaking || !resolver.isVpnDns;
    }
    return {LeakType::dns,
            leaking ? LeakTestStatus::leaking : LeakTestStatus::protected_,
            {},
            std::move(resolvers),
            std::nullopt};
}

} // namespace velmo
