// The VPN status screen itself over fixture state: the VPN service on a scripted engine (off,
// connecting, connected with traffic, failed), the leak test against echo services on
// loopback (clean, a DNS leak), and the tunnel's details from a fixed adapter answer, with
// the troubleshooting section opened by a click or by the failure.
#include "gallery.h"

#include "core/models/vpn_server_mapper.h"
#include "core/services/home/home_world.h"
#include "core/services/vpn/details/tunnel_details_service.h"
#include "core/services/vpn/leak/leak_detection_service.h"
#include "core/services/vpn/tap/tap_adapter_service.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "core/services/vpn/vpn_session_lease_hooks.h"
#include "support/api_stand_in.h"
#include "support/event_loop_waits.h"
#include "support/fake_clock.h"
#include "support/fake_platform_vpn_service.h"
#include "support/run_task.h"
#include "ui/home/home_screen_stage.h"
#include "ui/navigation/overlay_host.h"
#include "ui/navigation/snack_host.h"
#include "ui/screens/vpn_status/vpn_status_screen.h"
#include "ui/screens/vpn_status/vpn_status_troubleshooting_section.h"
#include "ui/settings_kit/settings_sections.h"

#include "core/providers/localization_host.h"

#include <QPointer>
#include <QTest>

#include <memory>

namespace velmo::gallery {

namespace {

using namespace std::chrono_literals;

enum class Tunnel { off, connecting, connected, failed };
enum class Leak { untested, clean, dnsLeak };

struct Fixture {
    Tunnel tunnel = Tunnel::off;
    qint64 bytesIn = 0;
    qint64 bytesOut = 0;
    Leak leak = Leak::untested;
    // Opened by a click on its header; a failed tunnel opens it by itself.
    bool openTroubleshooting = false;
};

// The adapter as `ip` would describe it while the tunnel is up.
QCoro::Task<std::optional<nlohmann::json>> tunnelAdapter()
{
    co_return std::optional<nlohmann::json>(nlohmann::json{{"interfaceName", "VelmoVPN-TAP"},
                                                           {"mtu", 1500},
                                                           {"addresses", {"10.8.0.6/24"}},
                                                           {"status", "Up"}});
}

// `ip` for the adapter tools: the device is there.
TapAdapterServiceSetup presentAdapter()
{
    TapAdapterServiceSetup setup;
    setup.runner = [](const QString&, const QStringList&) {
        return test::readyTask(ProgramOutput{0, {}, {}});
    };
    setup.findOpenVpn = [] { return std::optional<QString>("/usr/sbin/openvpn"); };
    return setup;
}

QCoro::Task<QStringList> tunnelResolvers()
{
    co_return QStringList{QStringLiteral("10.8.0.1")};
}

// What the screen stands on: the VPN service over a scripted engine on a still clock, the leak
// test against three echo services on loopback, the adapter services on a scripted `ip`, and
// the root's overlays. Goes with the window, after the screen.
class StatusStand : public QObject {
public:
    explicit StatusStand(const Fixture& fixture)
    {
        TunnelDetailsService::clearCache();
        clock.set(QDateTime(QDate(2026, 3, 14), QTime(9, 30)));
        UnifiedVpnService::Setup setup = test::homeVpnSetup(platform, world.vpnStore, lease);
        setup.clock = &clock;
        vpn = std::make_unique<UnifiedVpnService>(nullptr, world.locks, world.bus, setup);
        test::runTask(vpn->initialize());

        LeakDetectionDependencies leakParts;
        leakParts.store = &world.vpnStore;
        leakParts.bus = &world.bus;
        leakParts.client = std::make_shared<HttpClient>();
        leakParts.endpoints =
            LeakTestEndpoints::on({ipv4.origin()}, {ipv6.origin()}, {dns.origin()});
        leakParts.tunnelDnsServers = &tunnelResolvers;
        leakParts.clock = &clock;
        leak = std::make_unique<LeakDetectionService>(leakParts);
        test::runTask(leak->initialize());

        reach(fixture);
    }

    ~StatusStand() override
    {
        leak->dispose();
        TunnelDetailsService::clearCache();
    }

    VpnStatusScreen* screen(EntryContext& context)
    {
        overlays = new OverlayHost(&context.window);
        snacks = new SnackHost(&context.window);
        VpnStatusScreen::Dependencies d;
        d.localization = &hostFor(context);
        d.vpn = vpn.get();
        d.locks = &world.locks;
        d.bus = &world.bus;
        d.leak = leak.get();
        d.registeredTapService = [this]() -> TapAdapterService& { return registeredTap; };
        d.makeTapService = [] { return std::make_shared<TapAdapterService>(presentAdapter()); };
        d.makeTunnelDetailsService = [this] {
            return std::make_unique<TunnelDetailsService>(
                &tunnelAdapter, clock, TunnelDetailsTimings{},
                [] { return QStringList{QStringLiteral("10.8.0.1")}; });
        };
        LocalizationHost* texts = &hostFor(context);
        d.host = [this, texts] { return ConnectSurfaceHost{overlays, snacks, texts}; };
        d.clock = &clock;
        return new VpnStatusScreen(d);
    }

