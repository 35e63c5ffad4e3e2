// Connect and disconnect times of the OpenVPN engine and of the VPN service above it, against
// bare OpenVPN with the same profile and the same server, round by round in one run, inside
// network namespaces. Root only.

#include "bare_open_vpn.h"

#include "core/events/app_event_bus.h"
#include "core/managers/unified_lock_service.h"
#include "core/models/vpn_config.h"
#include "core/services/vpn/linux_vpn_service.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "core/state/vpn_connection_state_store.h"
#include "platform/json_file_preferences_store.h"
#include "platform/process_table.h"
#include "support/event_loop_waits.h"
#include "support/open_vpn_test_bed.h"
#include "support/unified_vpn_on_test_bed.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace velmo;
using namespace std::chrono_literals;
using test::OpenVpnTestBed;
using test::waitUntil;

using bench::kOpenVpn;
using bench::median;
using bench::Round;

constexpr int kRounds = 5;

// Milliseconds on the clock QElapsedTimer reads.
qint64 monotonicNow()
{
    QElapsedTimer now;
    now.start();
    return now.msecsSinceReference();
}

// Notes the moment the OpenVPN that runs a profile of `profileDir` exits, as the kernel reports
// it through a process descriptor. A thread of its own waits on it: the event loop may be busy
// with the exit's handling when the process goes.
class ExitWatch {
public:
    ExitWatch(const QString& profileDir, const QElapsedTimer& clock)
        : m_started(clock.msecsSinceReference())
    {
        int descriptor = -1;
        for (const ProcessInfo& process : ProcessTable::list())
            if (process.arguments.join(QLatin1Char(' ')).contains(profileDir) &&
                process.arguments.contains(QStringLiteral("--management")))
                descriptor = int(::syscall(SYS_pidfd_open, pid_t(process.pid), 0));
        if (descriptor < 0)
            return;
        m_waiter = std::thread([this, descriptor] {
            pollfd exit{descriptor, POLLIN, 0};
            if (::poll(&exit, 1, 30000) == 1)
                m_exitedAt = monotonicNow();
            ::close(descriptor);
        });
    }
    ~ExitWatch()
    {
        if (m_waiter.joinable())
            m_waiter.join();
    }
    // Milliseconds from the start of `clock` to the exit; waits for it.
    std::optional<qint64> exited()
    {
        if (m_waiter.joinable())
            m_waiter.join();
        if (m_exitedAt < 0)
            return std::nullopt;
        return m_exitedAt - m_started;
    }

private:
    qint64 m_started;
    std::atomic<qint64> m_exitedAt{-1};
    std::thread m_waiter;
};

void run(QCoro::Task<void> task)
{
    bool done = false;
    [](QCoro::Task<void> inner, bool& finished) -> detail::DetachedCoroutine {
        try {
            co_await inner;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "call failed: %s\n", error.what());
        }
        finished = true;
    }(std::move(task), done);
    waitUntil([&] { return done; }, 60s);
}

QCoro::Task<OpenVpnPaths> givePaths(OpenVpnPaths paths)
{
    co_return paths;
}

QCoro::Task<void> leaseEnded(QString, bool)
{
    co_return;
}

// The engine as shipped, with its timings changed by `adjust`.
std::unique_ptr<LinuxVpnService> makeEngine(
    const QString& profileDir,
    std::function<void(LocalOpenVpnServiceTimings&)> adjust = [](auto&) {})
{
    const OpenVpnPaths paths{QString::fromLatin1(kOpenVpn), profileDir};
    return std::make_unique<LinuxVpnService>([paths, adjust] {
        LocalOpenVpnServiceOptions options;
        options.resolvePaths = [paths] { return givePaths(paths); };
        options.childSetup = LocalOpenVpnChildSetup{};
        adjust(options.timings);
        return std::make_unique<LocalOpenVpnService>(std::move(options));
    });
}

// From `startVpn` to the stage "connected", and from `stopVpn` to its end (process gone,
// clean-up done) and the stage "disconnected" heard.
Round engineRound(const OpenVpnTestBed& bed, LinuxVpnService& engine, const QString& profileDir)
{
    QString stage;
    Subscription stages = engine.vpnStageStream([&](const QString& next) { stage = next; });
    Round round;
    QElapsedTimer elapsed;
    elapsed.start();
    run(engine.startVpn(VpnConfig(QStringLiteral("Bench"),
                                  QString::fromLatin1(OpenVpnTestBed::kUser),
                                  QString::fromLatin1(OpenVpnTestBed::kPassword),
                                  bed.profile(OpenVpnTestBed::Profile::UserPassword),
                                  QStringLiteral("1"), QStringLiteral("bench-server"))));
    if (waitUntil([&] { return stage == QLatin1String("connected"); }, 60s))
        round.connect = elapsed.elapsed();
    elapsed.restart();
    ExitWatch exit(profileDir, elapsed);
    run(engine.stopVpn());
    // The stage stream is heard later than the stop returns.
    if (waitUntil([&] { return stage == QLatin1String("disconnected"); }, 10s))
        round.disconnect = elapsed.elapsed();
    round.exited = exit.exited();
    stages.cancel();
    return round;
}

