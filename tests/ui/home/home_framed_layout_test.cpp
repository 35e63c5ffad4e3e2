/*
 * Checks that, in the real 420 by 842 framed window, every visible home element stays inside the
 * frame's content area and overlaps no other element: idle, connected and connecting, in English
 * and Arabic. The fixture shares a preferences file naming the single test server as last
 * selected, and runs UnifiedVpnService over a fake platform engine. Its home route builds a
 * MainScreen whose dependencies report a signed-in account, a ready tunnel, and a fixed joke.
 * Construction waits for the window to be exposed and for home setup to finish; teardown removes
 * the screen before disposing the service.
 */
#include "ui/home/main_screen.h"

#include "home_screen_stage.h"

#include "core/models/vpn_server_mapper.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "platform/json_file_preferences_store.h"
#include "support/event_loop_waits.h"
#include "support/fake_platform_vpn_service.h"
#include "support/run_task.h"
#include "support/widget_fixture.h"
#include "ui/home/main_screen_ui_components.h"
#include "ui/home/velmo_eye_connect.h"
#include "ui/navigation/named_page_route.h"
#include "ui/premium/premium_cards.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

// The home screen in the program's real window: 420 by 842 with the frame's caption over it,
// an account with the gift button, the real home state and the VPN service on a fake engine.
class HomeInTheFrame : public WidgetFixture, public ::testing::WithParamInterface<const char*> {
protected:
    HomeInTheFrame()
        : preferences(JsonFilePreferencesStore::open(folder.filePath(QStringLiteral("p.json"))))
    {
        // Language and frame are set before anything is built, so the measured layout is the one
        // for this language inside the caption frame.
        useLanguage(QString::fromLatin1(GetParam()));
        useFrame();
        // The shared store and its remembered server are in place before the service and the home
        // route are created.
        PreferencesStore::setShared(preferences);
        preferences->setString(QStringLiteral("last_selected_server_id"), server.id);
        vpn = std::make_unique<UnifiedVpnService>(nullptr, world.locks, world.bus,
                                                  homeVpnSetup(platform, world.vpnStore, lease));
        world.serverList.commit({.servers = QList<VpnServer>{server}, .selected = server});
        navigator->setHome(namedPageRoute(QStringLiteral("home"), [this] {
            MainScreenDependencies d = home.dependencies(*vpn, *localization);
            d.hasAccountBearer = [] { return true; };
            d.ensureOwnerTunnel = [] { return readyTask(); };
            d.replaceWithSignIn = [] {};
            // The default UI adjuster runs first, then the joke fetch and full-account flag are
            // overridden. The joke resolves at once with fixed text, and the header shows the gift
            // button.
            d.adjustUi = [inner = d.adjustUi](MainScreenUiSources& s) {
                inner(s);
                s.jokeFetch = [] {
                    return readyTask(QStringLiteral(
                        "Why did the packet cross the network? To get to the other site."));
                };
                s.header.hasFullAccount = [] { return true; };
            };
            screen = new MainScreen(d);
            return screen;
        }));
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Tests start only after the home stage reports its setup done.
        EXPECT_TRUE(waitUntil([this] { return home.setupDone; }));
    }

