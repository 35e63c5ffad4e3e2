/*
 * Runs MainScreenConnectService's connect against the real home state and a UnifiedVpnService
 * whose engine is FakePlatformVpnService. Connect profiles reach that service over HTTP through
 * VpnConnectConfigLoader. The fixture shortens the service's timings to milliseconds and lets the
 * test decide through deviceUp whether the tunnel adapter is up. The connect service reaches the
 * VPN through ServiceConnect, passes a gate whose every check succeeds, and reports error dialogs
 * into the fixture through Screen. The single test checks that a profile needing credentials fails
 * the connect, and that the adapter coming up afterwards starts no new connect.
 */
#include "core/network/http_client.h"
#include "core/services/home/home_catalog_double.h"
#include "core/services/home/home_vpn_setup.h"
#include "core/services/home/home_world.h"
#include "core/services/home/main_screen_connect_service.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "core/services/vpn/vpn_connect_config_loader.h"
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_lookup.h"
#include "platform/json_file_preferences_store.h"
#include "support/api_stand_in.h"
#include "support/capture.h"
#include "support/event_loop_waits.h"
#include "support/fake_platform_vpn_service.h"
#include "support/profile_service_stand_in.h"
#include "support/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/json.h"

#include <memory>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

// Id of the only server in the fleet; the profile service is told to answer for it, and the test
// counts GETs on its path.
const QString kServer = QStringLiteral("de-1");

VpnServer germany()
{
    VpnServer server;
    server.id = kServer;
    server.name = QStringLiteral("Frankfurt");
    server.country = QStringLiteral("Germany");
    server.isActive = true;
    return server;
}

// The home's connect over the real home state and the real VPN service: the profile comes
// from the stand-in service, the engine is a fake whose tunnel device the test brings up.
class HomeFailedConnectTest : public ::testing::Test {
protected:
    // The preference store lives in the temporary folder and is installed as the shared store for
    // the fixture's lifetime; the destructor clears it again.
    HomeFailedConnectTest()
        : preferences(JsonFilePreferencesStore::open(folder.filePath(QStringLiteral("p.json"))))
    {
        PreferencesStore::setShared(preferences);
        profiles.setPublicProfile(kServer);
        const auto client = HttpClient::create();
        VpnConnectConfigSources sources;
        // Fetches a profile over HTTP. Any status other than 200 yields no profile, and a 200 body
        // is parsed as JSON with the profile text under data.ovpn; nlohmann's at() throws if
        // either key is missing.
        sources.profileForConnect =
            [this, client](QString serverId) -> QCoro::Task<std::optional<QString>> {
            const HttpResponse answer =
                co_await client->get(standIn.url(ProfileServiceStandIn::path(serverId)));
            if (answer.statusCode != 200)
                co_return std::nullopt;
            const auto body = nlohmann::json::parse(answer.body.toStdString());
            co_return QString::fromStdString(body.at("data").at("ovpn").get<std::string>());
        };
        sources.tapAdapterService = [] { return nullptr; };
        auto loader = std::make_shared<VpnConnectConfigLoader>(std::move(sources));

        // The error follow-up and the connect polling are cut to milliseconds so the failing
        // attempt ends quickly.
        UnifiedVpnService::Setup setup = homeVpnSetup(home, platform, lease);
        setup.controllerSetup.timings.errorFollowUp = 1ms;
        setup.connectTimings.afterPrepare = 1ms;
        setup.connectTimings.waitPoll = 2ms;
        // Whether the tunnel device is up is the test's to say.
        setup.adapterProbe = [this] { return deviceUp; };
        VpnConnectProfileSource source;
        // Connect profiles come only through the loader; downloadFreshProfile always yields no
        // profile.
        source.loadForConnect = [loader](Server server, bool refresh) {
            return loader->loadForConnect(std::move(server), refresh);
        };
        source.downloadFreshProfile = [](QString) { return readyTask(std::optional<QString>()); };
        setup.profiles = source;
        // Initialized to completion before the server list, catalog and connect service are built
        // on top of it.
        vpn = std::make_unique<UnifiedVpnService>(nullptr, home.locks, home.bus, setup);
        runTask(vpn->initialize());

        // The fleet holds only germany(), which is also the selection, and the catalog double
        // reports it as current.
        home.serverList.commit({.servers = QList<VpnServer>{germany()}, .selected = germany()});
        auto catalog = std::make_unique<HomeCatalogDouble>(home.serverList);
        catalog->current = germany();
        coordinator = std::make_unique<MainScreenServerCoordinator>(
            MainScreenServerCoordinator::Callbacks{}, std::move(catalog), &home.serverList,
            MainScreenServerCoordinatorTimings{.retryDelay = 1ms});
        connect = MainScreenConnectService::create(dependencies());
        // Counts every provider notification seen while the connecting intent is set, to tell
        // whether an attempt was ever shown as connecting.
        home.provider.addListener([this] {
            if (home.provider.getIsConnectingIntent())
                ++connectingNotices;
        });
    }