// The VPN service's connect to the bed's server until its state is connected, and its user
// disconnect until the state is disconnected.
Round serviceRound(UnifiedVpnService& service, const QString& profileDir)
{
    Round round;
    QElapsedTimer elapsed;
    elapsed.start();
    run(service.connectVpn(AuthData::velmoGuest(), test::bedServer()));
    if (service.connectionState() == VpnConnectionState::connected)
        round.connect = elapsed.elapsed();
    elapsed.restart();
    ExitWatch exit(profileDir, elapsed);
    run(service.disconnectVpn(false, QStringLiteral("user")));
    if (service.connectionState() == VpnConnectionState::disconnected)
        round.disconnect = elapsed.elapsed();
    round.exited = exit.exited();
    return round;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    if (geteuid() != 0) {
        std::printf("engine_connect_bench: needs root (network namespaces and a real OpenVPN "
                    "server); skipped\n");
        return 0;
    }
    QString reason;
    const auto bed = OpenVpnTestBed::create(reason);
    if (!bed) {
        std::printf("engine_connect_bench: no test bed here (%s); skipped\n", qPrintable(reason));
        return 0;
    }
    const OpenVpnTestBed::EnterClient inClient(*bed);
    std::array<QTemporaryDir, 4> dirs;
    if (!inClient.entered() || !std::all_of(dirs.begin(), dirs.end(), [](const QTemporaryDir& dir) {
            return dir.isValid();
        })) {
        std::printf("engine_connect_bench: cannot enter the client namespace\n");
        return 1;
    }
    PreferencesStore::setShared(
        JsonFilePreferencesStore::open(QDir(dirs[3].path()).filePath("preferences.json")));

    // The engine as shipped; with the waits it had before (1 s before the start, 250 ms
    // between the device's down and up); and the VPN service over a shipped engine.
    const auto engine = makeEngine(dirs[0].path());
    const auto before = makeEngine(dirs[1].path(), [](LocalOpenVpnServiceTimings& timings) {
        timings.settleBeforeStart = 1s;
        timings.cleanup.deviceResetPause = 250ms;
    });
    const auto serviceEngine = makeEngine(dirs[2].path());
    AppEventBus bus;
    UnifiedLockService locks;
    VpnConnectionStateStore store;
    VpnSessionLeaseHooks lease;
    lease.endActive = leaseEnded;
    UnifiedVpnService service(nullptr, locks, bus,
                              test::bedServiceSetup(*bed, *serviceEngine, store, lease));
    run(service.initialize());

    constexpr std::size_t kColumns = 4;
    const char* names[kColumns] = {"openvpn", "engine", "engine before", "service"};
    std::vector<qint64> connects[kColumns];
    std::vector<qint64> disconnects[kColumns];
    // From the exit of the column's own OpenVPN to its disconnect's end.
    std::vector<qint64> afterExit[kColumns];
    std::printf("ms to connected | to disconnected\n%-6s", "round");
    for (const char* name : names)
        std::printf(" %15s", name);
    std::printf("\n");
    for (int number = 1; number <= kRounds; ++number) {
        const Round rounds[kColumns] = {bench::bareOpenVpnRound(*bed, dirs[3].path()),
                                        engineRound(*bed, *engine, dirs[0].path()),
                                        engineRound(*bed, *before, dirs[1].path()),
                                        serviceRound(service, dirs[2].path())};
        std::printf("%-6d", number);
        for (std::size_t column = 0; column < kColumns; ++column) {
            const Round& round = rounds[column];
            if (!round.connect || !round.disconnect) {
                std::printf("\nengine_connect_bench: round %d of %s failed\n", number,
                            names[column]);
                return 1;
            }
            connects[column].push_back(*round.connect);
            disconnects[column].push_back(*round.disconnect);
            if (round.exited)
                afterExit[column].push_back(*round.disconnect - *round.exited);
            std::printf(" %7lld | %5lld", static_cast<long long>(*round.connect),
                        static_cast<long long>(*round.disconnect));
        }
        std::printf("\n");
    }
    std::printf("median");
    for (std::size_t column = 0; column < kColumns; ++column)
        std::printf(" %7lld | %5lld", static_cast<long long>(median(connects[column])),
                    static_cast<long long>(median(disconnects[column])));
    std::printf("\nover bare openvpn (median):\n");
    for (std::size_t column = 1; column < kColumns; ++column)
        std::printf("  %-14s connect %+6lld ms, disconnect %+6lld ms; disconnected %lld ms after "
                    "its own OpenVPN exited\n",
                    names[column],
                    static_cast<long long>(median(connects[column]) - median(connects[0])),
                    static_cast<long long>(median(disconnects[column]) - median(disconnects[0])),
                    static_cast<long long>(median(afterExit[column])));
    PreferencesStore::setShared(nullptr);
    return 0;
}
