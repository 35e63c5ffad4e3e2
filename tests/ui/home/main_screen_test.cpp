#include "ui/home/main_screen.h"

#include "home_screen_stage.h"

#include "core/events/app_event_bus.h"
#include "core/events/app_events.h"
#include "core/models/vpn_server_mapper.h"
#include "core/services/vpn/session_lease_connect_exception.h"
#include "core/services/vpn/switching/switch_event_publisher.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "l10n/app_localizations.h"
#include "l10n/localized_format.h"
#include "platform/json_file_preferences_store.h"
#include "support/event_loop_waits.h"
#include "support/fake_platform_vpn_service.h"
#include "support/quiet_vpn_setup.h"
#include "support/run_task.h"
#include "ui/home/main_screen_ui_components.h"
#include "ui/home/server_selection_bottom_sheet.h"
#include "ui/home/velmo_eye_connect.h"
#include "ui/home/vpn_status_overlay.h"
#include "ui/navigation/overlay_host.h"
#include "ui/navigation/snack_host.h"
#include "ui/premium/mockup_premium_components.h"
#include "ui/premium/premium_server_picker.h"
#include "ui/ui_motion.h"

#include "core/providers/localization_host.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

VpnServer server(const QString& id, const QString& country, const QString& code)
{
    VpnServer s;
    s.id = id;
    s.name = id;
    s.country = country;
    s.countryCode = code;
    s.ipAddress = QStringLiteral("10.0.0.1");
    s.isActive = true;
    return s;
}

// One wait of the connect, held at its n-th call until the test opens it.
struct Hold {
    int at = 0;
    int calls = 0;
    bool waiting = false;
    // The held call went on past the gate and its own wait.
    bool passed = false;
    Completer<void> gate;
};

// True when this call is the held one, once the test opened the gate.
QCoro::Task<bool> arrive(Hold* hold)
{
    if (++hold->calls != hold->at)
        co_return false;
    hold->waiting = true;
    co_await hold->gate.wait();
    co_return true;
}

QCoro::Task<void> holding(Hold* hold, std::function<QCoro::Task<void>()> wait)
{
    const bool held = co_await arrive(hold);
    co_await wait();
    hold->passed = hold->passed || held;
}

// The engine's answer to the click's check, given once the test opens the held call.
QCoro::Task<bool> engineAnswer(Hold* hold, bool up)
{
    const bool held = co_await arrive(hold);
    hold->passed = hold->passed || held;
    co_return up;
}

