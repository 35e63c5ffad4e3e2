// Processor time of the connected home left alone: the whole home screen over the real home
// state and the real VPN service on a fake engine, connected, animations and the moving sky on,
// against a bare window of the same size left alone in the same process. The figure is the
// share of one core used over 30 s.
#include "home_screen_stage.h"

#include "core/models/vpn_server_mapper.h"
#include "core/providers/localization_host.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "platform/json_file_preferences_store.h"
#include "support/fake_platform_vpn_service.h"
#include "support/quiet_vpn_setup.h"
#include "support/run_task.h"
#include "ui/home/main_screen.h"
#include "ui/ui_motion.h"

#include <QApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include "run_repeated.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <vector>

namespace {

using namespace velmo;
using namespace std::chrono_literals;
using test::readyTask;

// The loop first runs this long before the measured window, so the work that follows the show and
// the connect is left out of the figure.
constexpr auto kSettle = 2s;
constexpr auto kIdleWindow = 30s;

// Reads user plus system processor time of the whole process from getrusage, all threads together,
// in seconds.
double processCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // A timeval of 2 s and 500000 µs gives 2.5.
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs a nested event loop so that timers, paints and animations go on while the time passes; the
// single shot quits it after the span.
void runLoopFor(std::chrono::milliseconds span)
{
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the loop for the window and gives the share of one core the process used.
double idleCpuPercent()
{
    runLoopFor(kSettle);
    const double before = processCpuSeconds();
    runLoopFor(kIdleWindow);
    // For example, 3 s of processor time over the 30 s window gives 10, a tenth of one core; with
    // several busy threads the figure can pass 100.
    return 100.0 * (processCpuSeconds() - before) /
           std::chrono::duration<double>(kIdleWindow).count();
}

// The one server in the list, and the one the home connects to.
VpnServer germany()
{
    VpnServer s;
    s.id = QStringLiteral("de-1");
    s.name = QStringLiteral("Frankfurt #1");
    s.city = QStringLiteral("Frankfurt");
    s.country = QStringLiteral("Germany");
    s.countryCode = QStringLiteral("DE");
    s.ipAddress = QStringLiteral("10.0.0.1");
    s.isActive = true;
    return s;
}

// Answers at once with a fixed small profile, given both inside the config and as the load's
// second field; the config takes the chosen server's name, id, alias and country.
QCoro::Task<VpnConnectLoad> profileFor(Server chosen)
{
    const QString profile = QStringLiteral("client\n<cert>\nx\n</cert>\n");
    co_return VpnConnectLoad{
        VpnConfig(chosen.name, {}, {}, profile, chosen.id, chosen.alias, chosen.country), profile};
}

// The home as the program shows it once connected.
class ConnectedHome {
public:
    // The preferences are made shared before the service and screen are built, and the fake
    // engine's onStart is set only after the screen's setup is done and before connectVpn.
    ConnectedHome()
        : preferences(JsonFilePreferencesStore::open(folder.filePath(QStringLiteral("p.json"))))
    {
        PreferencesStore::setShared(preferences);
        UnifiedVpnService::Setup setup = test::quietVpnSetup(platform, home.world.vpnStore);
        setup.lease = &lease;
        setup.adapterProbe = [] { return false; };
        VpnConnectProfileSource profiles;
        profiles.loadForConnect = [](Server chosen, bool) { return profileFor(chosen); };
        profiles.downloadFreshProfile = [](QString) { return readyTask(std::optional<QString>()); };
        setup.profiles = profiles;
        lease.endActive = [](QString, bool) { return readyTask(); };
        vpn = std::make_unique<UnifiedVpnService>(nullptr, home.world.locks, home.world.bus, setup);
        home.world.serverList.commit({.servers = QList<VpnServer>{germany()}});

        window.resize(420, 842);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        MainScreenDependencies d = home.dependencies(*vpn, localization);
        d.hasAccountBearer = [] { return true; };
        d.ensureOwnerTunnel = [] { return readyTask(); };
        d.replaceWithSignIn = [] {};
        // Keeps the stage's own adjustments, then gives the background a motion preference fixed
        // to true, so the sky keeps moving.
        const auto still = d.adjustUi;
        d.adjustUi = [still, this](MainScreenUiSources& s) {
            still(s);
            s.background.motion = &movingSky;
        };
        screen = new MainScreen(d);
        layout->addWidget(screen);
        window.show();
        test::waitUntil([this] { return home.setupDone; });

        // When the service starts the fake engine, the fake turns connected and sends "connecting"
        // then "connected".
        platform.onStart = [this] {
            platform.connected = true;
            platform.currentState = QStringLiteral("connected");
            platform.emitStage(QStringLiteral("connecting"));
            platform.emitStage(QStringLiteral("connected"));
        };
        test::runTask(
            vpn->connectVpn(AuthData::velmoGuest(), VpnServerMapper::toServer(germany())));
        // A frame and a drain of the events, so the connected state has been handled before the
        // measuring starts.
        home.frame();
        test::drainEvents();
    }

    // The screen goes first, while the service it uses still exists; the fake is set back to
    // disconnected before the service is disposed, and the shared preferences are cleared last.
    ~ConnectedHome()
    {
        delete screen;
        test::drainEvents();
        platform.connected = false;
        platform.currentState = QStringLiteral("disconnected");
        test::runTask(vpn->dispose());
        vpn.reset();
        PreferencesStore::setShared(nullptr);
    }

    bool connected() const { return vpn->connectionState() == VpnConnectionState::connected; }

private:
    LocalizationHost localization{QStringLiteral("en")};
    test::HomeScreenStage home;
    FixedMotionPreference movingSky{true};
    test::FakePlatformVpnService platform;
    VpnSessionLeaseHooks lease;
    std::unique_ptr<UnifiedVpnService> vpn;
    // Members are made in the order declared, so the folder exists before preferences is opened
    // from its path.
    QTemporaryDir folder;
    std::shared_ptr<PreferencesStore> preferences;
    QWidget window;
    MainScreen* screen = nullptr;
};

// The baseline: a plain window of the same size, in the same process, left alone for the same
// span.
void bareWindowIdle(benchmark::State& state)
{
    for (auto _ : state) {
        QWidget window;
        window.resize(420, 842);
        window.show();
        state.counters["cpu_percent"] = idleCpuPercent();
    }
}
// One iteration per run: each figure is one settle and one 30 s window.
BENCHMARK(bareWindowIdle)->Iterations(1)->Unit(benchmark::kSecond);

void connectedHomeIdle(benchmark::State& state)
{
    for (auto _ : state) {
        ConnectedHome home;
        // When the service does not report connected, the run is skipped with an error and no
        // figure is given.
        if (!home.connected()) {
            state.SkipWithError("the home did not connect");
            return;
        }
        state.counters["cpu_percent"] = idleCpuPercent();
    }
}
BENCHMARK(connectedHomeIdle)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    // Without a display Qt's offscreen platform is used, so the benchmark also runs headless.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Turns off the output of the velmo.app log category.
    QLoggingCategory::setFilterRules(QStringLiteral("velmo.app=false"));
    return runRepeated(argc, argv);
}
