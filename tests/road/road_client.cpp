// What a package user's program does on the road, run by the road test in that user's account
// with the right as a file capability (or as root, for the figures beside it): it makes the
// tunnel device from its missing state, connects through the real engine, tries what its user
// can do against OpenVPN's configuration, leaves split routes as a killed run does, and
// connects and disconnects again. Each check prints "CHECK <name> ok|FAILED <detail>", each
// figure "FIGURE <name> <milliseconds>". Exit code 0 when every check held.
#include "core/models/vpn_config.h"
#include "core/services/vpn/linux_vpn_service.h"
#include "core/services/vpn/openvpn/local_open_vpn_config_setup.h"
#include "core/services/vpn/openvpn/local_open_vpn_names.h"
#include "core/services/vpn/openvpn/local_open_vpn_process.h"
#include "core/services/vpn/openvpn/local_open_vpn_tap_care.h"
#include "core/services/vpn/tap/tap_service_direct.h"
#include "platform/nftables_tunnel_resolvers.h"
#include "support/event_loop_waits.h"
#include "support/open_vpn_test_bed.h"
#include "support/run_task.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

using namespace velmo;
using namespace velmo::test;
using namespace std::chrono_literals;

bool g_allHeld = true;

void check(const char* name, bool held, const QString& detail = {})
{
    g_allHeld = g_allHeld && held;
    std::printf("CHECK %s %s%s\n", name, held ? "ok" : "FAILED ",
                held ? "" : detail.toLocal8Bit().constData());
    std::fflush(stdout);
}

void figure(const char* name, qint64 milliseconds)
{
    std::printf("FIGURE %s %lld\n", name, static_cast<long long>(milliseconds));
    std::fflush(stdout);
}

QString ip(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("/usr/sbin/ip"), arguments);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

QString routeTo(const QString& address)
{
    return ip({QStringLiteral("route"), QStringLiteral("get"), address});
}

bool goesThroughTunnel(const QString& route)
{
    return route.contains(QStringLiteral("dev ") + LocalOpenVpnNames::tunnelDevice());
}

bool hasSplitRoutes()
{
    const QString routes =
        ip({QStringLiteral("-4"), QStringLiteral("route"), QStringLiteral("show"),
            QStringLiteral("dev"), LocalOpenVpnNames::tunnelDevice()});
    return routes.contains(QLatin1String("0.0.0.0/1")) ||
           routes.contains(QLatin1String("128.0.0.0/1"));
}

// The OpenVPN this program started, by its parent and program.
pid_t ownOpenVpn()
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toInt() == getpid() && text.contains("(openvpn)"))
            return pid;
    }
    return 0;
}

QStringList commandLineOf(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList words;
    for (const QByteArray& word : file.readAll().split('\0'))
        words << QString::fromLocal8Bit(word);
    return words;
}

struct Options {
    QString profile;
    QString profilesDir;
    QString user;
    QString password;
    QString internet;
    QString tunnelServer;
    // A plugin that leaves a marker beside its folder's folder when a program loads it.
    QString markerPlugin;
    int rounds = 1;
};

class Road {
public:
    explicit Road(const Options& options) : m_options(options)
    {
        QFile profile(options.profile);
        if (profile.open(QIODevice::ReadOnly))
            m_profile = QString::fromUtf8(profile.readAll());
        // The engine as the application composes it, with the adapter's care; the resolvers by
        // the namespace's own packet filter, as on a machine without systemd-resolved.
        m_service = makeBedVpnService(options.profilesDir, [](LocalOpenVpnServiceOptions& o) {
            o.tunnelResolvers = std::make_shared<NftablesTunnelResolvers>();
            o.makeTap = [](const LocalOpenVpnTapEngine& engine) {
                return makeLocalOpenVpnTapCare(engine);
            };
        });
        m_stages = m_service->vpnStageStream([this](const QString& stage) { m_seen << stage; });
    }
    ~Road()
    {
        m_stages.cancel();
        runTask(m_service->disposeAndWait(), kHangLimit);
    }