// The switch's step before it takes the lock, ending in the given failure once let through.
QCoro::Task<void> beforeTheSwitch(Hold* hold, std::exception_ptr failure)
{
    const bool held = co_await arrive(hold);
    hold->passed = hold->passed || held;
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> rethrowing(VpnServer, std::exception_ptr error)
{
    std::rethrow_exception(error);
    co_return;
}

// The facade's hand-over: a real connect of the service, or the given failure.
QCoro::Task<ConnectResult> handOver(Hold* hold, UnifiedVpnService* vpn, VpnServer target,
                                    std::optional<ConnectResult> failure, QStringList* handedOver)
{
    const bool held = co_await arrive(hold);
    *handedOver << target.id;
    if (!failure)
        co_await vpn->connectVpn(AuthData::velmoGuest(), VpnServerMapper::toServer(target));
    hold->passed = hold->passed || held;
    co_return failure.value_or(ConnectResult::succeeded());
}

// The process's connect checks, but sign-in is refused: each preflight and the connect
// message it found are noted.
struct RefusedSignIn : ProcessConnectGate {
    RefusedSignIn(int& preflightCount, QStringList& messagesFound, MainScreenStateProvider& home)
        : ProcessConnectGate(nullptr), preflights(preflightCount), messages(messagesFound),
          provider(home)
    {
    }
    QCoro::Task<bool> ensureAuthenticated(ActionIntent) override
    {
        ++preflights;
        messages << provider.loadingMessage();
        return readyTask(false);
    }
    int& preflights;
    QStringList& messages;
    MainScreenStateProvider& provider;
};

// As RefusedSignIn, counting the connects that reached the update check.
struct CountedRefusedSignIn final : RefusedSignIn {
    CountedRefusedSignIn(int& connectCount, int& preflightCount, QStringList& messagesFound,
                         MainScreenStateProvider& home)
        : RefusedSignIn(preflightCount, messagesFound, home), connects(connectCount)
    {
    }
    bool updateBlocksVpn() override
    {
        ++connects;
        return false;
    }
    int& connects;
};

// The process's connect checks with sign-in, the update, the config and the ad let through.
struct PassingGate final : ProcessConnectGate {
    PassingGate() : ProcessConnectGate(nullptr) {}
    bool updateBlocksVpn() override { return false; }
    QCoro::Task<bool> ensureAuthenticated(ActionIntent) override { return readyTask(true); }
    std::optional<VpnAuthFailure> lastAuthFailure() override { return std::nullopt; }
    QCoro::Task<bool> canFetchServerConfig() override { return readyTask(true); }
    QCoro::Task<void> clearAuthIntent() override { return readyTask(); }
    QCoro::Task<void> showPreConnectAd() override { return readyTask(); }
};

// The facade's hand-over held by the test: see handOver.
struct HeldHandOver final : HomeVpnConnectPort {
    HeldHandOver(UnifiedVpnService& service, Hold& held, std::optional<ConnectResult>& next,
                 QStringList& noted)
        : vpn(service), hold(held), failure(next), handedOver(noted)
    {
    }
    bool isConnecting() const override { return vpn.isConnecting(); }
    VpnConnectionState connectionState() const override { return vpn.connectionState(); }
    QCoro::Task<ConnectResult> connectStandard(VpnServer target) override
    {
        return handOver(&hold, &vpn, std::move(target), failure, &handedOver);
    }
    UnifiedVpnService& vpn;
    Hold& hold;
    std::optional<ConnectResult>& failure;
    QStringList& handedOver;
};

// The screen's own frames, held by the test; every other surface is only noted.
struct NotedSurfaces final : HomeConnectSurfaces {
    NotedSurfaces(std::shared_ptr<HomeConnectSurfaces> real, Hold& held, QStringList& list)
        : screen(std::move(real)), frame(held), noted(list)
    {
    }
    bool isMounted() const override { return screen->isMounted(); }
    const AppLocalizations& l10n() const override { return screen->l10n(); }
    QCoro::Task<void> endOfFrame() override
    {
        return holding(&frame, [screen = screen] { return screen->endOfFrame(); });
    }
    void showErrorDialog(const QString&) override { noted << QStringLiteral("dialog"); }
    void openServerPicker() override { noted << QStringLiteral("picker"); }
    QCoro::Task<void> showAuthFailure(VpnAuthFailure, Reconnect) override
    {
        noted << QStringLiteral("auth failure");
        return readyTask();
    }
    void showSessionLimitReached(VelmoSessionActionResult) override
    {
        noted << QStringLiteral("session limit");
    }
    void showFloatingSnack(const QString&, std::chrono::milliseconds) override
    {
        noted << QStringLiteral("snack");
    }
    std::shared_ptr<HomeConnectSurfaces> screen;
    Hold& frame;
    QStringList& noted;
};

struct RecordingNavigator final : HomeNavigatorPort {
    bool pushNamed(const QString& route, const QVariantMap&, std::function<void()>) override
    {
        routes << route;
        return true;
    }
    QStringList routes;
};

// The whole home screen in a 420 by 842 window over the real home state, the real VPN service
// over a fake engine and a catalog double; the screen's ways out are recorded.
class MainScreenTest : public ::testing::TestWithParam<const char*> {
public:
    MainScreenTest()
        : localization(QString::fromLatin1(GetParam())),
          preferences(JsonFilePreferencesStore::open(folder.filePath(QStringLiteral("p.json"))))
    {
        UiMotion::setAnimationsEnabled(false);
        PreferencesStore::setShared(preferences);
        UnifiedVpnService::Setup setup = homeVpnSetup(platform, world.vpnStore, lease);
        vpn = std::make_unique<UnifiedVpnService>(nullptr, world.locks, world.bus, setup);
        world.serverList.commit({.servers = QList<VpnServer>{germany, france}});

        window.setLayoutDirection(localization.l10n().layoutDirection());
        window.resize(420, 842);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // Germany was used before: the Last card names it in every stage.
        preferences->setString(QStringLiteral("last_selected_server_id"), QStringLiteral("de-1"));
        screen = new MainScreen(dependencies());
        layout->addWidget(screen);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(waitUntil([this] { return home.setupDone; }));
    }

    ~MainScreenTest() override
    {
        delete screen;
        drainEvents();
        spinFor(20ms);
        // A picker that went with its screen listens to the service until its deferred delete.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        runTask(vpn->dispose());
        vpn.reset();
        PreferencesStore::setShared(nullptr);
        UiMotion::setAnimationsEnabled(true);
    }

    MainScreenDependencies dependencies()
    {
        MainScreenDependencies d = home.dependencies(*vpn, localization);
        d.hasAccountBearer = [this] { return bearer; };
        d.ensureOwnerTunnel = [this] {
            ++ownerTunnels;
            return readyTask();
        };
        d.replaceWithSignIn = [this] { ++signIns; };
        d.navigator = navigator;
        d.adjustConnect = [this](MainScreenConnectService::Dependencies& deps) {
            deps.sleep = briefly;
            deps.gate =
                std::make_shared<RefusedSignIn>(preflights, connectMessages, world.provider);
        };
        return d;
    }

    const AppLocalizations& l10n() const { return localization.l10n(); }

    // A real connect of the service over the fake engine, which reports the stages.
    void connectThroughTheEngine(const std::optional<VpnServer>& target = std::nullopt)
    {
        platform.onStart = [this] {
            platform.connected = true;
            platform.currentState = QStringLiteral("connected");
            platform.emitStage(QStringLiteral("connecting"));
            platform.emitStage(QStringLiteral("connected"));
        };
        runTask(vpn->connectVpn(AuthData::velmoGuest(),
                                VpnServerMapper::toServer(target.value_or(germany))));
        ASSERT_EQ(vpn->connectionState(), VpnConnectionState::connected);
    }
    void disconnectThroughTheEngine()
    {
        platform.connected = false;
        platform.currentState = QStringLiteral("disconnected");
        runTask(vpn->disconnectVpn(false, QStringLiteral("user")));
        ASSERT_EQ(vpn->connectionState(), VpnConnectionState::disconnected);
    }
    // A new home screen made with the given dependencies in place of the one shown.
    void reopen(const MainScreenDependencies& d)
    {
        delete screen;
        home.setupDone = false;
        screen = new MainScreen(d);
        window.layout()->addWidget(screen);
        ASSERT_TRUE(waitUntil([this] { return home.setupDone; }));
    }
    // Lets the held call go on once it waits, closing the screen first when asked.
    void release(Hold& hold, bool closeScreen)
    {
        ASSERT_TRUE(waitUntil([&] { return hold.waiting; }));
        if (closeScreen) {
            delete screen;
            screen = nullptr;
        }
        hold.gate.complete();
        ASSERT_TRUE(waitUntil([&] { return hold.passed; }));
    }
    MainScreenUIBuilder& ui() { return *screen->uiBuilder(); }
    // Every stage change reaches the screen through the home state after the frame.
    void settle()
    {
        home.frame();
        drainEvents();
    }

    const VpnServer germany = server(QStringLiteral("de-1"), QStringLiteral("Germany"), "DE");
    const VpnServer france = server(QStringLiteral("fr-1"), QStringLiteral("France"), "FR");
    LocalizationHost localization;
    HomeScreenStage home;
    HomeWorld& world = home.world;
    FakePlatformVpnService platform;
    VpnSessionLeaseHooks lease;
    std::unique_ptr<UnifiedVpnService> vpn;
    AppLifecycle& lifecycle = home.lifecycle;
    QTemporaryDir folder;
    std::shared_ptr<PreferencesStore> preferences;
    std::shared_ptr<RecordingNavigator> navigator = std::make_shared<RecordingNavigator>();
    bool bearer = false;
    int ownerTunnels = 0;
    int signIns = 0;
    int preflights = 0;
    // The connect presentation's text as each preflight asked for the sign-in.
    QStringList connectMessages;
    QWidget window;
    MainScreen* screen = nullptr;
};

TEST_P(MainScreenTest, EachStageShowsItsEyeStatusPillJokeAndLastCard)
{
    using Text = std::function<QString(const AppLocalizations&)>;
    using Line = std::function<std::optional<QString>(const AppLocalizations&)>;
    struct Case {
        const char* name;
        // Brings the service and the home state to the row's stage.
        std::function<void(MainScreenTest&)> reach;
        const char* eye;
        bool eyeEnabled;
        Text title;
        Line subtitle;
        bool connectedBlock;
        bool pill;
        bool joke;
        bool lastTappable;
    };
    const auto stage = [](const char* name, VpnConnectionState state) {
        return
            [name, state](MainScreenTest& t) { t.world.stage(QString::fromLatin1(name), state); };
    };
    const Line none = [](const AppLocalizations&) { return std::optional<QString>(); };
    // The rows the home state alone decides come first, while the service has never
    // connected; then a real connect and disconnect through the fake engine.
    const QList<Case> cases = {
        {"disconnected, never connected", stage("disconnected", VpnConnectionState::disconnected),
         "CONNECT", true, [](auto& t) { return t.chooseAServer(); }, none, false, false, true,
         true},
        {"denied", stage("denied", VpnConnectionState::error), "FAILED", true,
         [](auto& t) { return t.chooseAServer(); }, none, false, false, true, true},
        {"error", stage("error", VpnConnectionState::error), "FAILED", true,
         [](auto& t) { return t.connectionFailed(); },
         [](auto& t) { return std::optional(t.tryAgainOrChooseServer()); }, false, false, true,
         true},
        {"no connection", stage("no_connection", VpnConnectionState::disconnected), "CONNECT", true,
         [](auto& t) { return t.noConnection(); },
         [](auto& t) { return std::optional(t.checkNetworkAndRetry()); }, false, false, true, true},
        {"paused", stage("paused", VpnConnectionState::paused), "CONNECT", true,
         [](auto& t) { return t.paused(); }, none, false, false, true, true},
        {"connecting", stage("connecting", VpnConnectionState::connecting), "CONNECTING", false,
         [](auto& t) { return t.connecting(); },
         [](auto& t) { return std::optional(t.reconnectingTo(QStringLiteral("Germany"))); }, false,
         true, false, true},
        {"disconnecting", stage("disconnecting", VpnConnectionState::disconnecting), "CONNECT",
         false, [](auto& t) { return t.disconnecting(); },
         [](auto& t) { return std::optional(t.trafficReturnsAfterDisconnect()); }, false, true,
         false, true},
        {"connect requested, no stage yet",
         [](MainScreenTest& t) {
             t.world.stage(QStringLiteral("disconnected"), VpnConnectionState::disconnected);
             t.world.provider.beginConnectUiIntent(QString());
         },
         "CONNECTING", false, [](auto& t) { return t.connecting(); },
         [](auto& t) { return std::optional(t.preparingSecureTunnel()); }, false, true, false,
         true},
        {"connected", [](MainScreenTest& t) { t.connectThroughTheEngine(); }, "CONNECTED", true,
         [](auto& t) { return t.secureConnection(); }, none, true, false, true, false},
        {"disconnected, connected before",
         [](MainScreenTest& t) { t.disconnectThroughTheEngine(); }, "CONNECT", true,
         [](auto& t) { return t.tapToConnect(); }, none, false, false, true, true},
    };
    world.serverList.commit({.selected = germany});
    home.catalog->current = germany;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.provider.endConnectUiIntent();
        c.reach(*this);
        settle();

        VelmoConnectButton& eye = ui().connectButton();
        const VelmoEyePhaseLook& look = eyePhaseLook(
            eyePhaseFor(eye.config().connecting, eye.config().error, eye.config().idle));
        EXPECT_EQ(look.label, QString::fromLatin1(c.eye));
        const QString colour = c.eye == std::string("CONNECTED") ? QStringLiteral("#22c55e")
                               : c.eye == std::string("FAILED")  ? QStringLiteral("#e53935")
                                                                 : QStringLiteral("#e19213");
        EXPECT_EQ(look.colour.name(), colour);
        EXPECT_EQ(eye.config().enabled, c.eyeEnabled);
        VpnStatusOverlay& status = ui().statusOverlay();
        EXPECT_EQ(status.config().title, c.title(l10n()));
        EXPECT_EQ(status.config().subtitle, c.subtitle(l10n()));
        // The connected block feeds the live timer.
        EXPECT_EQ(dynamic_cast<VpnConnectedStatusOverlay*>(
                      ui().findChild<QWidget*>(QStringLiteral("statusBlock"))) != nullptr,
                  c.connectedBlock);
        if (!c.connectedBlock) {
            EXPECT_EQ(status.timerText(),
                      LocalizedFormat::duration(l10n(), std::chrono::milliseconds(0)));
        }
        EXPECT_EQ(ui().cancelPill() != nullptr && !ui().cancelPill()->isHidden(), c.pill);
        EXPECT_EQ(ui().jokeBubble().jokeVisible(), c.joke);
        HomeLocationCard& last = ui().bottomPanel().lastCard();
        EXPECT_EQ(last.value(), QStringLiteral("Germany"));
        EXPECT_EQ(last.tappable(), c.lastTappable);
    }

    // A switch on a running tunnel: the subtitle says so and the joke steps aside.
    connectThroughTheEngine();
    world.provider.startSwitchingMask(QStringLiteral("fr-1"), QStringLiteral("fr-1"));
    settle();
    EXPECT_EQ(ui().statusOverlay().config().subtitle, l10n().switchingServers());
    EXPECT_FALSE(ui().jokeBubble().jokeVisible());
    world.provider.clearSwitchingMask();
    disconnectThroughTheEngine();
}

