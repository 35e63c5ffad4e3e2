/*
 * Drives the whole VPN status screen over real services: the unified VPN service on a fake
 * platform engine, the leak service, TAP adapter services whose command runner always fails, a
 * tunnel details service over a counted query, and real overlay and snack hosts. The constructor
 * builds the services, open() constructs the screen from them, and connect() brings the session to
 * connected through the fake engine. Tests then click, publish bus events, advance the fake clock
 * and release gates on the fake platform, polling with waitUntil. The destructor tears down in a
 * fixed order: overlays, then the screen, pending events, adapter cleanup and finally the
 * services.
 */
#include "ui/screens/vpn_status/vpn_status_screen.h"

#include "core/events/app_events.h"
#include "core/models/vpn_server_mapper.h"
#include "core/services/home/home_world.h"
#include "core/services/vpn/details/tunnel_details_service.h"
#include "core/services/vpn/leak/leak_detection_service.h"
#include "core/services/vpn/tap/tap_adapter_service.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "l10n/app_localizations.h"
#include "platform/json_file_preferences_store.h"
#include "support/event_loop_waits.h"
#include "support/fake_clock.h"
#include "support/fake_platform_vpn_service.h"
#include "support/quiet_vpn_setup.h"
#include "support/run_task.h"
#include "ui/navigation/overlay_host.h"
#include "ui/navigation/snack_host.h"
#include "ui/screens/vpn_status/vpn_status_connection_section.h"
#include "ui/screens/vpn_status/vpn_status_parts.h"
#include "ui/screens/vpn_status/vpn_status_tap_section.h"
#include "ui/screens/vpn_status/vpn_status_troubleshooting_section.h"
#include "ui/screens/vpn_status/vpn_status_tunnel_section.h"
#include "ui/settings_kit/settings_buttons.h"
#include "ui/settings_kit/settings_sections.h"
#include "ui/ui_motion.h"

#include "core/providers/localization_host.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

// Answers every connect with the same fixed profile text, wrapped in a VpnConfig built from the
// chosen server's name, id, alias and country.
QCoro::Task<VpnConnectLoad> profileFor(Server chosen)
{
    const QString profile = QStringLiteral("client\n<cert>\nx\n</cert>\n");
    co_return VpnConnectLoad{
        VpnConfig(chosen.name, {}, {}, profile, chosen.id, chosen.alias, chosen.country), profile};
}

// Records every command the TAP service runs in commands and answers each with exit status 1 and a
// not-found message, so the service never sees an adapter. Tests compare commands before and after
// an action to show that nothing ran.
TapAdapterServiceSetup quietTapSetup(QStringList* commands)
{
    TapAdapterServiceSetup setup;
    // No device here, and no right to make one.
    setup.runner = [commands](const QString&, const QStringList& arguments) {
        commands->append(arguments.join(QLatin1Char(' ')));
        return readyTask(ProgramOutput{1, {}, "Cannot find device \"VelmoVPN-TAP\"\n"});
    };
    setup.commandTimings = {10s, 0ms, 0ms, 0ms};
    setup.reinstallerTimings = {0ms, 1, 0ms, 0ms, 0ms};
    setup.findOpenVpn = [] { return std::optional<QString>("/usr/sbin/openvpn"); };
    return setup;
}

// An adapter service whose start fails, as without the `ip` program.
class FailingTapAdapterService final : public TapAdapterService {
protected:
    // The throw reaches whoever awaits initialization. The co_return only makes this function a
    // coroutine and is never reached.
    QCoro::Task<void> performInitialization() override
    {
        throw std::runtime_error("ip program missing");
        co_return;
    }
};

// count records how many tunnel queries were made. answer is what each query returns, and a test
// may edit it before opening the screen.
struct AdapterQueries {
    int count = 0;
    nlohmann::json answer = {{"interfaceName", "VelmoVPN-TAP"},
                             {"mtu", 1500},
                             {"addresses", {"10.8.0.6/24"}},
                             {"status", "Up"}};
};

