// From the home's connect control (the eye) to the home showing "connected", and from the
// eye's disconnect to the home showing it disconnected: the whole home screen over the real
// VPN service, engine and OpenVPN in the test bed's network namespaces, as a package user and as
// root, against bare OpenVPN on the same profile and server, round by round in one run.
//
// The driver (root) builds the bed and runs the home in two processes of a copy of itself in the
// bed's client namespace: one as the account "nobody" holding only the file capability
// cap_net_admin+ep, as the package grants it (in secure mode, with /dev/net/tun open to all as
// Debian ships it), one as root. Before each round it makes the tunnel device anew, down as
// `ip tuntap add` leaves it, then up.
//
// "Shown" is the first paint at which the eye and the status block both show the new state.
// The home's own waits keep their shipped values here: only the outside checks (sign-in,
// update, advert) answer at once, and the connect goes to the bed without a lease.

#include "bare_open_vpn.h"
#include "home_on_bed.h"
#include "home_screen_stage.h"

#include "core/providers/localization_host.h"
#include "core/services/vpn/openvpn/local_open_vpn_names.h"
#include "core/services/vpn/openvpn/local_open_vpn_tap_care.h"
#include "core/services/vpn/tap/tap_adapter_service.h"
#include "core/services/vpn/platform_vpn_service.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "l10n/app_localizations.h"
#include "platform/json_file_preferences_store.h"
#include "platform/linux_tunnel_resolvers.h"
#include "road/account_run.h"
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
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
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
// How the driver starts a home side, and how long a side may take for a step.
constexpr char kSideOption[] = "--home-side";
constexpr std::chrono::milliseconds kSideLimit = std::chrono::minutes(3);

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

// The adapter check of the program's connect path: the device is made when it is missing.
QCoro::Task<VpnConnectLoad> withAdapterCheck(TapAdapterService* tap,
                                             decltype(VpnConnectProfileSource::loadForConnect) load,
                                             Server server, bool refresh)
{
    const DriverStatus status = co_await tap->checkDriverStatus();
    if (!status.hasTapAdapter || !status.isFullyInstalled)
        co_await tap->ensureAdapterExists();
    co_return co_await load(std::move(server), refresh);
}

// The home screen in a window with its frames driven by its paints, as the application runs
// it, over the VPN service on the bed, with the tunnel device's service and care and the
// tunnel's resolvers as the program composes them.
class BedHome {
public:
    BedHome(const QString& profile, const QString& profileDir)
        : m_engine(test::makeBedVpnService(profileDir,
                                           [this](LocalOpenVpnServiceOptions& options) {
                                               // The engine as shipped.
                                               options.timings = LocalOpenVpnServiceTimings{};
                                               options.tunnelResolvers =
                                                   std::make_shared<LinuxTunnelResolvers>();
                                               options.makeTap = [this](const auto& engine) {
                                                   LocalOpenVpnTapCareSettings settings;
                                                   settings.tapService = [this] { return &m_tap; };
                                                   return makeLocalOpenVpnTapCare(engine, settings);
                                               };
                                           })),
          m_platform(*m_engine)
    {
        test::runTask(m_tap.initialize());
        m_lease.endActive = [](QString, bool) { return readyTask(); };
        UnifiedVpnService::Setup setup =
            test::bedServiceSetup(profile, m_platform, m_stage.world.vpnStore, m_lease);
        setup.profiles->loadForConnect =
            [this, load = setup.profiles->loadForConnect](Server server, bool refresh) {
                return withAdapterCheck(&m_tap, load, std::move(server), refresh);
            };
        setup.controllerSetup.hooks.tapAdapterService = [this] { return &m_tap; };
        m_vpn = std::make_unique<UnifiedVpnService>(nullptr, m_stage.world.locks, m_stage.world.bus,
                                                    std::move(setup));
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
        test::runTask(m_tap.dispose());
    }

    bool ready()
    {
        return waitUntil([this] { return m_vpn->isInitialized() && eye().config().enabled; }, 60s);
    }