// A successful connect is the last location from then on, also once the tunnel is down and
// on a home opened afresh.
TEST_P(MainScreenTest, TheLastCardNamesTheServerOfTheLastSuccessfulConnect)
{
    preferences->remove(QStringLiteral("last_selected_server_id"));
    ASSERT_NO_FATAL_FAILURE(reopen(dependencies()));
    settle();
    EXPECT_EQ(ui().bottomPanel().lastCard().value(), QStringLiteral("—"));
    EXPECT_FALSE(ui().bottomPanel().lastCard().tappable());

    world.serverList.commit({.selected = france});
    home.catalog->current = france;
    connectThroughTheEngine(france);
    ASSERT_TRUE(waitUntil([this] {
        settle();
        return preferences->getString(QStringLiteral("last_selected_server_id")) == "fr-1";
    }));
    disconnectThroughTheEngine();
    // The selection moves on; the card keeps the server that was used.
    world.serverList.commit({.selected = germany});
    home.catalog->current = germany;
    settle();
    HomeLocationCard* last = &ui().bottomPanel().lastCard();
    EXPECT_EQ(last->value(), QStringLiteral("France"));
    ASSERT_TRUE(last->tappable());
    EXPECT_EQ(preferences->getStringList(QStringLiteral("recent_servers"))
                  .value_or(QStringList())
                  .value(0),
              "fr-1");

    ASSERT_NO_FATAL_FAILURE(reopen(dependencies()));
    settle();
    EXPECT_EQ(ui().bottomPanel().lastCard().value(), QStringLiteral("France"));
}