// Each call counts itself and returns a copy of whatever answer holds at that moment.
QCoro::Task<std::optional<nlohmann::json>> queryAdapter(AdapterQueries* queries)
{
    ++queries->count;
    co_return std::optional<nlohmann::json>(queries->answer);
}

// The status screen in a 420 by 842 window over the real VPN service on a scripted engine,
// the real leak service, real adapter services on a scripted `ip` and real overlays.
class VpnStatusScreenTest : public ::testing::TestWithParam<const char*> {
public:
    // folder is declared before preferences, so the temporary directory exists when the store's
    // file path is taken.
    VpnStatusScreenTest()
        : localization(QString::fromLatin1(GetParam())),
          preferences(JsonFilePreferencesStore::open(folder.filePath(QStringLiteral("p.json"))))
    {
        UiMotion::setAnimationsEnabled(false);
        // Sharing a fresh store and clearing the tunnel cache keep state from earlier tests out;
        // the destructor undoes both.
        PreferencesStore::setShared(preferences);
        TunnelDetailsService::clearCache();
        UnifiedVpnService::Setup setup = quietVpnSetup(platform, world.vpnStore);
        setup.lease = &lease;
        // The adapter probe always answers false.
        setup.adapterProbe = [] { return false; };
        VpnConnectProfileSource profiles;
        profiles.loadForConnect = [](Server chosen, bool) { return profileFor(chosen); };
        profiles.downloadFreshProfile = [](QString) { return readyTask(std::optional<QString>()); };
        setup.profiles = profiles;
        // Connect waits of one and two milliseconds keep connect() fast.
        setup.connectTimings.afterPrepare = 1ms;
        setup.connectTimings.waitPoll = 2ms;
        // Ending the lease finishes at once.
        lease.endActive = [](QString, bool) { return readyTask(); };
        // The VPN service uses world.locks and world.bus, the same ones open() gives the screen,
        // so the screen sees this service's lock holds and its published events.
        vpn = std::make_unique<UnifiedVpnService>(nullptr, world.locks, world.bus, setup);
        LeakDetectionDependencies leakDeps;
        leakDeps.store = &world.vpnStore;
        leakDeps.bus = &world.bus;
        leak = std::make_unique<LeakDetectionService>(leakDeps);

        window.setLayoutDirection(l10n().layoutDirection());
        window.resize(420, 842);
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        // The overlay and snack hosts are children of the window but not part of its layout;
        // open() raises them above the screen after adding it.
        overlays = new OverlayHost(&window);
        snacks = new SnackHost(&window);
        window.show();
        // EXPECT is used rather than ASSERT because a fatal assertion cannot return from a
        // constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    ~VpnStatusScreenTest() override
    {
        // closeTop closes one overlay per call and returns false once none is left, so the loop
        // empties the stack before the screen is deleted.
        while (overlays->closeTop()) {
        }
        // screen is null when the test never opened it or deleted it itself, and deleting null
        // does nothing.
        delete screen;
        drainEvents();
        // Rows the cards replaced are bound to the texts, which go with the test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Adapter cleanup and the VPN service's dispose are run to completion before the service
        // is reset.
        runTask(registeredTap.cleanup());
        runTask(vpn->dispose());
        vpn.reset();
        leak->dispose();
        TunnelDetailsService::clearCache();
        PreferencesStore::setShared(nullptr);
        UiMotion::setAnimationsEnabled(true);
    }

    void open()
    {
        // Every dependency points into the fixture. makeTapService hands out troubleshootingTap as
        // it is when the factory is called, so a test that replaces it does so before open.
        VpnStatusScreen::Dependencies d;
        d.localization = &localization;
        d.vpn = vpn.get();
        d.locks = &world.locks;
        d.bus = &world.bus;
        d.leak = leak.get();
        d.registeredTapService = [this]() -> TapAdapterService& { return registeredTap; };
        d.makeTapService = [this] { return troubleshootingTap; };
        // Each call builds a new details service over the shared queries counter and the fake
        // clock, so the query count carries across services.
        d.makeTunnelDetailsService = [this] {
            return std::make_unique<TunnelDetailsService>([this] { return queryAdapter(&queries); },
                                                          clock, TunnelDetailsTimings{},
                                                          [] { return QStringList(); });
        };
        d.host = [this] { return ConnectSurfaceHost{overlays, snacks, &localization}; };
        d.clock = &clock;
        screen = new VpnStatusScreen(d);
        window.layout()->addWidget(screen);
        overlays->raise();
        snacks->raise();
        drainEvents();
    }

    void connect()
    {
        // The service is initialized first. onStart then runs when the engine is started: it marks
        // the engine connected and emits the connecting and connected stages in that order.
        runTask(vpn->initialize());
        platform.onStart = [this] {
            platform.connected = true;
            platform.currentState = QStringLiteral("connected");
            platform.emitStage(QStringLiteral("connecting"));
            platform.emitStage(QStringLiteral("connected"));
        };
        VpnServer germany;
        germany.id = QStringLiteral("de-1");
        germany.name = germany.country = QStringLiteral("Germany");
        germany.countryCode = QStringLiteral("DE");
        germany.ipAddress = QStringLiteral("10.0.0.1");
        germany.isActive = true;
        // Connects as a guest to a single active server built here and mapped through
        // VpnServerMapper.
        runTask(vpn->connectVpn(AuthData::velmoGuest(), VpnServerMapper::toServer(germany)));
        ASSERT_EQ(vpn->connectionState(), VpnConnectionState::connected);
        drainEvents();
    }

    void click(QWidget* widget)
    {
        ASSERT_NE(widget, nullptr);
        // Clicks at the widget's centre, then drains events so that handlers and posted work have
        // run before the test checks anything.
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        drainEvents();
    }
    void openTroubleshooting()
    {
        click(screen->troubleshooting()->collapsible()->header());
        ASSERT_TRUE(screen->troubleshootingExpanded());
    }
    // Syncs are measured by counting getCurrentState calls on the fake platform.
    int syncs() const { return static_cast<int>(platform.calls.count("getCurrentState")); }
    QWidget* top() const { return overlays->topContent(); }
    QString topTitle() const
    {
        // Returns an empty title when the top overlay is not a TAP dialog view.
        auto* view = dynamic_cast<TapAdapterDialogView*>(top());
        return view ? view->title() : QString();
    }
    void press(const QString& button)
    {
        // Buttons in the top overlay are found by object name.
        auto* found = top() ? top()->findChild<QAbstractButton*>(button) : nullptr;
        ASSERT_NE(found, nullptr) << button.toStdString();
        click(found);
    }
    void adapterEvent(TapAdapterEventType type)
    {
        // The event is stamped with the fake clock's time, so clock.advance decides how far apart
        // successive events look to the screen.
        registeredTap.tapAdapterEvents().add({type, QStringLiteral("VelmoVPN-TAP"), clock.now()});
        drainEvents();
    }
    const AppLocalizations& l10n() const { return localization.l10n(); }

    LocalizationHost localization;
    HomeWorld world;
    FakePlatformVpnService platform;
    VpnSessionLeaseHooks lease;
    FakeClock clock;
    QTemporaryDir folder;
    std::shared_ptr<PreferencesStore> preferences;
    std::unique_ptr<UnifiedVpnService> vpn;
    std::unique_ptr<LeakDetectionService> leak;
    QStringList commands;
    // Both TAP services record into the same commands list, which is declared before them.
    TapAdapterService registeredTap{quietTapSetup(&commands)};
    std::shared_ptr<TapAdapterService> troubleshootingTap =
        std::make_shared<TapAdapterService>(quietTapSetup(&commands));
    AdapterQueries queries;
    QWidget window;
    OverlayHost* overlays;
    SnackHost* snacks;
    VpnStatusScreen* screen = nullptr;
};

TEST_P(VpnStatusScreenTest, SyncRunsOneAtATimeAndNotAgainWithinASecond)
{
    // The gate holds getCurrentState open, so the first sync stays in flight until it is
    // completed.
    platform.stateGate = Completer<void>();
    open();
    ASSERT_TRUE(waitUntil([this] { return syncs() == 1; }));
    EXPECT_TRUE(screen->syncing());
    EXPECT_FALSE(screen->appBarRefresh()->isEnabled());
    EXPECT_EQ(screen->overview()->refreshButton()->config().label, l10n().syncing());
    EXPECT_FALSE(screen->overview()->refreshButton()->isEnabled());

    platform.stateGate->complete();
    platform.stateGate.reset();
    ASSERT_TRUE(waitUntil([this] { return !screen->syncing(); }));
    EXPECT_TRUE(screen->appBarRefresh()->isEnabled());

    // Within the second after a completed sync: the icon turns, no sync starts.
    click(screen->appBarRefresh());
    // refreshTurns counts turns of the icon, which happen even when no sync starts.
    EXPECT_EQ(screen->refreshTurns(), 1);
    EXPECT_EQ(syncs(), 1);

    // After one fake second, a click on the overview's button starts the second sync, and the icon
    // turns again.
    clock.advance(1s);
    click(screen->overview()->refreshButton());
    ASSERT_TRUE(waitUntil([this] { return syncs() == 2 && !screen->syncing(); }));
    EXPECT_EQ(screen->refreshTurns(), 2);
}

TEST_P(VpnStatusScreenTest, MetricEventsUpdateTheTrafficFigures)
{
    connect();
    open();
    // The download is 1 048 576 bytes, which is 1024 × 1024 and shows as 1.0 MB. The upload of
    // 1023 bytes stays below one kilobyte and shows in bytes.
    world.bus.publish(ConnectionMetricsEvent(1'048'576, 1023, std::chrono::seconds(5)));
    // In Arabic the figures are Arabic-Indic and the units Arabic, after the number.
    const bool arabic = l10n().languageCode() == u"ar";
    const QString download = arabic ? QStringLiteral("١٫٠ م.ب") : QStringLiteral("1.0 MB");
    ASSERT_TRUE(waitUntil([&] { return screen->overview()->downloadText() == download; }));
    EXPECT_EQ(screen->overview()->uploadText(),
              arabic ? QStringLiteral("١٠٢٣ بايت") : QStringLiteral("1023 B"));
}

TEST_P(VpnStatusScreenTest, NoSyncWhileAConnectOrDisconnectHoldsItsLock)
{
    // Holding either named lock must keep the refresh from starting a sync.
    for (const char* operation : {"connect_vpn", "disconnect_vpn"}) {
        SCOPED_TRACE(operation);
        // A lock service of the screen's own; the lock is taken before the screen is built.
        UnifiedLockService locks;
        VpnLockHolder held(locks);
        held.hold(QString::fromLatin1(operation));
        const int before = syncs();
        VpnStatusScreen::Dependencies d;
        d.localization = &localization;
        d.vpn = vpn.get();
        d.locks = &locks;
        d.bus = &world.bus;
        d.leak = leak.get();
        d.registeredTapService = [this]() -> TapAdapterService& { return registeredTap; };
        d.host = [this] { return ConnectSurfaceHost{overlays, snacks, &localization}; };
        d.clock = &clock;
        auto* shown = new VpnStatusScreen(d);
        window.layout()->addWidget(shown);
        drainEvents();
        click(shown->appBarRefresh());
        EXPECT_EQ(syncs(), before);
        EXPECT_FALSE(shown->syncing());
        // The screen is deleted here, and the screen member stays null, so the destructor has
        // nothing more to delete.
        delete shown;
    }
}

TEST_P(VpnStatusScreenTest, BlankLastErrorShowsItsBannerButOpensNothing)
{
    connect();
    // The stop failure is blank, so the forced disconnect leaves a last error made only of spaces.
    platform.stopFailure = QStringLiteral("   ");
    runTask(vpn->forceDisconnect());
    ASSERT_EQ(vpn->lastError(), QStringLiteral("   "));
    open();
    EXPECT_TRUE(screen->overview()->errorText().has_value());
    // A blank error shows its banner but neither engages nor expands troubleshooting.
    EXPECT_FALSE(screen->troubleshootingEngaged());
    EXPECT_FALSE(screen->troubleshooting()->collapsible()->expanded());
}

TEST_P(VpnStatusScreenTest, ErrorStateOpensTroubleshootingAndScrollsToIt)
{
    connect();
    // After connecting, the engine drops into the error state on its own.
    platform.connected = false;
    platform.currentState = QStringLiteral("error");
    platform.emitStage(QStringLiteral("error"));
    ASSERT_TRUE(waitUntil([this] { return vpn->connectionState() == VpnConnectionState::error; }));
    // Short enough that the section starts below the fold.
    window.resize(420, 560);
    open();
    EXPECT_TRUE(screen->troubleshootingEngaged());
    EXPECT_TRUE(screen->troubleshootingExpanded());
    EXPECT_TRUE(screen->troubleshooting()->collapsible()->expanded());
    // No session, so nothing is fetched.
    EXPECT_EQ(queries.count, 0);
    EXPECT_EQ(screen->tunnelCard()->banner(), l10n().noActiveVpnInterface());
    // Waits up to five seconds for the scroll bar to reach the section's target, which must be
    // below the top.
    ASSERT_TRUE(waitUntil(
        [this] {
            return screen->troubleshootingScrollTarget() > 0 &&
                   screen->scrollArea()->verticalScrollBar()->value() ==
                       screen->troubleshootingScrollTarget();
        },
        5s));
}

TEST_P(VpnStatusScreenTest, AdapterEventsRefreshOnceAfterABurstAndNotWithin30Seconds)
{
    connect();
    open();
    openTroubleshooting();
    // Expanding troubleshooting loads the tunnel details once.
    ASSERT_TRUE(waitUntil([this] { return !screen->tunnelLoadInFlight(); }));
    EXPECT_EQ(queries.count, 1);
    EXPECT_EQ(screen->tunnelCard()->rows().first().second, QStringLiteral("VelmoVPN-TAP"));
    ASSERT_TRUE(waitUntil([this] { return screen->watchingAdapterEvents(); }));

    // A modified event schedules nothing. A removed event and the added event that follows both
    // schedule a refresh, which is merged into a single second query.
    adapterEvent(TapAdapterEventType::modified);
    EXPECT_FALSE(screen->tunnelRefreshPending());

    adapterEvent(TapAdapterEventType::removed);
    EXPECT_TRUE(screen->tunnelRefreshPending());
    adapterEvent(TapAdapterEventType::added);
    EXPECT_TRUE(screen->tunnelRefreshPending());
    ASSERT_TRUE(waitUntil([this] { return queries.count == 2 && !screen->tunnelLoadInFlight(); }));
    EXPECT_FALSE(screen->tunnelRefreshPending());

    // Ten fake seconds after that refresh, a disabled event is ignored. Thirty-one seconds after
    // it, an enabled event schedules a refresh again.
    clock.advance(10s);
    adapterEvent(TapAdapterEventType::disabled);
    EXPECT_FALSE(screen->tunnelRefreshPending());

    clock.advance(21s);
    adapterEvent(TapAdapterEventType::enabled);
    EXPECT_TRUE(screen->tunnelRefreshPending());
    ASSERT_TRUE(waitUntil([this] { return queries.count == 3; }));
}

TEST_P(VpnStatusScreenTest, CollapsedSectionIgnoresEventsAndReopeningKeepsOrLoadsDetails)
{
    connect();
    open();
    openTroubleshooting();
    ASSERT_TRUE(waitUntil([this] { return !screen->tunnelLoadInFlight(); }));
    ASSERT_TRUE(waitUntil([this] { return screen->watchingAdapterEvents(); }));

    // With the section collapsed, adapter events schedule nothing.
    click(screen->troubleshooting()->collapsible()->header());
    ASSERT_FALSE(screen->troubleshootingExpanded());
    adapterEvent(TapAdapterEventType::removed);
    EXPECT_FALSE(screen->tunnelRefreshPending());

    // The explicit refresh drops the kept answer and asks again.
    openTroubleshooting();
    // Reopening keeps the answer already fetched, so no new query is made.
    EXPECT_EQ(queries.count, 1);
    click(screen->tunnelCard()->refreshButton());
    ASSERT_TRUE(waitUntil([this] { return queries.count == 2 && !screen->tunnelLoadInFlight(); }));
}

TEST_P(VpnStatusScreenTest, SessionEndClearsTheDetails)
{
    connect();
    queries.answer["addresses"] = nlohmann::json::array();
    open();
    openTroubleshooting();
    ASSERT_TRUE(waitUntil([this] { return !screen->tunnelLoadInFlight(); }));
    EXPECT_EQ(screen->tunnelCard()->groupTitles().first(), l10n().addressesCount(1));

    // The engine reports disconnected before the user disconnect, so the session ends cleanly.
    platform.connected = false;
    platform.currentState = QStringLiteral("disconnected");
    runTask(vpn->disconnectVpn(false, QStringLiteral("user")));
    drainEvents();
    // Ending the session drops the pending request and returns the card to its no-interface state
    // with refresh disabled.
    EXPECT_FALSE(screen->hasTunnelRequest());
    EXPECT_EQ(screen->tunnelCard()->banner(), l10n().noActiveVpnInterface());
    EXPECT_FALSE(screen->tunnelCard()->refreshEnabled());
}

TEST_P(VpnStatusScreenTest, ForceDisconnectThatCannotStopTheTunnelSaysSo)
{
    connect();
    open();
    ASSERT_NE(screen->overview()->disconnectButton(), nullptr);
    // Stopping fails with this message, so the forced disconnect cannot finish.
    platform.stopFailure = QStringLiteral("tunnel refused to stop");
    click(screen->overview()->disconnectButton());
    // The disconnect button first opens a confirmation dialog; press then picks its button by
    // object name.
    EXPECT_EQ(topTitle(), l10n().disconnect());
    press(QStringLiteral("disconnect"));
    ASSERT_TRUE(waitUntil([this] { return snacks->currentMessage().has_value(); }));
    EXPECT_NE(vpn->connectionState(), VpnConnectionState::disconnected);
    // The snack is the failure text followed by the suffix the screen adds, never the success
    // text.
    EXPECT_EQ(*snacks->currentMessage(),
              l10n().forceDisconnectFailed() + QStringLiteral(" [#004]"));
    EXPECT_NE(*snacks->currentMessage(), l10n().vpnForceDisconnected());
}

TEST_P(VpnStatusScreenTest, ForceDisconnectThatStopsTheTunnelReportsIt)
{
    connect();
    open();
    // The engine already reports disconnected, so the forced stop succeeds and the disconnect
    // button disappears.
    platform.connected = false;
    platform.currentState = QStringLiteral("disconnected");
    click(screen->overview()->disconnectButton());
    press(QStringLiteral("disconnect"));
    ASSERT_TRUE(waitUntil([this] { return snacks->currentMessage().has_value(); }));
    EXPECT_EQ(vpn->connectionState(), VpnConnectionState::disconnected);
    EXPECT_EQ(*snacks->currentMessage(), l10n().vpnForceDisconnected());
    EXPECT_EQ(screen->overview()->disconnectButton(), nullptr);
}

TEST_P(VpnStatusScreenTest, ClosingTheScreenDuringAForceDisconnectShowsNothing)
{
    connect();
    open();
    // The gate holds forceKillVpn open, so the screen is deleted while the disconnect is still
    // running. After release, the service goes on to stopVpn, but no snack may appear.
    platform.forceKillGate = Completer<void>();
    click(screen->overview()->disconnectButton());
    press(QStringLiteral("disconnect"));
    ASSERT_TRUE(platform.calls.contains(QStringLiteral("forceKillVpn")));
    delete screen;
    screen = nullptr;
    platform.forceKillGate->complete();
    ASSERT_TRUE(waitUntil([this] { return platform.calls.contains(QStringLiteral("stopVpn")); }));
    drainEvents();
    EXPECT_EQ(snacks->currentMessage(), std::nullopt);
}

TEST_P(VpnStatusScreenTest, ReinstallCancelledShowsNoProgressAndChangesNothing)
{
    // No session is started. The troubleshooting TAP service must reach initialized before
    // reinstall is clicked.
    open();
    openTroubleshooting();
    ASSERT_TRUE(waitUntil(
        [this] { return troubleshootingTap->metadata()->state == ServiceState::initialized; }));
    click(screen->tapBlock()->reinstallButton());
    ASSERT_TRUE(waitUntil([this] { return top() != nullptr; }));
    EXPECT_EQ(topTitle(), l10n().installTapAdapter());
    // Cancelling must close every overlay, open no progress overlay and run no command.
    const QStringList before = commands;
    press(QStringLiteral("cancel"));
    EXPECT_EQ(overlays->count(), 0);
    EXPECT_FALSE(overlays->isOpen(QString::fromLatin1(VpnStatusTapSection::progressRoute)));
    EXPECT_EQ(commands, before);

    // The check shows the same device state.
    click(screen->tapBlock()->checkButton());
    ASSERT_TRUE(waitUntil([this] { return top() != nullptr; }));
    EXPECT_EQ(topTitle(), l10n().tapDriverStatus());
}

TEST_P(VpnStatusScreenTest, AdapterServiceThatFailsToStartEndsInTheOperationFailedDialog)
{
    // The failing service replaces the shared one before open, so the screen's factory hands it
    // out.
    troubleshootingTap = std::make_shared<FailingTapAdapterService>();
    open();
    openTroubleshooting();
    click(screen->tapBlock()->reinstallButton());
    ASSERT_TRUE(waitUntil([this] { return top() != nullptr; }));
    EXPECT_EQ(topTitle(), l10n().tapAdapterOperationFailed());
    EXPECT_NE(screen, nullptr);
    EXPECT_FALSE(overlays->isOpen(QString::fromLatin1(VpnStatusTapSection::progressRoute)));
}

TEST_P(VpnStatusScreenTest, WithoutAnAdapterServiceTheToolsSayTheyAreUnavailable)
{
    // Calls the static tool entry points directly with a null service; both must end in the
    // unsupported dialog.
    const ConnectSurfaceHost host{overlays, snacks, &localization};
    launch(VpnStatusTapSection::checkTapDriverStatus(host, nullptr, [] { return true; }));
    ASSERT_TRUE(waitUntil([this] { return top() != nullptr; }));
    EXPECT_EQ(topTitle(), l10n().unsupported());
    press(QStringLiteral("ok"));
    launch(VpnStatusTapSection::reinstallTapAdapter(host, nullptr, [] { return true; }));
    ASSERT_TRUE(waitUntil([this] { return top() != nullptr; }));
    EXPECT_EQ(topTitle(), l10n().unsupported());
}

// Every screen test runs twice, once in English and once in Arabic.
INSTANTIATE_TEST_SUITE_P(Languages, VpnStatusScreenTest, ::testing::Values("en", "ar"));

} // namespace
} // namespace velmo::test