    // The first connect goes through the picker, as a first connect does: its time from the
    // choice of the server to "connected" shown, which includes the engine's first-start work.
    std::optional<qint64> firstConnect()
    {
        click();
        if (!waitUntil([this] { return m_sheetArgs.has_value(); }, 30s))
            return std::nullopt;
        QElapsedTimer elapsed;
        elapsed.start();
        std::optional<qint64> connected;
        {
            ShownWatch shown([this] { return showsConnected(); }, elapsed);
            m_sheetArgs->onServerSelected(test::bedVpnServer(QStringLiteral("1")));
            m_overlays->closeTop();
            if (!waitUntil([&] { return shown.shownAt().has_value(); }, 60s))
                return std::nullopt;
            connected = shown.shownAt();
        }
        if (!waitUntil([this] { return eye().config().enabled; }, 10s))
            return std::nullopt;
        click();
        if (!waitUntil([this] { return showsDisconnected(); }, 30s))
            return std::nullopt;
        return connected;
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
    TapAdapterService m_tap;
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

// The input's lines, read as they come while the event loop runs.
class LineInput {
public:
    LineInput() : m_notifier(STDIN_FILENO, QSocketNotifier::Read)
    {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [this] {
            char chunk[256];
            const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (count <= 0) {
                m_ended = true;
                m_notifier.setEnabled(false);
                return;
            }
            m_pending.append(chunk, count);
        });
    }

    // The next line; nothing once the input ended.
    std::optional<QByteArray> next()
    {
        waitUntil([this] { return m_ended || m_pending.contains('\n'); }, kSideLimit);
        const qsizetype end = m_pending.indexOf('\n');
        if (end < 0)
            return std::nullopt;
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        return line;
    }

private:
    QSocketNotifier m_notifier;
    QByteArray m_pending;
    bool m_ended = false;
};

// The home in a process of its own, as the driver started it: the first connect through the
// picker, then one round each time the driver asks for one on the input, its figures on the
// output. Between rounds the driver readies the tunnel device.
int homeSide(const QString& profileFile)
{
    QFile file(profileFile);
    QTemporaryDir profiles;
    QTemporaryDir scratch;
    if (!file.open(QIODevice::ReadOnly) || !profiles.isValid() || !scratch.isValid()) {
        std::printf("FAILED no profile or no temporary folder\n");
        return 1;
    }
    const QString profile = QString::fromUtf8(file.readAll());
    PreferencesStore::setShared(
        JsonFilePreferencesStore::open(QDir(scratch.path()).filePath("preferences.json")));
    int status = 0;
    {
        BedHome home(profile, profiles.path());
        const std::optional<qint64> first = home.ready() ? home.firstConnect() : std::nullopt;
        if (first)
            std::printf("FIRST %lld\n", static_cast<long long>(*first));
        else {
            std::printf("FAILED the home did not come up or connect\n");
            status = 1;
        }
        LineInput input;
        while (status == 0) {
            std::printf("READY\n");
            const std::optional<QByteArray> asked = input.next();
            if (asked != QByteArray("round"))
                break;
            const HomeRound round = home.connectRound();
            if (!round.times.connect || !round.times.disconnect || !round.startVpn ||
                !round.engineConnected) {
                std::printf("FAILED round\n");
                status = 1;
                break;
            }
            std::printf("ROUND %lld %lld %lld %lld\n", static_cast<long long>(*round.times.connect),
                        static_cast<long long>(*round.times.disconnect),
                        static_cast<long long>(*round.startVpn),
                        static_cast<long long>(*round.engineConnected));
        }
    }
    PreferencesStore::setShared(nullptr);
    return status;
}

// One side's figures, column by column.
struct SideFigures {
    std::vector<qint64> connect, disconnect, toStart, startToEngine, engineToShown;

    bool add(const QByteArray& line)
    {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() != 5 || words.at(0) != "ROUND")
            return false;
        const qint64 shown = words.at(1).toLongLong();
        const qint64 started = words.at(3).toLongLong();
        const qint64 engine = words.at(4).toLongLong();
        connect.push_back(shown);
        disconnect.push_back(words.at(2).toLongLong());
        toStart.push_back(started);
        startToEngine.push_back(engine - started);
        engineToShown.push_back(shown - engine);
        return true;
    }
};