// Once the home's own service has connected, the eye connects to the selection at once: the
// picker is for a first connect only.
TEST_P(MainScreenTest, TheEyeConnectsStraightAwayOnceTheServiceHasConnectedBefore)
{
    world.serverList.commit({.selected = germany});
    home.catalog->current = germany;
    connectThroughTheEngine();
    disconnectThroughTheEngine();
    settle();
    ASSERT_TRUE(vpn->hasEverConnectedVpn());
    VelmoConnectButton& eye = ui().connectButton();
    ASSERT_TRUE(eye.config().enabled);

    QTest::mouseClick(&eye, Qt::LeftButton, {}, eye.rect().center());
    EXPECT_TRUE(waitUntil([this] { return preflights == 1; }));
    EXPECT_EQ(connectMessages, QStringList{l10n().connecting()});
    // The refused sign-in ends the attempt before the screen goes.
    EXPECT_TRUE(waitUntil([this] {
        settle();
        return !world.provider.connectUiIntent();
    }));
}

TEST_P(MainScreenTest, OnlyThePartsWhoseKeyChangedAreBroughtUpToDate)
{
    // The start's own work (the location lookup among it) is over first.
    int seen = -1;
    ASSERT_TRUE(waitUntil([&] {
        settle();
        spinFor(20ms);
        const bool still = screen->homeBuilds() == seen;
        seen = screen->homeBuilds();
        return still;
    }));
    const int homeBefore = screen->homeBuilds();
    const int panelBefore = screen->panelBuilds();
    const HomeLocationCard* last = &ui().bottomPanel().lastCard();
    const VpnStatusOverlay* status = &ui().statusOverlay();

    // A notification that changes neither key.
    world.provider.notifyListeners();
    settle();
    EXPECT_EQ(screen->homeBuilds(), homeBefore);
    EXPECT_EQ(screen->panelBuilds(), panelBefore);
    EXPECT_EQ(&ui().bottomPanel().lastCard(), last);
    EXPECT_EQ(&ui().statusOverlay(), status);

    // The location text is the home's alone; the side panel stays.
    world.provider.updateLocationData({.location = QStringLiteral("Paris")});
    settle();
    EXPECT_EQ(screen->homeBuilds(), homeBefore + 1);
    EXPECT_EQ(screen->panelBuilds(), panelBefore);

    // A new selection changes both keys.
    world.serverList.commit({.selected = france});
    settle();
    EXPECT_EQ(screen->homeBuilds(), homeBefore + 2);
    EXPECT_EQ(screen->panelBuilds(), panelBefore + 1);
}

