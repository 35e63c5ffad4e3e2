// From the home's connect control (the eye) to the home showing "connected", and from the
// eye's disconnect to the home showing it disconnected: the whole home screen over the real
// VPN service, engine and OpenVPN in the test bed's network namespaces, against bare OpenVPN
// on the same profile and server, round by round in one run. Root only.
//
// "Shown" is the first paint at which the eye and the status block both show the new state.
// The home's own waits keep their shipped values here: only the outside checks (sign-in,
// update, advert) answer at once, and the connect goes to the bed without a lease.

#include "bare_open_vpn.h"
#include "home_on_bed.h"
#include "home_screen_stage.h"

#include "core/providers/localization_host.h"
#include "core/services/vpn/platform_vpn_service.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "l10n/app_localizations.h"
#include "platform/json_file_preferences_store.h"
#include "support/run_task.h"
#include "support/unified_vpn_on_test_bed.h"
#include "ui/home/main_screen.h"
#include "ui/home/main_screen_ui_builder.h"
#include "ui/home/server_selection_bottom_sheet.h"
#include "ui/home/velmo_eye_connect.h"
#include "ui/home/vpn_status_overlay.h"
#include "ui/navigation/overlay_host.h"
#include "ui/navigation/snack_host.h"
#include "ui/root/repaint_frames.h"
#include "ui/theme/app_themes.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QWindow>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

using namespace velmo;
using namespace std::chrono_literals;
using test::OpenVpnTestBed;
using test::readyTask;
using test::waitUntil;

constexpr int kRounds = 9;

// The engine under the home, noting when `startVpn` was called and when its stage stream said
// "connected", on the round's clock.
class NotedPlatform final : public PlatformVpnService {
public:
    explicit NotedPlatform(PlatformVpnService& inner) : m_inner(inner)
    {
        m_stages = m_inner.vpnStageStream([this](const QString& stage) {
            if (stage == QLatin1String("connected") && clock && !engineConnected)
                engineConnected = clock->elapsed();
        });
    }

    QCoro::Task<void> startVpn(VpnConfig config) override
    {
        if (clock)
            started = clock->elapsed();
        return m_inner.startVpn(std::move(config));
    }
    QCoro::Task<void> stopVpn() override { return m_inner.stopVpn(); }
    QCoro::Task<void> forceKillVpn() override { return m_inner.forceKillVpn(); }
    QCoro::Task<bool> isConnected() override { return m_inner.isConnected(); }
    QCoro::Task<QString> getCurrentState() override { return m_inner.getCurrentState(); }
    Subscription vpnStageStream(StageListener onStage, StageErrorListener onError) override
    {
        return m_inner.vpnStageStream(std::move(onStage), std::move(onError));
    }
    Subscription vpnStatusStream(StatusListener onStatus) override
    {
        return m_inner.vpnStatusStream(std::move(onStatus));
    }
    QCoro::Task<void> refreshConnectionMetrics() override
    {
        return m_inner.refreshConnectionMetrics();
    }
    QCoro::Task<void> restartUsageTrackingIfNeeded() override
    {
        return m_inner.restartUsageTrackingIfNeeded();
    }
    QCoro::Task<void> requestBatteryOptimizationExemption() override
    {
        return m_inner.requestBatteryOptimizationExemption();
    }
    void dispose() override { m_inner.dispose(); }

    // Starts a round: what is noted from here on counts from now.
    void beginRound(const QElapsedTimer& roundClock)
    {
        clock = &roundClock;
        started.reset();
        engineConnected.reset();
    }

    const QElapsedTimer* clock = nullptr;
    std::optional<qint64> started;
    std::optional<qint64> engineConnected;

private:
    PlatformVpnService& m_inner;
    Subscription m_stages;
};

// Notes the first paint at which `shows` holds.
class ShownWatch : public QObject {
public:
    ShownWatch(std::function<bool()> shows, const QElapsedTimer& clock)
        : m_shows(std::move(shows)), m_clock(clock)
    {
        qApp->installEventFilter(this);
    }
    ~ShownWatch() override { qApp->removeEventFilter(this); }
    std::optional<qint64> shownAt() const { return m_shownAt; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_shownAt && event->type() == QEvent::Paint && m_shows())
            m_shownAt = m_clock.elapsed();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool()> m_shows;
    const QElapsedTimer& m_clock;
    std::optional<qint64> m_shownAt;
};

// One round of the home: connect by the eye, then disconnect by it.
struct HomeRound {
    bench::Round times;
    std::optional<qint64> startVpn;
    std::optional<qint64> engineConnected;
};