// A home side the driver started, as the package user or as root, and asks for rounds.
class HomeSide {
public:
    explicit HomeSide(const test::AccountRunSetup& setup)
    {
        // Its traces, when QT_LOGGING_RULES asks for them, go where the driver's go.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        test::startAs(setup, m_process);
    }
    ~HomeSide()
    {
        m_process.write("end\n");
        if (!waitUntil([this] { return m_process.state() == QProcess::NotRunning; }, 60s))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    bool ready() { return nextLine().startsWith("READY"); }

    // The time of the side's first connect, once it is ready for rounds.
    std::optional<qint64> firstConnect()
    {
        const QList<QByteArray> words = nextLine().split(' ');
        if (words.size() != 2 || words.at(0) != "FIRST" || !ready())
            return std::nullopt;
        return words.at(1).toLongLong();
    }

    // A round's line ("ROUND ..."), or what came instead; the side is ready again after it.
    QByteArray round()
    {
        m_process.write("round\n");
        const QByteArray line = nextLine();
        if (line.startsWith("ROUND") && !ready())
            return "ENDED after its round";
        return line;
    }

private:
    QByteArray nextLine()
    {
        waitUntil(
            [this] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; },
            kSideLimit);
        return m_process.canReadLine() ? m_process.readLine().trimmed() : QByteArray("ENDED");
    }

    QProcess m_process;
};

bool runIp(const QStringList& arguments)
{
    QProcess ip;
    ip.start(QStringLiteral("/usr/sbin/ip"), arguments);
    return ip.waitForFinished(30000) && ip.exitStatus() == QProcess::NormalExit &&
           ip.exitCode() == 0;
}

// How the tunnel device waits for a round: made by root beforehand and down, as
// `ip tuntap add` leaves it; made and brought up; or missing, as after a restart of the machine,
// for the program to make.
enum class DeviceStart { down, up, missing };

const char* describe(DeviceStart start)
{
    switch (start) {
    case DeviceStart::down:
        return "the device made by root beforehand, down";
    case DeviceStart::up:
        return "the device made by root beforehand, up";
    case DeviceStart::missing:
        return "the device missing";
    }
    return "";
}

bool readyDevice(DeviceStart start)
{
    const QString device = LocalOpenVpnNames::tunnelDevice();
    runIp({QStringLiteral("link"), QStringLiteral("del"), device});
    if (start == DeviceStart::missing)
        return true;
    return runIp({QStringLiteral("tuntap"), QStringLiteral("add"), QStringLiteral("dev"), device,
                  QStringLiteral("mode"), QStringLiteral("tun")}) &&
           (start == DeviceStart::down ||
            runIp({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("dev"), device,
                   QStringLiteral("up")}));
}

void printColumn(const char* name, const std::vector<qint64>& values)
{
    std::printf("  %-34s", name);
    for (const qint64 value : values)
        std::printf(" %5lld", static_cast<long long>(value));
    std::printf("  | median %5lld\n", static_cast<long long>(bench::median(values)));
}

void printSide(const char* who, const SideFigures& side)
{
    std::printf("  %s\n", who);
    printColumn("  eye to connected shown", side.connect);
    printColumn("    of which eye to startVpn", side.toStart);
    printColumn("    startVpn to engine connected", side.startToEngine);
    printColumn("    engine connected to shown", side.engineToShown);
    printColumn("  eye to disconnected shown", side.disconnect);
}