TEST_P(MainScreenTest, ErrorDialogTitlesAndTheMissingServerCode)
{
    const auto missing = MainScreen::errorDialogText(l10n().pleaseSelectServerFirst(), l10n());
    EXPECT_EQ(missing.title, l10n().error());
    EXPECT_EQ(missing.message, l10n().pleaseSelectServerFirst() + QStringLiteral(" [#002]"));

    const QString other = QStringLiteral("The tunnel could not start");
    const auto failed = MainScreen::errorDialogText(other, l10n());
    EXPECT_EQ(failed.title, l10n().notificationVpnConnectionFailedTitle());
    EXPECT_EQ(failed.message, other);
}

TEST_P(MainScreenTest, NotAuthenticatedLeadsToSignInOrKeepsTheHomeWithABearer)
{
    screen->handleError(QStringLiteral("Initial setup"), QStringLiteral("Server list failed"));
    drainEvents();
    EXPECT_EQ(signIns, 0);

    screen->handleError(QStringLiteral("Initial setup"),
                        QStringLiteral("Exception: Not authenticated (401)"));
    ASSERT_TRUE(waitUntil([this] { return signIns == 1; }));
    screen->handleError(QStringLiteral("Connect"), QStringLiteral("anything"), true);
    ASSERT_TRUE(waitUntil([this] { return signIns == 2; }));
    EXPECT_EQ(ownerTunnels, 0);

    bearer = true;
    screen->handleError(QStringLiteral("Initial setup"), QStringLiteral("Not authenticated"));
    ASSERT_TRUE(waitUntil([this] { return ownerTunnels == 1; }));
    drainEvents();
    EXPECT_EQ(signIns, 2);
}

TEST_P(MainScreenTest, APickUnderThePickerLockDoesNothing)
{
    world.provider.beginConnectUiIntent(QStringLiteral("Connecting..."));
    ASSERT_TRUE(screen->serverListDisabled());
    home.catalog->calls.clear();
    screen->selectFromSidePanel(france);
    runTask(screen->handleServerSelection(france));
    drainEvents();
    EXPECT_TRUE(home.catalog->calls.isEmpty()) << home.catalog->calls.join(',').toStdString();
    EXPECT_EQ(preflights, 0);

    // Without the lock the same pick while disconnected applies it and runs the preflight.
    world.provider.endConnectUiIntent();
    ASSERT_FALSE(screen->serverListDisabled());
    screen->selectFromSidePanel(france);
    ASSERT_TRUE(waitUntil([this] { return preflights == 1; }));
    EXPECT_TRUE(home.catalog->calls.contains(QStringLiteral("select:fr-1")));
    // The refused sign-in ends the attempt and its presentation.
    EXPECT_TRUE(waitUntil([this] {
        settle();
        return !world.provider.connectUiIntent() && !screen->serverListDisabled();
    }));
}

// The language may change while the home sits under another page: the connect path then
// speaks the new one (and never reads the table that was replaced).
TEST_P(MainScreenTest, TheConnectPathFollowsALanguageChange)
{
    const QString other = QString::fromLatin1(GetParam()) == QLatin1String("ar")
                              ? QStringLiteral("de")
                              : QStringLiteral("ar");
    localization.setLanguage(other);
    screen->selectFromSidePanel(france);
    ASSERT_TRUE(waitUntil([this] { return preflights == 1; }));
    EXPECT_EQ(connectMessages, QStringList{l10n().connecting()});
    EXPECT_TRUE(waitUntil([this] {
        settle();
        return !world.provider.connectUiIntent();
    }));
}

TEST_P(MainScreenTest, EndsWithItsSubscriptionsAndHearsNothingAfterwards)
{
    world.bus.publish(NavigationRequestEvent(QStringLiteral("settings"),
                                             {{QStringLiteral("source"), QStringLiteral("test")}}));
    ASSERT_TRUE(waitUntil([this] { return navigator->routes.size() == 1; }));

    delete screen;
    screen = nullptr;
    // The bus, the home state, the VPN service and the lifecycle live on; none reaches the
    // screen now.
    world.bus.publish(NavigationRequestEvent(QStringLiteral("logs"), {}));
    world.serverList.commit({.selected = france});
    world.stage(QStringLiteral("connecting"), VpnConnectionState::connecting);
    world.provider.notifyListeners();
    lifecycle.setResumed(false);
    lifecycle.raiseResumed();
    lifecycle.setResumed(true);
    vpn->notifyListeners();
    settle();
    EXPECT_EQ(navigator->routes, QStringList{QStringLiteral("settings")});
}