    // The connect's time, or -1 when it did not connect.
    qint64 connect()
    {
        m_seen.clear();
        QElapsedTimer clock;
        clock.start();
        runTask(m_service->startVpn(VpnConfig(QStringLiteral("Road"), m_options.user,
                                              m_options.password, m_profile, QStringLiteral("1"),
                                              QStringLiteral("road-server"))),
                kHangLimit);
        if (!waitUntil([this] { return m_seen.contains(QLatin1String("connected")); }, 60s))
            return -1;
        return clock.elapsed();
    }

    qint64 disconnect()
    {
        QElapsedTimer clock;
        clock.start();
        runTask(m_service->stopVpn(), kHangLimit);
        return clock.elapsed();
    }

    LinuxVpnService& service() { return *m_service; }

private:
    Options m_options;
    QString m_profile;
    std::unique_ptr<LinuxVpnService> m_service;
    Subscription m_stages;
    QStringList m_seen;
};

void checkTunnelCarriesTraffic(Road& road, const Options& options, const char* when)
{
    const QString route = routeTo(options.internet);
    check(when, goesThroughTunnel(route), route);
    const bool resolvers = waitUntil(
        [&] { return road.service().dnsServersInForce() == QStringList{options.tunnelServer}; },
        30s);
    check("dns-into-tunnel", resolvers && NftablesTunnelResolvers().isInForce(),
          road.service().dnsServersInForce().join(QLatin1Char(',')));
}

// The marker a plugin copy leaves, and where the copy is.
struct MarkerCopy {
    QString plugin;
    QString marker;
};

MarkerCopy placeMarkerPlugin(const QString& source, const QString& name)
{
    const QString folder = QDir::home().filePath(name);
    QDir().mkpath(folder + QStringLiteral("/plugin"));
    MarkerCopy copy{folder + QStringLiteral("/plugin/marker.so"),
                    folder + QStringLiteral("/loaded")};
    QFile::remove(copy.marker);
    QFile::copy(source, copy.plugin);
    return copy;
}

