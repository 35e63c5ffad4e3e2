#include "ui/home/main_screen.h"

#include "home_on_bed.h"
#include "home_screen_stage.h"

#include "core/services/vpn/unified_vpn_service.h"
#include "l10n/app_localizations.h"
#include "support/event_loop_waits.h"
#include "support/open_vpn_test_bed.h"
#include "support/run_task.h"
#include "support/service_disposal.h"
#include "support/unified_vpn_on_test_bed.h"
#include "support/widget_fixture.h"
#include "ui/home/server_selection_bottom_sheet.h"
#include "ui/home/velmo_eye_connect.h"
#include "ui/home/vpn_status_overlay.h"
#include "ui/navigation/overlay_host.h"
#include "ui/navigation/snack_host.h"

#include <QTest>

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

// The home screen on its main road: an account signed in on the stand-in service, the home
// shown, the first connect through the picker, the real engine and OpenVPN in network
// namespaces, and the disconnect. Root only.
class HomeMainRoad : public WidgetFixture {
protected:
    void SetUp() override
    {
        QString reason;
        bed = OpenVpnTestBed::create(reason);
        if (!bed)
            GTEST_SKIP() << "needs root and a real OpenVPN server: " << reason.toStdString();
    }

    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 60s)
    {
        return waitUntil(
            [&] {
                home.frame();
                return condition();
            },
            limit);
    }

    MainScreenDependencies dependencies()
    {
        MainScreenDependencies d = home.dependencies(*vpn, *localization);
        d.auth = &tunnel;
        d.overlays = overlays;
        d.hasAccountBearer = [this] { return service().isAuthenticated(); };
        d.ensureOwnerTunnel = [] { return readyTask(); };
        d.replaceWithSignIn = [this] { ++signIns; };
        d.adjustConnect = [this](MainScreenConnectService::Dependencies& deps) {
            deps.sleep = briefly;
            connectStraightOnBed(deps, vpn, [this] { return service().isAuthenticated(); });
        };
        d.sheetFactory = recordingSheetFactory(sheetArgs);
        return d;
    }

    std::unique_ptr<OpenVpnTestBed> bed;
    HomeScreenStage home;
    HomeWorld& world = home.world;
    OverlayHost* overlays = nullptr;
    UnifiedVpnService* vpn = nullptr;
    std::optional<ServerPickerSheetArgs> sheetArgs;
    int signIns = 0;
};

TEST_F(HomeMainRoad, SignedInFirstConnectThroughThePickerThenDisconnectByTheEye)
{
    // The account signs in on the stand-in service before the engine's namespace is entered:
    // the service listens on the host's loopback.
    addAccount(7, QStringLiteral("owner@example.com"));
    const AccountAuthResult signedIn = runTask(service().loginDashboard(
        QStringLiteral("owner@example.com"), QStringLiteral("correct horse")));
    ASSERT_TRUE(signedIn.success);
    ASSERT_TRUE(service().isAuthenticated());
    EXPECT_EQ(standIn.requestsTo("POST", QStringLiteral("/api/v1/auth/login")).size(), 1);

    OpenVpnTestBed::EnterClient inClient(*bed);
    ASSERT_TRUE(inClient.entered());
    QTemporaryDir profileDir;
    VpnSessionLeaseHooks lease;
    lease.endActive = [](QString, bool) { return readyTask(); };
    const auto engine = makeBedVpnService(profileDir.path());
    UnifiedVpnService vpnService(nullptr, world.locks, world.bus,
                                 bedServiceSetup(*bed, *engine, world.vpnStore, lease));
    vpn = &vpnService;
    const ServiceDisposal disposal(vpnService, *engine);
    world.serverList.commit({.servers = QList<VpnServer>{bedVpnServer(QStringLiteral("1")),
                                                         bedVpnServer(QStringLiteral("3"))}});

    overlays = new OverlayHost(&window);
    overlays->makeCurrent();
    auto* snacks = new SnackHost(&window);
    snacks->makeCurrent();
    MainScreen* screen = nullptr;
    // The screen goes before the service and the engine, however the test ends.
    struct EndScreen {
        RootNavigator* navigator;
        ~EndScreen()
        {
            navigator->setHome(namedPageRoute(QStringLiteral("home"), [] { return new QWidget; }));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            drainEvents();
        }
    } endScreen{navigator};
    navigator->setHome(namedPageRoute(QStringLiteral("home"), [&] {
        screen = new MainScreen(dependencies());
        return screen;
    }));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitFor([&] { return vpn->isInitialized(); }, kHangLimit));
    EXPECT_TRUE(screen->isVisible());
    MainScreenUIBuilder& ui = *screen->uiBuilder();
    VelmoConnectButton& eye = ui.connectButton();
    ASSERT_TRUE(waitFor([&] { return eye.config().enabled; }));

    // A first connect starts from the picker.
    QTest::mouseClick(&eye, Qt::LeftButton, {}, eye.rect().center());
    ASSERT_TRUE(waitFor([&] { return sheetArgs.has_value(); }));
    ASSERT_EQ(sheetArgs->servers.size(), 2);
    ASSERT_TRUE(overlays->isOpen(QString::fromLatin1(ServerSelectionPresenter::route)));
    // What a row's tap does: the pick goes to the home screen and the sheet closes.
    sheetArgs->onServerSelected(bedVpnServer(QStringLiteral("1")));
    overlays->closeTop();

    ASSERT_TRUE(
        waitFor([&] { return vpn->connectionState() == VpnConnectionState::connected; }, 90s));
    ASSERT_TRUE(runTask(engine->isConnected()));
    ASSERT_TRUE(waitFor([&] {
        return ui.statusOverlay().config().title == localization->l10n().secureConnection();
    }));
    const auto phase = [&] {
        return eyePhaseLook(
                   eyePhaseFor(eye.config().connecting, eye.config().error, eye.config().idle))
            .label;
    };
    // The connect presentation ends once the home state sees the settled tunnel.
    ASSERT_TRUE(waitFor([&] { return phase() == QStringLiteral("CONNECTED"); }, kHangLimit));
    EXPECT_NE(dynamic_cast<VpnConnectedStatusOverlay*>(
                  window.findChild<QWidget*>(QStringLiteral("statusBlock"))),
              nullptr);
    // The timer runs: it leaves zero once a second of the tunnel has passed.
    ASSERT_TRUE(waitFor([&] { return ui.statusOverlay().timerText() != "00:00:00"; }, kHangLimit));
    HomeLocationCard& last = ui.bottomPanel().lastCard();
    EXPECT_EQ(last.value(), QStringLiteral("Testland"));
    EXPECT_FALSE(last.tappable());

    // The eye disconnects a running tunnel.
    ASSERT_TRUE(waitFor([&] { return eye.config().enabled; }));
    QTest::mouseClick(&eye, Qt::LeftButton, {}, eye.rect().center());
    ASSERT_TRUE(
        waitFor([&] { return vpn->connectionState() == VpnConnectionState::disconnected; }, 30s));
    EXPECT_FALSE(runTask(engine->isConnected()));
    ASSERT_TRUE(waitFor([&] { return phase() == QStringLiteral("CONNECT"); }));
    // The server just used stays the last location.
    HomeLocationCard& lastAfter = ui.bottomPanel().lastCard();
    EXPECT_EQ(lastAfter.value(), QStringLiteral("Testland"));
    EXPECT_TRUE(lastAfter.tappable());
    EXPECT_EQ(signIns, 0);
}

} // namespace
} // namespace velmo::test