// The eye's connect goes on when the home screen is closed while it waits, and what it does
// afterwards reaches nothing of the screen: no dialog, sheet, snack or picker.
TEST_P(MainScreenTest, AConnectOutlivesItsScreenAndShowsNothingAfterIt)
{
    Hold frame, sleep, facade;
    std::optional<ConnectResult> failure;
    QStringList handedOver;
    QStringList surfaces;
    MainScreenDependencies d = dependencies();
    d.adjustConnect = [&, base = d.adjustConnect](MainScreenConnectService::Dependencies& deps) {
        base(deps);
        deps.gate = std::make_shared<PassingGate>();
        deps.surfaces = std::make_shared<NotedSurfaces>(deps.surfaces, frame, surfaces);
        deps.sleep = [&sleep](std::chrono::milliseconds duration) {
            return holding(&sleep, [duration] { return briefly(duration); });
        };
        deps.vpn = std::make_shared<HeldHandOver>(*vpn, facade, failure, handedOver);
        // However slow the machine, a failed attempt waits for the rest of the presentation.
        deps.timings.minimumConnectPresentation = std::chrono::hours(1);
    };
    // The eye connects at once only for a service that has connected before.
    world.serverList.commit({.selected = germany});
    connectThroughTheEngine();
    disconnectThroughTheEngine();

    const auto leaseFailure = [](const char* code) {
        return ConnectResult::failed(std::make_exception_ptr(SessionLeaseConnectException(
            VelmoSessionActionResult::failure(QString::fromLatin1(code), 409))));
    };
    struct Case {
        const char* name;
        Hold* hold;
        int at;
        std::optional<ConnectResult> failure;
        // How often the connect reached the VPN service, and whether it connected.
        int handedOver;
        bool connected;
    };
    const Case cases[] = {
        // The checks before the hand-over stop once the screen is gone.
        {"the presentation's frame", &frame, 1, std::nullopt, 0, false},
        {"the connect itself", &facade, 1, std::nullopt, 1, true},
        {"the presentation's minimum", &sleep, 1, leaseFailure("network_error"), 1, false},
        {"the session-limit sheet's frame", &frame, 2, leaseFailure("session_limit_reached"), 1,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(reopen(d));
        home.catalog->current = germany;
        world.provider.endConnectUiIntent();
        settle();
        for (Hold* hold : {&frame, &sleep, &facade}) {
            *hold = Hold();
            hold->at = hold == c.hold ? c.at : 0;
        }
        failure = c.failure;
        handedOver.clear();
        surfaces.clear();

        VelmoConnectButton& eye = ui().connectButton();
        ASSERT_TRUE(eye.config().enabled);
        QTest::mouseClick(&eye, Qt::LeftButton, {}, eye.rect().center());
        ASSERT_NO_FATAL_FAILURE(release(*c.hold, true));
        // An attempt that did not connect ends its presentation last.
        if (!c.connected) {
            EXPECT_TRUE(waitUntil([this] { return !world.provider.connectUiIntent(); }));
        }
        drainEvents();

        EXPECT_EQ(handedOver.size(), c.handedOver);
        EXPECT_EQ(vpn->connectionState() == VpnConnectionState::connected, c.connected);
        EXPECT_TRUE(surfaces.isEmpty()) << surfaces.join(',').toStdString();
        if (c.connected)
            disconnectThroughTheEngine();
    }
}

// The click asks the engine whether a tunnel is up before it decides. Closed during that
// check, the screen takes the click with it, as a connect stops before its hand-over: no
// disconnect, connect or picker comes after it. Shown, the click goes on as it would.
TEST_P(MainScreenTest, AClickWhoseScreenGoesDuringTheEngineCheckDoesNothing)
{
    Hold check;
    bool engineUp = false;
    int connects = 0;
    auto* overlays = new OverlayHost(&window);
    MainScreenDependencies d = dependencies();
    d.overlays = overlays;
    d.adjustBootstrap = [&, base = d.adjustBootstrap](MainScreenBootstrapInput& input) {
        base(input);
        input.engineConnected = [&check, &engineUp] { return engineAnswer(&check, engineUp); };
    };
    d.adjustConnect = [&, base = d.adjustConnect](MainScreenConnectService::Dependencies& deps) {
        base(deps);
        deps.gate = std::make_shared<CountedRefusedSignIn>(connects, preflights, connectMessages,
                                                           world.provider);
    };
    const auto stopped = [this] { return platform.calls.contains(QStringLiteral("stopVpn")); };
    struct Case {
        const char* name;
        // Brings the service to the row's stage.
        std::function<void(MainScreenTest&)> reach;
        bool closeScreen;
        // What the click did, and what shows it once it is over.
        const char* outcome;
    };
    const auto firstConnect = [](MainScreenTest&) {};
    const auto cameAndWent = [](MainScreenTest& t) {
        t.connectThroughTheEngine();
        t.disconnectThroughTheEngine();
    };
    const auto up = [](MainScreenTest& t) {
        t.connectThroughTheEngine();
        // The engine goes down when it is stopped.
        t.platform.connected = false;
        t.platform.currentState = QStringLiteral("disconnected");
    };
    // A first connect starts from the picker, so those rows come while the service has never
    // connected.
    const Case cases[] = {
        {"a first connect, screen gone", firstConnect, true, ""},
        {"a first connect, screen shown", firstConnect, false, "picker"},
        {"a connect, screen gone", cameAndWent, true, ""},
        {"a connect, screen shown", cameAndWent, false, "connect"},
        {"a disconnect, screen gone", up, true, ""},
        {"a disconnect, screen shown", up, false, "disconnect"},
    };
    world.serverList.commit({.selected = germany});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.reach(*this);
        ASSERT_NO_FATAL_FAILURE(reopen(d));
        home.catalog->current = germany;
        settle();
        check = Hold();
        check.at = 1;
        engineUp = vpn->connectionState() == VpnConnectionState::connected;
        connects = 0;
        platform.calls.clear();
        const int preflightsBefore = preflights;
        const VpnConnectionState before = vpn->connectionState();

        VelmoConnectButton& eye = ui().connectButton();
        ASSERT_TRUE(eye.config().enabled);
        QTest::mouseClick(&eye, Qt::LeftButton, {}, eye.rect().center());
        // What the click does after the check starts within the same turn.
        ASSERT_NO_FATAL_FAILURE(release(check, c.closeScreen));
        const QString outcome = QString::fromLatin1(c.outcome);
        if (outcome == QStringLiteral("disconnect")) {
            EXPECT_TRUE(waitUntil(
                [this] { return vpn->connectionState() == VpnConnectionState::disconnected; }));
        }
        if (outcome == QStringLiteral("connect")) {
            // The refused sign-in ends the attempt.
            EXPECT_TRUE(waitUntil([&] {
                settle();
                return preflights == preflightsBefore + 1 && !world.provider.connectUiIntent();
            }));
        }
        drainEvents();

        const QString route = QString::fromLatin1(ServerSelectionPresenter::route);
        EXPECT_EQ(overlays->isOpen(route), outcome == QStringLiteral("picker"));
        EXPECT_EQ(connects > 0, outcome == QStringLiteral("connect"));
        EXPECT_EQ(stopped(), outcome == QStringLiteral("disconnect"));
        if (c.closeScreen) {
            EXPECT_EQ(vpn->connectionState(), before);
        }
        if (vpn->connectionState() == VpnConnectionState::connected)
            disconnectThroughTheEngine();
    }
}