    void raiseOverlays()
    {
        overlays->raise();
        snacks->raise();
    }

private:
    void reach(const Fixture& fixture)
    {
        if (fixture.tunnel == Tunnel::connecting) {
            platform.emitStage(QStringLiteral("connecting"));
            settle([this] { return vpn->connectionState() == VpnConnectionState::connecting; });
            return;
        }
        if (fixture.tunnel == Tunnel::off)
            return;
        platform.onStart = [this] {
            platform.connected = true;
            platform.currentState = QStringLiteral("connected");
            platform.emitStage(QStringLiteral("connecting"));
            platform.emitStage(QStringLiteral("connected"));
        };
        test::runTask(vpn->connectVpn(AuthData::velmoGuest(),
                                      VpnServerMapper::toServer(test::frankfurtServer())));
        // An hour and a half into the session.
        clock.advance(5025s);
        if (fixture.tunnel == Tunnel::failed) {
            // The engine reports the tunnel down: the service keeps the error state with the
            // engine's failure text (a timeout over the status stream would pass through the
            // error state into disconnected within a tenth of a second).
            platform.connected = false;
            platform.currentState = QStringLiteral("error");
            platform.emitStage(QStringLiteral("error"));
            settle([this] {
                return vpn->connectionState() == VpnConnectionState::error &&
                       vpn->lastError().has_value();
            });
            return;
        }
        platform.emitStatus(
            {VpnStatus(QString::number(fixture.bytesIn), QString::number(fixture.bytesOut)),
             std::nullopt});
        settle([this, fixture] { return vpn->runtime().bytesIn == fixture.bytesIn; });
        if (fixture.leak != Leak::untested) {
            answerLeakTest(fixture.leak);
            test::runTask(leak->performLeakTest());
        }
    }

    void answerLeakTest(Leak kind)
    {
        using test::StandInAnswer;
        const StandInAnswer exit = StandInAnswer::json(
            200, {{"ip", "203.0.113.24"}, {"country", "DE"}, {"org", "Velmo Transit"}});
        for (const QString path : {"/", "/.json"})
            ipv4.route("GET", path, exit);
        // The tunnel carries no IPv6: nothing answers.
        for (const QString path : {"/", "/.json", "/json/"})
            ipv6.route("GET", path, StandInAnswer::text(503, "no route"));
        const nlohmann::json resolver =
            kind == Leak::dnsLeak
                ? nlohmann::json{{"server", "192.0.2.53"}, {"isp", "Home Broadband"}}
                : nlohmann::json{{"server", "10.8.0.1"}};
        for (const QString path : {"/json/", "/dnsleak"})
            dns.route("GET", path, StandInAnswer::json(200, {{"dns_servers", {resolver}}}));
    }

    static void settle(const std::function<bool()>& reached)
    {
        if (!test::waitUntil(reached))
            throw std::runtime_error("the fixture state was never reached");
    }

    test::FakeClock clock;
    test::HomeWorld world;
    test::FakePlatformVpnService platform;
    VpnSessionLeaseHooks lease;
    std::unique_ptr<UnifiedVpnService> vpn;
    test::ApiStandIn ipv4;
    test::ApiStandIn ipv6;
    test::ApiStandIn dns;
    std::unique_ptr<LeakDetectionService> leak;
    TapAdapterService registeredTap{presentAdapter()};
    OverlayHost* overlays = nullptr;
    SnackHost* snacks = nullptr;
};

void build(EntryContext& context, const Fixture& fixture)
{
    auto stand = std::make_unique<StatusStand>(fixture);
    VpnStatusScreen* screen = stand->screen(context);
    fill(context.window, screen);
    stand->raiseOverlays();
    // A later child of the window than the screen, so the screen goes first.
    stand.release()->setParent(&context.window);
    QPointer<VpnStatusScreen> shown(screen);
    const bool open = fixture.openTroubleshooting;
    const bool failed = fixture.tunnel == Tunnel::failed;
    auto clicked = std::make_shared<bool>(false);
    context.ready = [shown, open, failed, clicked] {
        if (!shown)
            return false;
        if (open && !*clicked && shown->isVisible()) {
            *clicked = true;
            QWidget* header = shown->troubleshooting()->collapsible()->header();
            QTest::mouseClick(header, Qt::LeftButton, {}, header->rect().center());
        }
        // With animations off the screen scrolls to the section before the layout settles; at
        // this height the whole section shows anyway.
        if ((open || failed) && !shown->troubleshootingExpanded())
            return false;
        return !shown->syncing() && !shown->tunnelLoadInFlight();
    };
}

Fixture connectedWith(qint64 bytesIn, qint64 bytesOut)
{
    Fixture f;
    f.tunnel = Tunnel::connected;
    f.bytesIn = bytesIn;
    f.bytesOut = bytesOut;
    return f;
}

Entry statusEntry(const char* name, Fixture fixture, QSize size = {420, 842})
{
    return {QStringLiteral("vpn_status"), QString::fromLatin1(name), size,
            [fixture](EntryContext& c) { build(c, fixture); }};
}

} // namespace

std::vector<Entry> vpnStatusEntries()
{
    Fixture off;
    Fixture connecting;
    connecting.tunnel = Tunnel::connecting;
    Fixture failed;
    failed.tunnel = Tunnel::failed;
    Fixture leaking = connectedWith(1'048'576, 2'048);
    leaking.leak = Leak::dnsLeak;
    Fixture clean = connectedWith(1'073'741'824, 73'400'320);
    clean.leak = Leak::clean;
    clean.openTroubleshooting = true;
    return {
        statusEntry("disconnected", off),
        statusEntry("connecting", connecting),
        statusEntry("connected", connectedWith(48'234'112, 5'123'456)),
        statusEntry("error_troubleshooting_open", failed),
        statusEntry("leaking", leaking, {420, 1100}),
        statusEntry("protected_tunnel_open", clean, {420, 1180}),
    };
}

} // namespace velmo::gallery