    ~HomeFailedConnectTest() override
    {
        // Teardown order: the connect service goes before the VPN service it references, the VPN
        // is disposed before it is freed, and the shared preferences are cleared last.
        connect.reset();
        runTask(vpn->dispose());
        vpn.reset();
        PreferencesStore::setShared(nullptr);
    }

    // The facade's standard connect without a lease: the service's own connect.
    struct ServiceConnect final : HomeVpnConnectPort {
        explicit ServiceConnect(UnifiedVpnService& vpn) : service(vpn) {}
        bool isConnecting() const override { return service.isConnecting(); }
        VpnConnectionState connectionState() const override { return service.connectionState(); }
        // Copies only id, name and country into the service's Server, connects with guest auth
        // data, and catches any exception so it comes back as a failed result instead of leaving
        // the coroutine.
        QCoro::Task<ConnectResult> connectStandard(VpnServer server) override
        {
            Server target;
            target.id = server.id;
            target.name = server.name;
            target.country = server.country;
            std::exception_ptr failure;
            try {
                co_await service.connectVpn(AuthData::velmoGuest(), target);
            } catch (...) {
                failure = std::current_exception();
            }
            co_return failure ? ConnectResult::failed(failure) : ConnectResult::succeeded();
        }
        UnifiedVpnService& service;
    };

    // Every check passes and every step completes at once, so the connect goes straight to the
    // VPN.
    struct SignedIn final : HomeConnectGate {
        bool updateBlocksVpn() override { return false; }
        QCoro::Task<bool> ensureAuthenticated(ActionIntent) override { return readyTask(true); }
        std::optional<VpnAuthFailure> lastAuthFailure() override { return std::nullopt; }
        bool hasAccountBearer() override { return true; }
        QCoro::Task<void> ensureTunnelSession() override { return readyTask(); }
        QCoro::Task<bool> canFetchServerConfig() override { return readyTask(true); }
        QCoro::Task<bool> hasValidTunnelSessionForOps() override { return readyTask(true); }
        QCoro::Task<void> clearAuthIntent() override { return readyTask(); }
        QCoro::Task<void> showPreConnectAd() override { return readyTask(); }
    };

    // Only error dialogs are recorded; the other surfaces do nothing.
    struct Screen final : HomeConnectSurfaces {
        explicit Screen(HomeFailedConnectTest& test) : t(test) {}
        bool isMounted() const override { return true; }
        const AppLocalizations& l10n() const override { return *t.en; }
        QCoro::Task<void> endOfFrame() override { return readyTask(); }
        void showErrorDialog(const QString& message) override { t.dialogs << message; }
        void openServerPicker() override {}
        QCoro::Task<void> showAuthFailure(VpnAuthFailure, Reconnect) override
        {
            return readyTask();
        }
        void showSessionLimitReached(VelmoSessionActionResult) override {}
        void showFloatingSnack(const QString&, std::chrono::milliseconds) override {}
        HomeFailedConnectTest& t;
    };

    struct NoCatalogFeedback final : CatalogFailureFeedback {
        void demoteLocally(const QString&) override {}
        void reportFailure(QString, QString, std::optional<QString>) override {}
    };