    ~HomeInTheFrame() override
    {
        // Swapping the home route for a plain widget and flushing deferred deletes destroys the
        // MainScreen while the service it uses still exists. Only then is the service disposed and
        // the shared store cleared.
        navigator->setHome(namedPageRoute(QStringLiteral("home"), [] { return new QWidget; }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        drainEvents();
        runTask(vpn->dispose());
        vpn.reset();
        PreferencesStore::setShared(nullptr);
    }

    void settle()
    {
        // Three passes of home.frame and drainEvents let follow-up layout work posted by one frame
        // settle before measuring.
        for (int pass = 0; pass < 3; ++pass) {
            home.frame();
            drainEvents();
        }
    }

    // Each element the user sees, by name, in window coordinates; hidden ones are left out.
    QList<std::pair<QString, QRect>> shownElements()
    {
        MainScreenUIBuilder& ui = *screen->uiBuilder();
        QList<std::pair<QString, QRect>> shown;
        const auto add = [&](const char* name, QWidget* widget) {
            // Null widgets, widgets hidden relative to the window, and zero-size widgets are
            // skipped. Each kept rect is mapped into window coordinates.
            if (widget && widget->isVisibleTo(&window) && !widget->size().isEmpty())
                shown.append({QString::fromLatin1(name),
                              QRect(widget->mapTo(&window, QPoint()), widget->size())});
        };
        add("gift", ui.header().gift());
        add("notices", ui.header().bell());
        add("settings", ui.header().gear());
        add("status", window.findChild<QWidget*>(QStringLiteral("statusBlock")));
        add("eye", &ui.connectButton());
        add("cancel pill", ui.cancelPill());
        // The joke entries are listed only while the joke is visible, since its widgets may exist
        // while hidden.
        if (ui.jokeBubble().jokeVisible()) {
            add("joke bubble", &ui.jokeBubble().bubble());
            add("joke pill", &ui.jokeBubble().chip());
        }
        add("Last card", &ui.bottomPanel().lastCard());
        add("Random card", &ui.bottomPanel().randomCard());
        add("download tile", ui.bottomPanel().downloadTile());
        add("upload tile", ui.bottomPanel().uploadTile());
        return shown;
    }

    // Also checks that the named elements are among those shown.
    void expectApart(const char* state, QStringList expected)
    {
        SCOPED_TRACE(state);
        const QList<std::pair<QString, QRect>> shown = shownElements();
        QStringList names;
        for (const auto& [name, rect] : shown)
            names << name;
        // The seven always-present elements are added to each state's expected list.
        expected << QStringLiteral("gift") << QStringLiteral("notices")
                 << QStringLiteral("settings") << QStringLiteral("status") << QStringLiteral("eye")
                 << QStringLiteral("Last card") << QStringLiteral("Random card");
        for (const QString& name : expected)
            EXPECT_TRUE(names.contains(name)) << name.toStdString() << " is not shown";
        // The bounds are the frame child's area in window coordinates, so an element under the
        // caption counts as leaving the window.
        const QRect content(frame->child()->mapTo(&window, QPoint()), frame->child()->size());
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const auto& [name, rect] = shown[i];
            EXPECT_TRUE(content.contains(rect)) << name.toStdString() << " leaves the window";
            // Each pair is compared once (j > i). A failure prints both elements' top and bottom
            // edges.
            for (qsizetype j = i + 1; j < shown.size(); ++j) {
                const auto& [other, otherRect] = shown[j];
                EXPECT_FALSE(rect.intersects(otherRect))
                    << name.toStdString() << " (" << rect.top() << ".." << rect.bottom()
                    << ") overlaps " << other.toStdString() << " (" << otherRect.top() << ".."
                    << otherRect.bottom() << ")";
            }
        }
    }

    QTemporaryDir folder;
    std::shared_ptr<PreferencesStore> preferences;
    HomeScreenStage home;
    // A reference into home, so it is valid only while home lives; home is declared before it.
    HomeWorld& world = home.world;
    FakePlatformVpnService platform;
    VpnSessionLeaseHooks lease;
    std::unique_ptr<UnifiedVpnService> vpn;
    const VpnServer server = frankfurtServer();
    MainScreen* screen = nullptr;
};

TEST_P(HomeInTheFrame, EveryElementStandsApartIdleAndConnected)
{
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(window.size(), QSize(420, 842));
    // The content height is the window height minus the frame caption height.
    ASSERT_EQ(frame->child()->height(), 842 - DesktopLayout::captionHeight);
    settle();
    // The idle check waits for the joke to finish loading so the bubble is measured at its final
    // size.
    ASSERT_TRUE(waitUntil([this] { return !screen->uiBuilder()->jokeBubble().loading(); }));
    expectApart("idle", {QStringLiteral("joke bubble"), QStringLiteral("joke pill")});

    // The fake engine reports connected, and emits the connecting then connected stages when the
    // service starts it.
    platform.onStart = [this] {
        platform.connected = true;
        platform.currentState = QStringLiteral("connected");
        platform.emitStage(QStringLiteral("connecting"));
        platform.emitStage(QStringLiteral("connected"));
    };
    runTask(vpn->connectVpn(AuthData::velmoGuest(), VpnServerMapper::toServer(server)));
    world.provider.sessionTraffic().setValue({48'300'000, 3'100'000});
    // Each poll runs home.frame so the presentation can switch to connected.
    ASSERT_TRUE(waitUntil([this] {
        home.frame();
        return screen->uiBuilder()->presentation().showConnected;
    }));
    settle();
    ASSERT_TRUE(screen->uiBuilder()->jokeBubble().jokeVisible());
    expectApart("connected", {QStringLiteral("joke bubble"), QStringLiteral("joke pill"),
                              QStringLiteral("download tile"), QStringLiteral("upload tile")});
}

// While connecting the joke gives way to the cancel pill.
TEST_P(HomeInTheFrame, EveryElementStandsApartWhileConnecting)
{
    ASSERT_NE(screen, nullptr);
    // The connecting stage is set on the world directly, without the engine, together with a
    // connect UI intent. This brings up the cancel pill in place of the joke.
    world.stage(QStringLiteral("connecting"), VpnConnectionState::connecting);
    world.provider.beginConnectUiIntent(QString());
    settle();
    ASSERT_NE(screen->uiBuilder()->cancelPill(), nullptr);
    ASSERT_FALSE(screen->uiBuilder()->jokeBubble().jokeVisible());
    expectApart("connecting", {QStringLiteral("cancel pill")});
}

INSTANTIATE_TEST_SUITE_P(Languages, HomeInTheFrame, ::testing::Values("en", "ar"));

} // namespace
} // namespace velmo::test