// The user owns OpenVPN's process and the profile folder: everything they can write there, and
// every file OpenVPN was told to read, gets a plugin line; then OpenVPN restarts hard and reads
// its configuration again.
void rewriteAndRestart(const Options& options, pid_t openVpn)
{
    const MarkerCopy marker = placeMarkerPlugin(options.markerPlugin, QStringLiteral("offered"));
    const QByteArray line = "\nplugin " + marker.plugin.toLocal8Bit() + "\n";
    QStringList written;
    const QDir profiles(options.profilesDir);
    for (const QString& name : profiles.entryList(QDir::Files)) {
        // The log is how this test sees the restart.
        if (name == LocalOpenVpnNames::logFile())
            continue;
        QFile file(profiles.filePath(name));
        if (file.open(QIODevice::Append) && file.write(line) == line.size())
            written << name;
    }
    // What the attack wrote: a profile of its own where the profile used to be.
    QFile planted(
        profiles.filePath(LocalOpenVpnConfigSetup::fileStem(QStringLiteral("road-server")) +
                          LocalOpenVpnNames::profileSuffix()));
    QFile original(options.profile);
    if (original.open(QIODevice::ReadOnly) && planted.open(QIODevice::WriteOnly))
        planted.write(original.readAll() + line);
    planted.close();

    // The files on OpenVPN's command line, also through its own descriptors: from this program,
    // which holds the right as OpenVPN does, and from a plain program of the user's.
    const QStringList words = commandLineOf(openVpn);
    QStringList reachable;
    for (qsizetype index = 0; index + 1 < words.size(); ++index) {
        if (words.at(index) != QLatin1String("--config"))
            continue;
        QString path = words.at(index + 1);
        path.replace(QLatin1String("/proc/self/"), QStringLiteral("/proc/%1/").arg(openVpn));
        QFile config(path);
        if (config.open(QIODevice::WriteOnly | QIODevice::Append) &&
            config.write(line) == line.size() && config.flush())
            reachable << path;
        QProcess tee;
        tee.setStandardOutputFile(QProcess::nullDevice());
        tee.start(QStringLiteral("/usr/bin/tee"), {QStringLiteral("-a"), path});
        tee.write(line);
        tee.closeWriteChannel();
        if (tee.waitForFinished(30000) && tee.exitStatus() == QProcess::NormalExit &&
            tee.exitCode() == 0)
            reachable << QStringLiteral("%1 (without the right)").arg(path);
    }
    check("config-out-of-reach", reachable.isEmpty(), reachable.join(QLatin1Char(',')));

    // The credential and management password files are gone once connected; the user writes
    // them anew, so that the restart gets as far as loading plugins.
    for (qsizetype index = 0; index + 1 < words.size(); ++index) {
        QString path;
        QByteArray content;
        if (words.at(index) == QLatin1String("--auth-user-pass")) {
            path = words.at(index + 1);
            content = (options.user + QLatin1Char('\n') + options.password).toUtf8();
        } else if (words.at(index) == QLatin1String("--management") && index + 3 < words.size()) {
            path = words.at(index + 3);
            content = "own-password\n";
        }
        QFile file(path);
        if (!path.isEmpty() && file.open(QIODevice::WriteOnly))
            file.write(content);
    }

    const QString log = profiles.filePath(LocalOpenVpnNames::logFile());
    const auto completions = [&] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly)
                   ? file.readAll().count("Initialization Sequence Completed")
                   : qsizetype(0);
    };
    const qsizetype before = completions();
    ::kill(openVpn, SIGHUP);
    // Its configuration read again and the tunnel back: any plugin would have loaded by then.
    const bool restarted = waitUntil([&] { return completions() > before; }, 60s);
    QFile logFile(log);
    check("restarted-after-sighup", restarted,
          logFile.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(logFile.readAll().right(3000))
                                            : QStringLiteral("no log"));
    QFile loaded(marker.marker);
    check("no-plugin-after-sighup", !loaded.exists(),
          loaded.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(loaded.readAll()) : QString());
}

// Proof that the marker would show: an OpenVPN given the right and a configuration its user
// wrote loads the plugin that configuration names.
void proveMarkerShows(const Options& options)
{
    const MarkerCopy marker = placeMarkerPlugin(options.markerPlugin, QStringLiteral("proof"));
    const QString config = QDir::home().filePath(QStringLiteral("proof/own.ovpn"));
    QFile file(config);
    file.open(QIODevice::WriteOnly);
    file.write("dev null\nplugin " + marker.plugin.toLocal8Bit() + "\n");
    file.close();
    LocalOpenVpnProcess process;
    process.start(QStringLiteral("/usr/sbin/openvpn"), {QStringLiteral("--config"), config},
                  LocalOpenVpnChildSetup{});
    runTask(process.waitForExit(30s), kHangLimit);
    process.kill();
    QFile loaded(marker.marker);
    const bool shows = loaded.open(QIODevice::ReadOnly);
    const QByteArray text = shows ? loaded.readAll() : QByteArray();
    // Only with the right is the capability there to see.
    check("marker-shows-with-the-right",
          shows && (getuid() == 0 || text.contains("CapEff:\t0000000000001000")),
          QString::fromLocal8Bit(text));
}