// The home screen in a window with its frames driven by its paints, as the application runs
// it, over the VPN service on the bed.
class BedHome {
public:
    BedHome(const OpenVpnTestBed& bed, const QString& profileDir)
        : m_engine(test::makeBedVpnService(profileDir,
                                           [](LocalOpenVpnServiceOptions& options) {
                                               // The engine as shipped.
                                               options.timings = LocalOpenVpnServiceTimings{};
                                           })),
          m_platform(*m_engine)
    {
        m_lease.endActive = [](QString, bool) { return readyTask(); };
        m_vpn = std::make_unique<UnifiedVpnService>(
            nullptr, m_stage.world.locks, m_stage.world.bus,
            test::bedServiceSetup(bed, m_platform, m_stage.world.vpnStore, m_lease));
        m_stage.world.serverList.commit(
            {.servers = QList<VpnServer>{test::bedVpnServer(QStringLiteral("1"))}});

        m_window.resize(420, 842);
        AppThemes::theme().applyTo(m_window);
        auto* layout = new QVBoxLayout(&m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        m_overlays = new OverlayHost(&m_window);
        m_overlays->makeCurrent();
        (new SnackHost(&m_window))->makeCurrent();
        m_screen = new MainScreen(dependencies());
        layout->addWidget(m_screen);
        // The home paints its own page: its repaints are the frames, as the application's
        // root's are there.
        m_frames = new RepaintFrames(*m_screen, m_stage.world.scheduler);
        m_frames->makeCurrent();
        m_window.show();
        waitUntil(
            [this] { return m_window.windowHandle() && m_window.windowHandle()->isExposed(); },
            10s);
    }

    ~BedHome()
    {
        delete m_screen;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        test::drainEvents();
        test::runTask(m_vpn->dispose());
        m_vpn.reset();
        // The service's dispose ends the engine without waiting; the engine goes once its
        // work has ended.
        test::runTask(m_engine->disposeAndWait());
    }

    bool ready()
    {
        return waitUntil([this] { return m_vpn->isInitialized() && eye().config().enabled; }, 60s);
    }

    // The first connect goes through the picker, as a first connect does.
    bool firstConnect()
    {
        click();
        if (!waitUntil([this] { return m_sheetArgs.has_value(); }, 30s))
            return false;
        m_sheetArgs->onServerSelected(test::bedVpnServer(QStringLiteral("1")));
        m_overlays->closeTop();
        if (!waitUntil([this] { return showsConnected(); }, 60s))
            return false;
        click();
        return waitUntil([this] { return showsDisconnected(); }, 30s);
    }

    HomeRound connectRound()
    {
        HomeRound round;
        QElapsedTimer elapsed;
        elapsed.start();
        m_platform.beginRound(elapsed);
        {
            ShownWatch shown([this] { return showsConnected(); }, elapsed);
            click();
            if (!waitUntil([&] { return shown.shownAt().has_value(); }, 60s))
                return round;
            round.times.connect = shown.shownAt();
        }
        round.startVpn = m_platform.started;
        round.engineConnected = m_platform.engineConnected;
        if (!waitUntil([this] { return eye().config().enabled; }, 10s))
            return round;
        elapsed.restart();
        ShownWatch shown([this] { return showsDisconnected(); }, elapsed);
        click();
        if (waitUntil([&] { return shown.shownAt().has_value(); }, 30s))
            round.times.disconnect = shown.shownAt();
        waitUntil([this] { return eye().config().enabled; }, 10s);
        return round;
    }

private:
    MainScreenDependencies dependencies()
    {
        MainScreenDependencies d = m_stage.dependencies(*m_vpn, m_localization);
        d.overlays = m_overlays;
        d.hasAccountBearer = [] { return true; };
        d.ensureOwnerTunnel = [] { return readyTask(); };
        d.replaceWithSignIn = [] {};
        // The home's own waits as shipped.
        const auto stageEvents = d.adjustEvents;
        d.adjustEvents = [stageEvents](MainScreenEventCoordinator::Dependencies& deps) {
            stageEvents(deps);
            deps.sleep = {};
        };
        d.adjustConnect = [this](MainScreenConnectService::Dependencies& deps) {
            test::connectStraightOnBed(deps, m_vpn.get(), [] { return true; });
        };
        d.sheetFactory = test::recordingSheetFactory(m_sheetArgs);
        return d;
    }

    VelmoConnectButton& eye() const { return m_screen->uiBuilder()->connectButton(); }
    QString eyeLabel() const
    {
        const VelmoConnectButtonConfig& config = eye().config();
        return eyePhaseLook(eyePhaseFor(config.connecting, config.error, config.idle)).label;
    }
    bool showsConnected() const
    {
        return eyeLabel() == QLatin1String("CONNECTED") &&
               m_screen->uiBuilder()->statusOverlay().config().title ==
                   m_localization.l10n().secureConnection();
    }
    bool showsDisconnected() const
    {
        return eyeLabel() == QLatin1String("CONNECT") && eye().config().enabled &&
               m_screen->uiBuilder()->statusOverlay().config().title ==
                   m_localization.l10n().tapToConnect();
    }
    void click() { eye().click(); }

    LocalizationHost m_localization{QStringLiteral("en")};
    test::HomeScreenStage m_stage;
    std::unique_ptr<LinuxVpnService> m_engine;
    NotedPlatform m_platform;
    VpnSessionLeaseHooks m_lease;
    std::unique_ptr<UnifiedVpnService> m_vpn;
    QWidget m_window;
    RepaintFrames* m_frames = nullptr;
    OverlayHost* m_overlays = nullptr;
    MainScreen* m_screen = nullptr;
    std::optional<ServerPickerSheetArgs> m_sheetArgs;
};

void printColumn(const char* name, const std::vector<qint64>& values)
{
    std::printf("  %-32s", name);
    for (const qint64 value : values)
        std::printf(" %5lld", static_cast<long long>(value));
    std::printf("  | median %5lld\n", static_cast<long long>(bench::median(values)));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nvelmo.app=false"));
    if (geteuid() != 0) {
        std::printf("home_connect_bench: needs root (network namespaces and a real OpenVPN "
                    "server); skipped\n");
        return 0;
    }
    QString reason;
    const auto bed = OpenVpnTestBed::create(reason);
    if (!bed) {
        std::printf("home_connect_bench: no test bed here (%s); skipped\n", qPrintable(reason));
        return 0;
    }
    const OpenVpnTestBed::EnterClient inClient(*bed);
    QTemporaryDir profiles;
    QTemporaryDir scratch;
    if (!inClient.entered() || !profiles.isValid() || !scratch.isValid()) {
        std::printf("home_connect_bench: cannot enter the client namespace\n");
        return 1;
    }
    PreferencesStore::setShared(
        JsonFilePreferencesStore::open(QDir(scratch.path()).filePath("preferences.json")));
    int status = 0;
    {
        BedHome home(*bed, profiles.path());
        if (!home.ready() || !home.firstConnect()) {
            std::printf("home_connect_bench: the home did not come up or connect\n");
            status = 1;
        }
        std::vector<qint64> bareConnect, bareDisconnect, homeConnect, homeDisconnect, toStart,
            startToEngine, engineToShown;
        for (int number = 1; status == 0 && number <= kRounds; ++number) {
            const bench::Round bare = bench::bareOpenVpnRound(*bed, scratch.path());
            const HomeRound round = home.connectRound();
            if (!bare.connect || !bare.disconnect || !round.times.connect ||
                !round.times.disconnect || !round.startVpn || !round.engineConnected) {
                std::printf("home_connect_bench: round %d failed\n", number);
                status = 1;
                break;
            }
            bareConnect.push_back(*bare.connect);
            bareDisconnect.push_back(*bare.disconnect);
            homeConnect.push_back(*round.times.connect);
            homeDisconnect.push_back(*round.times.disconnect);
            toStart.push_back(*round.startVpn);
            startToEngine.push_back(*round.engineConnected - *round.startVpn);
            engineToShown.push_back(*round.times.connect - *round.engineConnected);
        }
        if (status == 0) {
            std::printf("ms per round (%d rounds)\n", kRounds);
            printColumn("bare openvpn: to connected", bareConnect);
            printColumn("home: eye to connected shown", homeConnect);
            printColumn("  of which eye to startVpn", toStart);
            printColumn("  startVpn to engine connected", startToEngine);
            printColumn("  engine connected to shown", engineToShown);
            printColumn("bare openvpn: stop to exit", bareDisconnect);
            printColumn("home: eye to disconnected shown", homeDisconnect);
            std::printf(
                "home connect over bare openvpn (median): %+lld ms\n",
                static_cast<long long>(bench::median(homeConnect) - bench::median(bareConnect)));
        }
    }
    PreferencesStore::setShared(nullptr);
    return status;
}
