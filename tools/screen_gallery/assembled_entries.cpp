// The assembled screens as the program shows them: the home screen over the real home state and
// the VPN service on a scripted engine, in each stage, narrow and wide, with the stand-in
// service's catalog as its fleet; the program's window with the side panel open; and the start's
// real destinations (sign-in, the story, the home) for the start and sign-in entries.
#include "gallery.h"

#include "core/models/auth_models.h"
#include "core/models/vpn_server_mapper.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "core/services/vpn/vpn_session_lease_hooks.h"
#include "core/services/vpn/vpn_persistence_adapter.h"
#include "core/utils/application_scope.h"
#include "platform/json_file_preferences_store.h"
#include "support/fake_platform_vpn_service.h"
#include "support/run_task.h"
#include "support/server_catalog.h"
#include "ui/home/home_screen_stage.h"
#include "ui/home/main_screen.h"
#include "ui/screens/auth/unified_login_screen.h"
#include "ui/screens/entry/entry_screens.h"
#include "ui/screens/onboarding/velmo_story_onboarding_flow.h"

#include "core/providers/localization_host.h"

#include <QPointer>
#include <QTemporaryDir>

#include <memory>

namespace velmo::gallery {

namespace {

// The fleet as the stand-in service's catalog serves it, read by the program's own parser.
QList<VpnServer> standInFleet()
{
    QList<VpnServer> fleet;
    for (const auto& row : test::realisticServerRows({.count = 24, .partnerEvery = 0}))
        fleet.append(VpnServer::fromJson(row));
    return fleet;
}

struct StillNavigator final : HomeNavigatorPort {
    bool pushNamed(const QString&, const QVariantMap&, std::function<void()>) override
    {
        return true;
    }
};

// The process's connect checks with sign-in refused: a gallery shows no sign-in.
struct SignInRefused final : ProcessConnectGate {
    SignInRefused() : ProcessConnectGate(nullptr) {}
    QCoro::Task<bool> ensureAuthenticated(ActionIntent) override { return test::readyTask(false); }
};

// What one home screen stands on: its own preferences file (the process's shared store while
// it is shown), the home state's world, the VPN service over a scripted engine.
class HomeStand {
    // First, so that they outlive the service that uses them.
    QTemporaryDir m_folder;
    std::shared_ptr<PreferencesStore> m_previous;
    std::shared_ptr<PreferencesStore> m_preferences;
    test::FakePlatformVpnService m_platform;
    VpnSessionLeaseHooks m_lease;

public:
    explicit HomeStand(bool everConnected)
        : m_previous(PreferencesStore::shared()),
          m_preferences(JsonFilePreferencesStore::open(m_folder.filePath(QStringLiteral("p.json"))))
    {
        m_preferences->setBool(VpnPersistenceAdapter::hasEverConnectedKey, everConnected);
        // A client that connected before remembers where.
        if (everConnected)
            m_preferences->setString(QStringLiteral("last_selected_server_id"), selected.id);
        PreferencesStore::setShared(m_preferences);
        UnifiedVpnService::Setup setup =
            test::homeVpnSetup(m_platform, stage.world.vpnStore, m_lease);
        vpn =
            std::make_unique<UnifiedVpnService>(nullptr, stage.world.locks, stage.world.bus, setup);
        stage.world.serverList.commit({.servers = fleet});
    }

    ~HomeStand() { PreferencesStore::setShared(m_previous); }

    MainScreen* screen(LocalizationHost& localization)
    {
        MainScreenDependencies d = stage.dependencies(*vpn, localization);
        d.hasAccountBearer = [] { return true; };
        d.ensureOwnerTunnel = [] { return test::readyTask(); };
        d.replaceWithSignIn = [] {};
        d.navigator = std::make_shared<StillNavigator>();
        d.adjustConnect = [](MainScreenConnectService::Dependencies& deps) {
            deps.sleep = test::briefly;
            deps.gate = std::make_shared<SignInRefused>();
        };
        d.adjustUi = [this, inner = d.adjustUi](MainScreenUiSources& s) {
            inner(s);
            s.jokeFetch = [] {
                return test::readyTask(QStringLiteral(
                    "Why did the packet cross the network? To get to the other site."));
            };
            s.bottom.preferences = [this] {
                return std::shared_ptr<PreferencesStore>(m_preferences);
            };
        };
        return new MainScreen(std::move(d));
    }

    // The engine reports a tunnel up on the selected server.
    void connect()
    {
        m_platform.onStart = [this] {
            m_platform.connected = true;
            m_platform.currentState = QStringLiteral("connected");
            m_platform.emitStage(QStringLiteral("connecting"));
            m_platform.emitStage(QStringLiteral("connected"));
        };
        test::runTask(vpn->connectVpn(AuthData::velmoGuest(), VpnServerMapper::toServer(selected)));
        stage.world.provider.sessionTraffic().setValue({48'300'000, 3'100'000});
    }

    void select()
    {
        stage.world.serverList.commit({.selected = selected});
        stage.catalog->current = selected;
    }