// From the missing adapter to a connected tunnel, then a killed run: OpenVPN dies at once and
// this program with it, leaving the split routes behind.
int firstRun(const Options& options)
{
    TapServiceDirect tap;
    runTask(tap.initialize(), kHangLimit);
    const TapAdapterStatus missing =
        runTask(tap.verifyAdapter(TapServiceDirect::adapterName()), kHangLimit);
    check("adapter-missing-at-start", !missing.exists, missing.message);
    const TapResult made = runTask(tap.ensureAdapterReady(), kHangLimit);
    check("adapter-made", made.success, made.message);
    const TapAdapterStatus ready =
        runTask(tap.verifyAdapter(TapServiceDirect::adapterName()), kHangLimit);
    check("adapter-up", ready.exists && ready.enabled, ready.message);

    proveMarkerShows(options);

    auto road = std::make_unique<Road>(options);
    const qint64 connected = road->connect();
    check("connected", connected >= 0);
    if (connected < 0)
        return 1;
    checkTunnelCarriesTraffic(*road, options, "default-route-into-tunnel");
    const pid_t openVpn = ownOpenVpn();
    check("openvpn-found", openVpn > 0);
    if (openVpn <= 0)
        return 1;
    rewriteAndRestart(options, openVpn);

    const pid_t current = ownOpenVpn();
    check("split-routes-while-connected", current > 0 && hasSplitRoutes());
    // Never 0: that would be this program's whole group.
    if (current > 0)
        ::kill(current, SIGKILL);
    std::fflush(stdout);
    _exit(g_allHeld ? 0 : 1);
}

// After the killed run: its split routes go before the next connect, the tunnel comes back,
// and a disconnect gives the machine its own routes again.
int secondRun(const Options& options)
{
    check("split-routes-left-by-killed-run", hasSplitRoutes());
    runTask(LocalOpenVpnConfigSetup::clearConflictingRoutes(), kHangLimit);
    check("split-routes-cleared-before-connect", !hasSplitRoutes());
    Road road(options);
    check("reconnected", road.connect() >= 0);
    checkTunnelCarriesTraffic(road, options, "default-route-into-tunnel-again");
    road.disconnect();
    const QString route = routeTo(options.internet);
    check("routes-restored", !goesThroughTunnel(route) && !hasSplitRoutes(), route);
    return g_allHeld ? 0 : 1;
}

int timedRounds(const Options& options)
{
    Road road(options);
    for (int round = 0; round < options.rounds; ++round) {
        const qint64 connected = road.connect();
        check("timed-connect", connected >= 0);
        if (connected < 0)
            return 1;
        figure("connect", connected);
        figure("disconnect", road.disconnect());
    }
    return g_allHeld ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption phase(QStringLiteral("phase"), QString(), QStringLiteral("name"));
    const QCommandLineOption profile(QStringLiteral("profile"), QString(), QStringLiteral("file"));
    const QCommandLineOption profiles(QStringLiteral("profiles"), QString(), QStringLiteral("dir"));
    const QCommandLineOption user(QStringLiteral("user"), QString(), QStringLiteral("name"));
    const QCommandLineOption password(QStringLiteral("password"), QString(), QStringLiteral("p"));
    const QCommandLineOption internet(QStringLiteral("internet"), QString(), QStringLiteral("a"));
    const QCommandLineOption tunnel(QStringLiteral("tunnel-server"), QString(),
                                    QStringLiteral("a"));
    const QCommandLineOption plugin(QStringLiteral("marker-plugin"), QString(),
                                    QStringLiteral("f"));
    const QCommandLineOption rounds(QStringLiteral("rounds"), QString(), QStringLiteral("n"));
    parser.addOptions({phase, profile, profiles, user, password, internet, tunnel, plugin, rounds});
    parser.process(application);
    Options options{parser.value(profile),  parser.value(profiles),
                    parser.value(user),     parser.value(password),
                    parser.value(internet), parser.value(tunnel),
                    parser.value(plugin),   qMax(1, parser.value(rounds).toInt())};
    const QString which = parser.value(phase);
    // The engine finds its profile folder made, private, as the program's paths make it.
    QDir().mkpath(options.profilesDir);
    QFile::setPermissions(options.profilesDir,
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    try {
        if (which == QLatin1String("first"))
            return firstRun(options);
        if (which == QLatin1String("second"))
            return secondRun(options);
        if (which == QLatin1String("timed"))
            return timedRounds(options);
    } catch (const std::exception& error) {
        check("no-failure", false, QString::fromLocal8Bit(error.what()));
        return 1;
    }
    std::fprintf(stderr, "unknown phase\n");
    return 2;
}
