/*
 * Runs the VPN leak test and keeps its latest outcome for listeners. The constructor fills any
 * missing dependency with a process-wide default. initialize subscribes to the connection-state
 * store, so updateConnectedFlag keeps the connected flag in step and clears old results on
 * disconnect. performLeakTest marks all three results as testing and starts the IPv4, IPv6 and DNS
 * probes together on one lazily made probe object. It gives the DNS probe the exit addresses the
 * other two found, stores the results and publishes VpnLeakDetectedEvent when the overall status
 * is leaking. Every change passes through setStatus, which notifies listeners until dispose.
 */
#include "core/services/vpn/leak/leak_detection_service.h"

#include "core/events/app_events.h"
#include "core/services/vpn/details/tunnel_details_service.h"
#include "core/services/vpn/linux_vpn_service.h"
#include "core/services/vpn/leak/leak_ip_address.h"
#include "core/utils/application_scope.h"
#include "core/utils/async_utils.h"
#include "core/utils/debug_trace.h"
#include "l10n/app_localizations.h"

namespace velmo {

namespace {

const QString kSource = QStringLiteral("LeakDetectionService");

// The servers in force and those the VPN server pushed are the tunnel's own, beside whatever
// the tunnel link itself lists.
QCoro::Task<QStringList> tunnelDnsServers()
{
    const LinuxVpnService& vpn = VpnServiceFactory::createLinuxVpnService();
    QStringList servers = vpn.dnsServersInForce();
    for (const QString& server : vpn.pushedDnsServers()) {
        if (!servers.contains(server))
            servers.append(server);
    }
    TunnelDetailsService service;
    const std::optional<TunnelDetails> details = co_await service.getTunnelDetails();
    // Absent tunnel details add nothing, so the list is then whatever the VPN service reported.
    for (const QString& server : details ? details->dnsServers : QStringList()) {
        if (!servers.contains(server))
            servers.append(server);
    }
    co_return servers;
}

// Suspends until performLeakTest completes the completer with the addresses the IPv4 and IPv6
// probes found.
QCoro::Task<QList<IpInfo>> exitsOnceFound(Completer<QList<IpInfo>> exits)
{
    QList<IpInfo> found = co_await exits.wait();
    co_return found;
}

} // namespace

// m_status is built before the body fills in the clock, so it reads the given clock or
// Clock::system() directly. This works because m_dependencies is declared before m_status and is
// moved in first.
LeakDetectionService::LeakDetectionService(Dependencies dependencies)
    : m_dependencies(std::move(dependencies)),
      m_status(LeakProtectionStatus::initial(
          (m_dependencies.clock ? *m_dependencies.clock : Clock::system()).now()))
{
    if (!m_dependencies.store)
        m_dependencies.store = &VpnConnectionStateStore::instance();
    if (!m_dependencies.bus)
        m_dependencies.bus = &AppEventBus::instance();
    if (!m_dependencies.clock)
        m_dependencies.clock = &Clock::system();
    // The built-in endpoints are used only when all three lists are empty. A caller that gives
    // only DNS endpoints keeps empty IPv4 and IPv6 lists.
    if (m_dependencies.endpoints.ipv4.isEmpty() && m_dependencies.endpoints.ipv6.isEmpty() &&
        m_dependencies.endpoints.dns.isEmpty())
        m_dependencies.endpoints = LeakTestEndpoints::fromBuildSettings();
    if (!m_dependencies.tunnelDnsServers)
        m_dependencies.tunnelDnsServers = tunnelDnsServers;
    m_client = m_dependencies.client ? m_dependencies.client : HttpClient::create();
}

LeakDetectionService::~LeakDetectionService()
{
    // dispose returns early on a second call, so an explicit dispose followed by destruction does
    // nothing twice.
    dispose();
}

LeakDetectionService& LeakDetectionService::instance()
{
    return ApplicationScope::single<LeakDetectionService>(
        [] { return std::make_unique<LeakDetectionService>(); });
}

ChangeNotifier::Id LeakDetectionService::addListener(std::function<void()> listener)
{
    // After dispose, a default Id comes back and no listener is registered.
    if (m_isDisposed)
        return {};
    return m_notifier.addListener(std::move(listener));
}

void LeakDetectionService::removeListener(ChangeNotifier::Id id)
{
    if (!m_isDisposed)
        m_notifier.removeListener(id);
}

QCoro::Task<void> LeakDetectionService::initialize()
{
    debugTrace(QStringLiteral("🔍 LeakDetectionService initialized"), kSource);
    if (m_isDisposed)
        co_return;
    // Drops the earlier store subscription so that repeated initialize calls never leave two
    // listeners updating the flag.
    if (m_storeListener)
        m_dependencies.store->removeListener(*m_storeListener);
    m_storeListener = m_dependencies.store->addListener([this] { updateConnectedFlag(); });
    // Syncs with the store's current snapshot at once instead of waiting for its next change.
    updateConnectedFlag();
    co_return;
}

// The status is stored even after dispose; only the notification is skipped.
void LeakDetectionService::setStatus(LeakProtectionStatus status)
{
    m_status = std::move(status);
    if (!m_isDisposed)
        m_notifier.notifyListeners();
}

void LeakDetectionService::updateConnectedFlag()
{
    const bool connected =
        m_dependencies.store->snapshot().connectionState == VpnConnectionState::connected;
    // Store notifications that leave the connection state unchanged cause no status change and no
    // notification.
    if (connected == m_status.isVpnConnected())
        return;
    setStatus(m_status.copyWith({.isVpnConnected = connected}));
    if (!connected) {
        // On disconnect, listeners are notified twice: once for the flag flip, then for the reset
        // to notTested results with a fresh time. The flag is taken from the now-false status.
        setStatus(LeakProtectionStatus::initial(m_dependencies.clock->now())
                      .copyWith({.isVpnConnected = m_status.isVpnConnected()}));
    }
}

std::shared_ptr<LeakDetectionProbe> LeakDetectionService::probe()
{
    // Built once and reused for every test. Because it is shared, a test in flight keeps its probe
    // after dispose resets this pointer.
    if (!m_probe)
        m_probe = std::make_shared<LeakDetectionProbe>(m_client, m_dependencies.endpoints,
                                                       m_dependencies.tunnelDnsServers,
                                                       m_dependencies.probeTimings);
    return m_probe;
}

QCoro::Task<void> LeakDetectionService::performLeakTest()
{
    // Returns without touching the status while the tunnel is down.
    if (!m_status.isVpnConnected()) {
        debugTrace(QStringLiteral("🔍 Cannot perform leak test - VPN not connected"), kSource);
        co_return;
    }
    debugTrace(QStringLiteral("🔍 Starting comprehensive leak test"), kSource);
    // lastTestTime records the start of the test and is not updated when the results arrive.
    setStatus(m_status.copyWith({.ipv4Result = LeakTestResult::testing(LeakType::ipv4),
                                 .ipv6Result = LeakTestResult::testing(LeakType::ipv6),
                                 .dnsResult = LeakTestResult::testing(LeakType::dns),
                                 .lastTestTime = m_dependencies.clock->now()}));

    // Tasks start when made, so the three probes run at once. Leak services report a
    // resolver by its public egress, so the DNS verdict waits for the tunnel's exit addresses.
    const std::shared_ptr<LeakDetectionProbe> probes = probe();
    Completer<QList<IpInfo>> exits;
    auto ipv4Test = probes->testIPv4Leak();
    auto ipv6Test = probes->testIPv6Leak();
    auto dnsTest = probes->testDNSLeak([exits] { return exitsOnceFound(exits); });
    LeakTestResult ipv4 = co_await std::move(ipv4Test);
    LeakTestResult ipv6 = co_await std::move(ipv6Test);
    // The exits must be completed before awaiting dnsTest, which waits on them; in the other order
    // the DNS probe would never finish. One IPv4 and one IPv6 address found give it two entries.
    exits.complete(ipv4.detectedIps + ipv6.detectedIps);
    LeakTestResult dns = co_await std::move(dnsTest);

    setStatus(m_status.copyWith({.ipv4Result = std::move(ipv4),
                                 .ipv6Result = std::move(ipv6),
                                 .dnsResult = std::move(dns)}));
    debugTrace(QStringLiteral("🔍 Comprehensive leak test completed: ") +
                   toString(m_status.overallStatus()),
               kSource);
    // With IPv4 and DNS leaking, the event carries ["ipv4", "dns"].
    if (m_status.overallStatus() == LeakTestStatus::leaking) {
        QStringList names;
        for (const LeakType type : m_status.leakingTypes())
            names.append(nameOf(type));
        m_dependencies.bus->publish(VpnLeakDetectedEvent(names));
    }
}

QString LeakDetectionService::getDetailedInfo(const AppLocalizations& l10n) const
{
    // Gives the first IPv4-family address with its country line, the first IPv6 address and every
    // resolver joined by ", ". trimmed drops the last newline, and the result is empty when
    // nothing was found.
    QString text;
    for (const IpInfo& info : m_status.ipv4Result().detectedIps) {
        // Entries in the IPv4 result that are not IPv4 addresses are skipped.
        if (!LeakIpAddress::isIpv4(info.ip))
            continue;
        text += QStringLiteral("IPv4: ") + info.ip + QLatin1Char('\n');
        if (info.country)
            text += l10n.leakDetailLocation(*info.country) + QLatin1Char('\n');
        break;
    }
    for (const IpInfo& info : m_status.ipv6Result().detectedIps) {
        if (LeakIpAddress::isIpv6(info.ip)) {
            text += QStringLiteral("IPv6: ") + info.ip + QLatin1Char('\n');
            break;
        }
    }
    const QList<DnsInfo>& resolvers = m_status.dnsResult().detectedDns;
    if (!resolvers.isEmpty()) {
        QStringList servers;
        for (const DnsInfo& resolver : resolvers)
            servers.append(resolver.server);
        text += QStringLiteral("DNS: ") + servers.join(QStringLiteral(", ")) + QLatin1Char('\n');
    }
    return text.trimmed();
}

void LeakDetectionService::dispose()
{
    if (m_isDisposed)
        return;
    // The flag is set first so that addListener, removeListener and setStatus stop touching the
    // notifier before it is disposed.
    m_isDisposed = true;
    if (m_storeListener)
        m_dependencies.store->removeListener(*m_storeListener);
    m_storeListener.reset();
    m_probe.reset();
    m_client.reset();
    m_notifier.dispose();
}

} // namespace velmo