    const QList<VpnServer> fleet = standInFleet();
    const VpnServer selected = fleet.value(0);
    const VpnServer other = fleet.value(1);
    test::HomeScreenStage stage;
    std::unique_ptr<UnifiedVpnService> vpn;
};

// The stand goes once its window has: the screen first, then what it stood on.
class StandKeeper : public QObject {
public:
    StandKeeper(QWidget& window, std::unique_ptr<HomeStand> stand)
        : QObject(&window), m_stand(std::move(stand))
    {
    }

private:
    std::unique_ptr<HomeStand> m_stand;
};

struct HomeStageCase {
    QString name;
    bool everConnected = true;
    std::function<void(HomeStand&)> reach;
};

std::vector<HomeStageCase> homeStages()
{
    const auto state = [](const char* name, VpnConnectionState value) {
        return [name, value](HomeStand& s) {
            s.select();
            s.stage.world.stage(QString::fromLatin1(name), value);
        };
    };
    return {
        {QStringLiteral("first-time"), false, [](HomeStand&) {}},
        {QStringLiteral("idle"), true, [](HomeStand& s) { s.select(); }},
        {QStringLiteral("connect-requested"), true,
         [](HomeStand& s) {
             s.select();
             s.stage.world.provider.beginConnectUiIntent(QString());
         }},
        {QStringLiteral("connecting"), true, state("connecting", VpnConnectionState::connecting)},
        {QStringLiteral("connected"), true,
         [](HomeStand& s) {
             s.select();
             s.connect();
         }},
        {QStringLiteral("switching"), true,
         [](HomeStand& s) {
             s.select();
             s.connect();
             s.stage.world.serverList.commit({.selected = s.other});
             s.stage.catalog->current = s.other;
             s.stage.world.provider.startSwitchingMask(s.other.id, s.other.name);
         }},
        {QStringLiteral("disconnecting"), true,
         state("disconnecting", VpnConnectionState::disconnecting)},
        {QStringLiteral("paused"), true, state("paused", VpnConnectionState::paused)},
        {QStringLiteral("error"), true, state("error", VpnConnectionState::error)},
        {QStringLiteral("denied"), true, state("denied", VpnConnectionState::error)},
        {QStringLiteral("no-connection"), true,
         state("no_connection", VpnConnectionState::disconnected)},
    };
}

struct MadeHome {
    MainScreen* screen = nullptr;
    // Holds once the stage reached the screen; keeps the stand with the window from its first
    // call on, which comes after the screen joined the window.
    std::function<bool()> ready;
};

MadeHome assembledHome(QWidget& window, LocalizationHost& localization, const HomeStageCase& stage)
{
    auto stand = std::make_shared<std::unique_ptr<HomeStand>>(
        std::make_unique<HomeStand>(stage.everConnected));
    HomeStand* at = stand->get();
    MainScreen* screen = at->screen(localization);
    QPointer<QWidget> host(&window);
    QPointer<MainScreen> shown(screen);
    auto frames = std::make_shared<int>(0);
    const auto reach = stage.reach;
    return {screen, [stand, host, shown, at, frames, reach] {
                if (*stand && host)
                    new StandKeeper(*host, std::move(*stand));
                if (!shown || !at->stage.setupDone)
                    return false;
                if (*frames == 0)
                    reach(*at);
                at->stage.frame();
                // A few frames: what the stage changed reaches the screen, then its layout
                // settles.
                return ++*frames > 3;
            }};
}

HomeStageCase idleStage()
{
    return homeStages().at(1);
}

} // namespace

void useRealDestinations(EntryContext& context)
{
    // The process-wide builders go back to their defaults with the window.
    struct Restore : QObject {
        using QObject::QObject;
        ~Restore() override { EntryScreens::reset(); }
    };
    new Restore(&context.window);
    EntryScreens& screens = EntryScreens::current();
    LocalizationHost* localization = &hostFor(context);
    screens.signIn = [localization] {
        return new UnifiedLoginScreen(*localization, signInServices());
    };
    screens.story = [localization](bool privacyOnly) -> QWidget* {
        return new VelmoStoryOnboardingFlow(privacyOnly, *localization);
    };
    auto homeReady = std::make_shared<std::function<bool()>>();
    QWidget* window = &context.window;
    screens.main = [window, localization, homeReady] {
        MadeHome made = assembledHome(*window, *localization, idleStage());
        *homeReady = made.ready;
        return made.screen;
    };
    context.ready = [inner = context.ready, homeReady] {
        if (inner && !inner())
            return false;
        return !*homeReady || (*homeReady)();
    };
}

std::vector<Entry> assembledEntries()
{
    std::vector<Entry> entries;
    for (const HomeStageCase& stage : homeStages()) {
        for (const int width : {420, 340}) {
            entries.push_back(
                {QStringLiteral("home"), QStringLiteral("screen-%1-%2").arg(stage.name).arg(width),
                 QSize(width, 842), [stage](EntryContext& context) {
                     MadeHome made = assembledHome(context.window, hostFor(context), stage);
                     fill(context.window, made.screen);
                     context.ready = made.ready;
                 }});
        }
    }
    // The program's window: the frame, the home screen, the side panel slid in.
    entries.push_back(
        {QStringLiteral("home"), QStringLiteral("desktop-panel-open"), QSize(1000, 760),
         [](EntryContext& context) {
             MadeHome made = assembledHome(context.window, hostFor(context), homeStages().at(4));
             fill(context.window, made.screen);
             const auto settled = made.ready;
             QPointer<MainScreen> shown(made.screen);
             context.ready = [settled, shown] {
                 if (!settled())
                     return false;
                 if (shown && shown->serverPanel() && !shown->serverPanel()->isOpen())
                     shown->serverPanel()->showPanel();
                 return shown && shown->serverPanel() && shown->serverPanel()->isOpen();
             };
         }});
    return entries;
}

} // namespace velmo::gallery