    MainScreenConnectService::Dependencies dependencies()
    {
        return MainScreenConnectService::Dependencies{
            .serverCoordinator = *coordinator,
            .stateProvider = home.provider,
            .vpn = std::make_shared<ServiceConnect>(*vpn),
            .gate = std::make_shared<SignedIn>(),
            .surfaces = std::make_shared<Screen>(*this),
            .catalogFeedback = std::make_shared<NoCatalogFeedback>(),
            .locks = &home.locks,
            .sleep = [](std::chrono::milliseconds) { return readyTask(); },
        };
    }

    QTemporaryDir folder;
    std::shared_ptr<PreferencesStore> preferences;
    ApiStandIn standIn;
    ProfileServiceStandIn profiles{standIn};
    HomeWorld home;
    FakePlatformVpnService platform;
    VpnSessionLeaseHooks lease;
    // Read by setup.adapterProbe on every probe; it stays false until the test says the device is
    // up.
    bool deviceUp = false;
    std::unique_ptr<UnifiedVpnService> vpn;
    std::unique_ptr<MainScreenServerCoordinator> coordinator;
    std::unique_ptr<AppLocalizations> en = lookupAppLocalizations(u"en");
    std::shared_ptr<MainScreenConnectService> connect;
    QStringList dialogs;
    int connectingNotices = 0;
};

// A profile that needs a user name and password the session cannot give fails the connect;
// the tunnel device that stays up afterwards (made once and kept) starts nothing, so the
// home stays on the failure and never shows a connecting stage again.
TEST_F(HomeFailedConnectTest, AProfileWithoutCredentialsEndsTheConnectAndStaysEnded)
{
    LogCapture logs;
    TraceCapture traces;
    // runTask drives the whole connect coroutine to its end before the checks.
    runTask(connect->connectToVpn());

    // One profile fetch happens, and the engine is never started because the profile fails on
    // missing credentials first.
    EXPECT_EQ(standIn.hits("GET", ProfileServiceStandIn::path(kServer)), 1);
    EXPECT_TRUE(platform.started.isEmpty()) << "nothing was started for the engine";
    EXPECT_EQ(vpn->lastError().value_or(QString()),
              "VPN username and password are required for this profile.");
    // The store reaches disconnected asynchronously, so the test polls for it instead of checking
    // once.
    ASSERT_TRUE(waitUntil([&] { return home.vpnStore.snapshot().vpnState == "disconnected"; }));
    EXPECT_GT(connectingNotices, 0) << "the attempt was shown while it ran";
    EXPECT_FALSE(connect->connectInProgress());
    EXPECT_FALSE(home.provider.connectUiIntent());
    EXPECT_FALSE(home.provider.getIsConnectingIntent());

    // The device is up: the connect monitor that the attempt started reports it at its next
    // check (every 2 s).
    connectingNotices = 0;
    // Flipped only after the failure has settled, so anything that follows comes from the monitor
    // alone.
    deviceUp = true;
    // Waits up to 10s for the trace written when the adapter-ready callback runs.
    ASSERT_TRUE(waitUntil(
        [&] { return !traces.messages().filter("calling ready callback").isEmpty(); }, 10s));
    // One frame of the home scheduler runs so that pending presentation updates are applied before
    // the state is read.
    home.scheduler.beginFrame();
    home.scheduler.endFrame();
    // After the ready callback everything still reports disconnected and no connecting notice was
    // seen; the log line shows the service chose to stay disconnected.
    EXPECT_EQ(vpn->connectionState(), VpnConnectionState::disconnected);
    EXPECT_EQ(home.vpnStore.snapshot().connectionState, VpnConnectionState::disconnected);
    EXPECT_FALSE(home.provider.getIsConnectingIntent());
    EXPECT_FALSE(home.provider.getIsVpnPresentationTransition());
    EXPECT_EQ(home.provider.getStatusText(*en), en->disconnected());
    EXPECT_EQ(connectingNotices, 0);
    EXPECT_TRUE(logs.contains("TapAdapterReady: staying disconnected (no connect in flight)"));
}

} // namespace
} // namespace velmo::test