// The rounds of one device start, the package user, root and bare OpenVPN in turn; false when a
// round failed.
bool measure(DeviceStart start, HomeSide& user, HomeSide& root, const OpenVpnTestBed& bed,
             const QString& scratch)
{
    SideFigures userFigures, rootFigures;
    std::vector<qint64> bareConnect, bareDisconnect;
    for (int number = 1; number <= kRounds; ++number) {
        // Who goes first changes from round to round.
        HomeSide& first = number % 2 ? user : root;
        SideFigures& firstFigures = number % 2 ? userFigures : rootFigures;
        HomeSide& second = number % 2 ? root : user;
        SideFigures& secondFigures = number % 2 ? rootFigures : userFigures;
        QByteArray line;
        if (!readyDevice(start) || !firstFigures.add(line = first.round()) || !readyDevice(start) ||
            !secondFigures.add(line = second.round()) || !readyDevice(start)) {
            std::printf("home_connect_bench: %s: round %d failed: %s\n", describe(start), number,
                        line.constData());
            return false;
        }
        const bench::Round bare = bench::bareOpenVpnRound(bed, scratch);
        if (!bare.connect || !bare.disconnect) {
            std::printf("home_connect_bench: %s: bare round %d failed\n", describe(start), number);
            return false;
        }
        bareConnect.push_back(*bare.connect);
        bareDisconnect.push_back(*bare.disconnect);
    }
    std::printf("%s; ms per round (%d rounds)\n", describe(start), kRounds);
    printColumn("bare openvpn: to connected", bareConnect);
    printColumn("bare openvpn: stop to exit", bareDisconnect);
    printSide("package user (cap_net_admin+ep, nobody)", userFigures);
    printSide("root", rootFigures);
    std::printf("package user over root (medians): connect %+lld ms, disconnect %+lld ms\n",
                static_cast<long long>(bench::median(userFigures.connect) -
                                       bench::median(rootFigures.connect)),
                static_cast<long long>(bench::median(userFigures.disconnect) -
                                       bench::median(rootFigures.disconnect)));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nvelmo.app=false"));
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String(kSideOption))
        return homeSide(arguments.at(2));
    if (geteuid() != 0) {
        std::printf("home_connect_bench: needs root (network namespaces, a real OpenVPN server, "
                    "granting the right and taking an account); skipped\n");
        return 0;
    }
    const std::optional<test::Account> nobody = test::Account::nobody();
    if (!nobody || QStandardPaths::findExecutable(QStringLiteral("setcap")).isEmpty()) {
        std::printf("home_connect_bench: needs the account \"nobody\" and setcap; skipped\n");
        return 0;
    }
    QString reason;
    const auto bed = OpenVpnTestBed::create(reason);
    if (!bed) {
        std::printf("home_connect_bench: no test bed here (%s); skipped\n", qPrintable(reason));
        return 0;
    }
    const OpenVpnTestBed::EnterClient inClient(*bed);
    QTemporaryDir scratch;
    // The program as the package grants it, where every account reaches it; root runs the same
    // copy.
    const test::ReachableCopy copy(QCoreApplication::applicationFilePath(), true);
    const test::AccountFolder userHome(nobody->uid, nobody->gid);
    const test::AccountFolder rootHome(0, 0);
    if (!inClient.entered() || !scratch.isValid() || !copy.failure().isEmpty() ||
        !userHome.ready() || !rootHome.ready()) {
        std::printf("home_connect_bench: cannot set the sides up %s\n", qPrintable(copy.failure()));
        return 1;
    }
    const QString profile = QDir(copy.folder()).filePath(QStringLiteral("bed.ovpn"));
    QFile profileFile(profile);
    if (!profileFile.open(QIODevice::WriteOnly) ||
        profileFile.write(bed->profile(OpenVpnTestBed::Profile::UserPassword).toUtf8()) < 0 ||
        !profileFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther)) {
        std::printf("home_connect_bench: cannot write the profile\n");
        return 1;
    }
    profileFile.close();

    const auto sideSetup = [&](std::optional<test::Account> account, const QString& home) {
        test::AccountRunSetup setup;
        setup.program = copy.program();
        setup.arguments = {QString::fromLatin1(kSideOption), profile};
        setup.account = account;
        setup.networkNamespace = bed->clientSide().fd();
        setup.ownTunNode = true;
        setup.environment.insert(QStringLiteral("HOME"), home);
        setup.environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
        setup.environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const char* name : {"QT_LOGGING_RULES", "QT_MESSAGE_PATTERN"})
            if (qEnvironmentVariableIsSet(name))
                setup.environment.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
        return setup;
    };
    // One side at a time makes its first connect: both use the one tunnel device.
    if (!readyDevice(DeviceStart::down)) {
        std::printf("home_connect_bench: cannot make the tunnel device\n");
        return 1;
    }
    HomeSide user(sideSetup(nobody, userHome.path()));
    const std::optional<qint64> userFirst = user.firstConnect();
    if (!userFirst) {
        std::printf("home_connect_bench: the package user's home did not come up or connect\n");
        return 1;
    }
    readyDevice(DeviceStart::down);
    HomeSide root(sideSetup(std::nullopt, rootHome.path()));
    const std::optional<qint64> rootFirst = root.firstConnect();
    if (!rootFirst) {
        std::printf("home_connect_bench: root's home did not come up or connect\n");
        return 1;
    }
    std::printf("first connect of each home process, through the picker, the device made by root "
                "beforehand and down (ms): package user %lld, root %lld\n",
                static_cast<long long>(*userFirst), static_cast<long long>(*rootFirst));
    for (const DeviceStart start : {DeviceStart::down, DeviceStart::up})
        if (!measure(start, user, root, *bed, scratch.path()))
            return 1;
    // Last: a program that cannot make the device fails here, and its home is left in error.
    if (!measure(DeviceStart::missing, user, root, *bed, scratch.path()))
        std::printf("home_connect_bench: from a missing device the program did not connect\n");
    return 0;
}