// A pick on a running tunnel hands the switch over; closed while the switch waits, the screen
// lets it run to its end. Its selection stands as it would with the screen shown, and what it
// would tell the user is not shown.
TEST_P(MainScreenTest, APickWhoseScreenGoesDuringTheSwitchEndsItAndShowsNothing)
{
    Hold pick;
    std::exception_ptr failure;
    auto* snacks = new SnackHost(&window, {.defaultDuration = std::chrono::hours(1)});
    snacks->makeCurrent();
    // The switch's events reach the home's own bus, which ends the switch's mark on the list;
    // each row's publisher is new, as a repeated event is dropped.
    std::unique_ptr<SwitchEventPublisher> publisher;
    MainScreenDependencies d = dependencies();
    d.adjustBootstrap = [&, base = d.adjustBootstrap](MainScreenBootstrapInput& input) {
        base(input);
        input.switchParts.publisher = publisher.get();
        input.switchParts.preSwitchInterstitial = [&pick, &failure] {
            return beforeTheSwitch(&pick, failure);
        };
        input.switchParts.later.recoverFailure = rethrowing;
        // The target's profile cannot be had: the switch ends before the tunnel is touched.
        input.switchParts.preflight.isCached = [](QString) { return readyTask(false); };
        input.switchParts.preflight.fetch = [](QString) { return readyTask(false); };
    };
    const auto refusedLease = std::make_exception_ptr(SessionLeaseConnectException(
        VelmoSessionActionResult::failure(QStringLiteral("boom"), 500)));
    struct Case {
        const char* name;
        std::exception_ptr failure;
        bool closeScreen;
        const char* selected;
        std::optional<QString> snack;
    };
    const Case cases[] = {
        {"a switch, screen shown", nullptr, false, "fr-1", std::nullopt},
        {"a switch, screen gone", nullptr, true, "fr-1", std::nullopt},
        {"a refused lease, screen shown", refusedLease, false, "de-1",
         l10n().sessionLeaseStartFailed()},
        {"a refused lease, screen gone", refusedLease, true, "de-1", std::nullopt},
    };
    connectThroughTheEngine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The switching service of the screen before goes with it, before its publisher.
        delete screen;
        screen = nullptr;
        publisher =
            std::make_unique<SwitchEventPublisher>(&world.bus, Clock::system(),
                                                   [](std::optional<qint64>, std::optional<QString>,
                                                      bool, QString) { return readyTask(); });
        ASSERT_NO_FATAL_FAILURE(reopen(d));
        world.serverList.commit({.selected = germany});
        home.catalog->current = germany;
        world.provider.completeServerSwitch();
        world.provider.clearSwitchingMask();
        settle();
        ASSERT_FALSE(screen->serverListDisabled());
        snacks->clearSnackBars();
        pick = Hold();
        pick.at = 1;
        failure = c.failure;

        screen->selectFromSidePanel(france);
        ASSERT_NO_FATAL_FAILURE(release(pick, c.closeScreen));
        EXPECT_TRUE(waitUntil(
            [this] { return !world.locks.isOperationActive(QStringLiteral("switch_server")); }));
        drainEvents();

        ASSERT_TRUE(world.serverList.selected().has_value());
        EXPECT_EQ(world.serverList.selected()->id, QString::fromLatin1(c.selected));
        EXPECT_EQ(snacks->currentMessage(), c.snack);
        EXPECT_EQ(vpn->connectionState(), VpnConnectionState::connected);
    }
    disconnectThroughTheEngine();
}

