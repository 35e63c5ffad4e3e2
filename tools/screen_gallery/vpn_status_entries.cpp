// The VPN status screen's cards from fixtures: connected, connecting, an error with the
// troubleshooting section open, a leak found and a clean check.
#include "gallery.h"

#include "core/models/vpn_state_data.h"
#include "core/services/vpn/details/tunnel_details.h"
#include "core/services/vpn/leak/leak_records.h"
#include "l10n/app_localizations.h"
#include "ui/home/vpn_status_overlay.h"
#include "ui/screens/vpn_status/vpn_status_connection_section.h"
#include "ui/screens/vpn_status/vpn_status_leak_section.h"
#include "ui/screens/vpn_status/vpn_status_parts.h"
#include "ui/screens/vpn_status/vpn_status_tap_section.h"
#include "ui/screens/vpn_status/vpn_status_troubleshooting_section.h"
#include "ui/screens/vpn_status/vpn_status_tunnel_section.h"
#include "ui/settings_kit/premium_settings_scaffold.h"
#include "ui/widgets/clear_scroll_area.h"

#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace velmo::gallery {

namespace {

using namespace std::chrono_literals;

struct Fixture {
    VpnConnectionState state = VpnConnectionState::disconnected;
    std::optional<QString> lastError;
    qint64 bytesIn = 0;
    qint64 bytesOut = 0;
    LeakTestStatus ipv4 = LeakTestStatus::notTested;
    LeakTestStatus ipv6 = LeakTestStatus::notTested;
    LeakTestStatus dns = LeakTestStatus::notTested;
    bool troubleshootingOpen = false;
    // Scrolled so the troubleshooting section shows.
    bool scrolled = false;
};

LeakTestResult result(LeakType type, LeakTestStatus status)
{
    LeakTestResult r;
    r.type = type;
    r.status = status;
    const bool found = status != LeakTestStatus::notTested && status != LeakTestStatus::testing;
    if (found && type == LeakType::dns) {
        DnsInfo dns;
        dns.server = status == LeakTestStatus::leaking ? QStringLiteral("192.0.2.53")
                                                       : QStringLiteral("10.8.0.1");
        r.detectedDns = {dns};
    } else if (found && type == LeakType::ipv4) {
        IpInfo ip;
        ip.ip = QStringLiteral("203.0.113.24");
        r.detectedIps = {ip};
    }
    return r;
}

TunnelDetails fixtureTunnel()
{
    TunnelDetails details;
    details.platform = QStringLiteral("linux");
    details.interfaceName = QStringLiteral("VelmoVPN-TAP");
    details.mtu = 1500;
    details.addresses = {QStringLiteral("10.8.0.6/24")};
    details.dnsServers = {QStringLiteral("10.8.0.1")};
    details.status = QStringLiteral("Connected");
    return details;
}

void build(EntryContext& context, Fixture fixture)
{
    LocalizationHost& host = hostFor(context);
    const AppLocalizations& l10n = context.l10n;
    const bool active = fixture.state == VpnConnectionState::connected;

    static BroadcastStream<std::chrono::milliseconds> ticks{QStringLiteral("gallery ticks")};
    ConnectionDurationSource duration{[] { return std::chrono::milliseconds(5025s); }, &ticks};
    auto* overview = new VpnStatusConnectionSection(duration);
    VpnStatusConnectionSection::Config state;
    state.state.state = fixture.state;
    state.state.lastError = fixture.lastError;
    state.country = QStringLiteral("Germany");
    state.onRefresh = [] {};
    state.onDisconnect = [] {};
    overview->apply(state, l10n);
    overview->setTraffic(fixture.bytesIn, fixture.bytesOut);

    auto* leak = new VpnStatusLeakSection;
    VpnStatusLeakSection::Config check;
    check.status = LeakProtectionStatus(result(LeakType::ipv4, fixture.ipv4),
                                        result(LeakType::ipv6, fixture.ipv6),
                                        result(LeakType::dns, fixture.dns), {}, active);
    check.connected = active;
    if (fixture.dns == LeakTestStatus::leaking)
        check.detailedInfo =
            QStringLiteral("IPv4: 203.0.113.24\nLocation: Germany\nDNS: 192.0.2.53");
    check.onRun = [] {};
    leak->apply(check, l10n);

    auto* tunnel = new VpnStatusTunnelSection(host);
    VpnStatusTunnelSection::Config shown;
    shown.sessionActive = active;
    if (active) {
        shown.request = VpnStatusTunnelSection::Request::finished;
        shown.details = fixtureTunnel();
    }
    shown.onRefresh = [] {};
    tunnel->apply(shown, l10n);
    auto* tap = new VpnStatusTapSection;
    tap->apply({[] {}, [] {}}, l10n);
    auto* troubleshooting = new VpnStatusTroubleshootingSection(tunnel, tap);
    troubleshooting->apply({fixture.troubleshootingOpen, [](bool) {}}, l10n);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 8, 24, 12);
    column->setSpacing(10);
    column->addWidget(overview);
    column->addWidget(leak);
    column->addWidget(troubleshooting);
    column->addStretch(1);
    QScrollArea* scroll = clearScrollArea(content);
    PremiumSettingsScaffold::Config page;
    page.title = l10n.vpnStatusAndControl();
    page.body = scroll;
    page.actions = {new VpnStatusRefreshButton};
    page.showBack = true;
    page.safeAreaBottom = true;
    fill(context.window, new PremiumSettingsScaffold(page, host));
    if (fixture.scrolled) {
        QCoreApplication::processEvents();
        context.ready = [scroll, troubleshooting] {
            scroll->verticalScrollBar()->setValue(
                troubleshooting->mapTo(scroll->widget(), QPoint(0, 0)).y() - 34);
            return true;
        };
    }
}

Fixture connectedWith(qint64 bytesIn, qint64 bytesOut)
{
    Fixture f;
    f.state = VpnConnectionState::connected;
    f.bytesIn = bytesIn;
    f.bytesOut = bytesOut;
    return f;
}

} // namespace

std::vector<Entry> vpnStatusEntries()
{
    const QString area = QStringLiteral("vpn_status");
    return {
        {area,
         QStringLiteral("connected"),
         {420, 842},
         [](EntryContext& c) { build(c, connectedWith(48'234'112, 5'123'456)); }},
        {area,
         QStringLiteral("connecting"),
         {420, 842},
         [](EntryContext& c) {
             Fixture f;
             f.state = VpnConnectionState::connecting;
             build(c, f);
         }},
        {area,
         QStringLiteral("error_troubleshooting_open"),
         {420, 842},
         [](EntryContext& c) {
             Fixture f;
             f.state = VpnConnectionState::error;
             f.lastError = QStringLiteral("Connection timed out");
             f.troubleshootingOpen = true;
             f.scrolled = true;
             build(c, f);
         }},
        {area,
         QStringLiteral("leaking"),
         {420, 1100},
         [](EntryContext& c) {
             Fixture f = connectedWith(1'048'576, 2'048);
             f.ipv4 = LeakTestStatus::protected_;
             f.ipv6 = LeakTestStatus::leaking;
             f.dns = LeakTestStatus::leaking;
             build(c, f);
         }},
        {area,
         QStringLiteral("protected_tunnel_open"),
         {420, 1100},
         [](EntryContext& c) {
             Fixture f = connectedWith(1'073'741'824, 73'400'320);
             f.ipv4 = f.ipv6 = f.dns = LeakTestStatus::protected_;
             f.troubleshootingOpen = true;
             build(c, f);
         }},
    };
}

} // namespace velmo::gallery
