// Connect time of the OpenVPN engine against bare OpenVPN with the same profile and the same
// server, round by round in one run, inside network namespaces. Root only.

#include "core/models/vpn_config.h"
#include "core/services/vpn/linux_vpn_service.h"
#include "support/event_loop_waits.h"
#include "support/open_vpn_test_bed.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

using namespace velmo;
using namespace std::chrono_literals;
using test::OpenVpnTestBed;
using test::waitUntil;

constexpr int kRounds = 7;
constexpr char kOpenVpn[] = "/usr/sbin/openvpn";

void run(QCoro::Task<void> task)
{
    bool done = false;
    [](QCoro::Task<void> inner, bool& finished) -> detail::DetachedCoroutine {
        try {
            co_await inner;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "engine call failed: %s\n", error.what());
        }
        finished = true;
    }(std::move(task), done);
    waitUntil([&] { return done; }, 60s);
}

QCoro::Task<OpenVpnPaths> givePaths(OpenVpnPaths paths)
{
    co_return paths;
}

// The engine as shipped, with its timings changed by `adjust`.
std::unique_ptr<LinuxVpnService> makeService(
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

// Milliseconds from `startVpn` to the stage "connected", or none.
std::optional<qint64> engineConnect(const OpenVpnTestBed& bed, LinuxVpnService& service)
{
    QString stage;
    Subscription stages = service.vpnStageStream([&](const QString& next) { stage = next; });
    QElapsedTimer elapsed;
    elapsed.start();
    run(service.startVpn(VpnConfig(QStringLiteral("Bench"),
                                   QString::fromLatin1(OpenVpnTestBed::kUser),
                                   QString::fromLatin1(OpenVpnTestBed::kPassword),
                                   bed.profile(OpenVpnTestBed::Profile::UserPassword),
                                   QStringLiteral("1"), QStringLiteral("bench-server"))));
    const bool connected = waitUntil([&] { return stage == QLatin1String("connected"); }, 60s);
    const qint64 took = elapsed.elapsed();
    run(service.stopVpn());
    stages.cancel();
    return connected ? std::optional<qint64>(took) : std::nullopt;
}

// Milliseconds from starting `openvpn` by hand to its "Initialization Sequence Completed".
std::optional<qint64> bareConnect(const OpenVpnTestBed& bed, const QString& dir)
{
    const QString profile = QDir(dir).filePath(QStringLiteral("bare.ovpn"));
    const QString credentials = QDir(dir).filePath(QStringLiteral("bare-auth.txt"));
    QFile profileFile(profile);
    QFile credentialFile(credentials);
    if (!profileFile.open(QIODevice::WriteOnly) || !credentialFile.open(QIODevice::WriteOnly))
        return std::nullopt;
    profileFile.write(bed.profile(OpenVpnTestBed::Profile::UserPassword).toUtf8());
    credentialFile.write(QByteArray(OpenVpnTestBed::kUser) + '\n' + OpenVpnTestBed::kPassword +
                         '\n');
    profileFile.close();
    credentialFile.close();

    QProcess openvpn;
    openvpn.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray output;
    QObject::connect(&openvpn, &QProcess::readyRead, [&] { output += openvpn.readAll(); });
    QElapsedTimer elapsed;
    elapsed.start();
    openvpn.start(QString::fromLatin1(kOpenVpn),
                  {QStringLiteral("--config"), profile, QStringLiteral("--auth-user-pass"),
                   credentials, QStringLiteral("--dev"), QStringLiteral("VelmoVPN-TAP"),
                   QStringLiteral("--dev-type"), QStringLiteral("tun")});
    const bool connected = waitUntil(
                               [&] {
                                   return output.contains("Initialization Sequence Completed") ||
                                          openvpn.state() == QProcess::NotRunning;
                               },
                               60s) &&
                           output.contains("Initialization Sequence Completed");
    const qint64 took = elapsed.elapsed();
    openvpn.terminate();
    if (!openvpn.waitForFinished(10000))
        openvpn.kill();
    openvpn.waitForFinished(5000);
    return connected ? std::optional<qint64>(took) : std::nullopt;
}

qint64 median(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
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
    QTemporaryDir dirs[4];
    if (!inClient.entered() ||
        !std::all_of(std::begin(dirs), std::end(dirs),
                     [](const QTemporaryDir& dir) { return dir.isValid(); })) {
        std::printf("engine_connect_bench: cannot enter the client namespace\n");
        return 1;
    }

    // The engine as shipped; without its 1 s pause before the start; and without it, its
    // start-up log read every 50 ms instead of 250 ms (OpenVPN writes its progress to the log,
    // not to its output, once it has a log file).
    std::unique_ptr<LinuxVpnService> engines[] = {
        makeService(dirs[0].path()),
        makeService(dirs[1].path(),
                    [](LocalOpenVpnServiceTimings& timings) { timings.settleBeforeStart = 0ms; }),
        makeService(dirs[2].path(),
                    [](LocalOpenVpnServiceTimings& timings) {
                        timings.settleBeforeStart = 0ms;
                        timings.fileMonitor.logPoll = 50ms;
                    }),
    };
    constexpr std::size_t kColumns = std::size(engines) + 1;
    std::vector<qint64> results[kColumns];
    std::printf("%-6s %10s %10s %16s %10s\n", "round", "engine", "no pause", "no pause, 50 ms",
                "openvpn");
    for (int round = 1; round <= kRounds; ++round) {
        std::optional<qint64> took[kColumns];
        for (std::size_t column = 0; column < std::size(engines); ++column)
            took[column] = engineConnect(*bed, *engines[column]);
        took[kColumns - 1] = bareConnect(*bed, dirs[3].path());
        for (std::size_t column = 0; column < kColumns; ++column) {
            if (!took[column]) {
                std::printf("engine_connect_bench: round %d did not connect\n", round);
                return 1;
            }
            results[column].push_back(*took[column]);
        }
        std::printf("%-6d %10lld %10lld %16lld %10lld\n", round, static_cast<long long>(*took[0]),
                    static_cast<long long>(*took[1]), static_cast<long long>(*took[2]),
                    static_cast<long long>(*took[3]));
    }
    qint64 medians[kColumns];
    for (std::size_t column = 0; column < kColumns; ++column)
        medians[column] = median(results[column]);
    std::printf("median %10lld %10lld %16lld %10lld  (ms from start to connected)\n",
                static_cast<long long>(medians[0]), static_cast<long long>(medians[1]),
                static_cast<long long>(medians[2]), static_cast<long long>(medians[3]));
    std::printf("engine adds %lld ms; %lld ms without its pause; %lld ms also with the 50 ms log "
                "read\n",
                static_cast<long long>(medians[0] - medians[3]),
                static_cast<long long>(medians[1] - medians[3]),
                static_cast<long long>(medians[2] - medians[3]));
    return 0;
}