// The picker sheet lives on the root's overlays, over the home that opened it. When the home
// goes, with the sheet shown or sliding away after a close, the sheet goes with it; until it
// has gone, what reaches it (a change of the home state, typing, a pick, a repaint) reads
// nothing of the screen that is gone and picks nothing.
TEST_P(MainScreenTest, APickerWhoseScreenGoesGoesWithItAndPicksNothing)
{
    auto* overlays = new OverlayHost(&window);
    MainScreenDependencies d = dependencies();
    d.overlays = overlays;
    const QString route = QString::fromLatin1(ServerSelectionPresenter::route);
    struct Case {
        const char* name;
        bool closing;
    };
    const Case cases[] = {{"shown", false}, {"sliding away", true}};
    world.serverList.commit({.selected = germany});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(reopen(d));
        home.catalog->current = germany;
        settle();
        // Sliding away takes the sheet's real slide; shown, it lands at once.
        UiMotion::setAnimationsEnabled(c.closing);
        auto* row = ui().statusOverlay().locationSlot().findChild<SelectedLocationRow*>(
            QStringLiteral("selectedLocationRow"));
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        ASSERT_TRUE(waitUntil([&] { return overlays->isOpen(route); }));
        QPointer<ServerSelectionBottomSheet> sheet =
            overlays->topContent()->findChild<ServerSelectionBottomSheet*>();
        ASSERT_NE(sheet, nullptr);
        ASSERT_FALSE(sheet->sections().isEmpty());
        if (c.closing) {
            PickerCloseButton* close = nullptr;
            for (QWidget* child : sheet->header()->findChildren<QWidget*>())
                if (!close)
                    close = dynamic_cast<PickerCloseButton*>(child);
            ASSERT_NE(close, nullptr);
            QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
            ASSERT_FALSE(overlays->isOpen(route));
        }

        delete screen;
        screen = nullptr;
        EXPECT_FALSE(overlays->isOpen(route));
        // Within this turn the sheet is still there, shown or sliding.
        ASSERT_NE(sheet, nullptr);
        world.bus.publish(VpnStateChangedEvent(QStringLiteral("disconnected"),
                                               QStringLiteral("connected"), QVariantMap()));
        world.provider.notifyListeners();
        QTest::keyClicks(sheet->searchField()->editor(), QStringLiteral("fr"));
        QTest::mouseClick(sheet->sections().first()->header(), Qt::LeftButton);
        sheet->repaint();
        EXPECT_TRUE(waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return sheet.isNull();
        }));
        drainEvents();

        EXPECT_EQ(overlays->count(), 0);
        ASSERT_TRUE(world.serverList.selected().has_value());
        EXPECT_EQ(world.serverList.selected()->id, germany.id);
        EXPECT_FALSE(world.locks.isOperationActive(QStringLiteral("switch_server")));
        UiMotion::setAnimationsEnabled(false);
    }
}

// Opened over an empty fleet, the picker loads it and the home shows that servers are loading.
// A load that ends after its screen has gone ends that loading state all the same, and the
// new fleet reaches the store.
TEST_P(MainScreenTest, AFleetLoadOfThePickerOutlivesItsScreenAndEndsItsLoading)
{
    Hold load;
    auto* overlays = new OverlayHost(&window);
    MainScreenDependencies d = dependencies();
    d.overlays = overlays;
    world.serverList.commit({.servers = QList<VpnServer>{}});
    ASSERT_NO_FATAL_FAILURE(reopen(d));
    settle();
    home.catalog->fleetOnSuccess = {germany, france};
    home.catalog->duringLoad = [&load] { return holding(&load, [] { return readyTask(); }); };
    load.at = 1;

    auto* row = ui().statusOverlay().locationSlot().findChild<SelectedLocationRow*>(
        QStringLiteral("selectedLocationRow"));
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    ASSERT_TRUE(waitUntil([&] { return load.waiting; }));
    EXPECT_TRUE(world.loading.isLoadingServers());

    ASSERT_NO_FATAL_FAILURE(release(load, true));
    EXPECT_TRUE(waitUntil([&] { return !world.loading.isLoadingServers(); }));
    EXPECT_EQ(world.serverList.servers().size(), 2);
    EXPECT_FALSE(overlays->isOpen(QString::fromLatin1(ServerSelectionPresenter::route)));
}

INSTANTIATE_TEST_SUITE_P(Languages, MainScreenTest, ::testing::Values("en", "ar"),
                         [](const auto& row) { return std::string(row.param); });

} // namespace
} // namespace velmo::test
