// The service API on 127.0.0.1 for trying the program on this machine. Stops on SIGINT,
// SIGTERM and SIGHUP and then takes down everything it made.
#include "core/utils/build_settings.h"
#include "demo_service.h"
#include "demo_uplink.h"
#include "dns_forwarder.h"
#include "support/network_namespace.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QUrl>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

namespace {

// The signal handler writes to end 1, and the notifier reads end 0. This turns a signal into an
// event-loop wakeup.
int g_signalPipe[2] = {-1, -1};

// Only write() runs in the handler, one byte per signal. Its result is ignored because a handler
// has no way to report it.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto sent = ::write(g_signalPipe[1], &byte, 1);
}

void say(const QString& line)
{
    // The flush after each line lets a reader on a pipe see each message immediately.
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

struct Options {
    quint16 port = 0;
    // The resolver the pushed one forwards to, in place of this host's.
    std::optional<QHostAddress> upstreamDns;
};

constexpr char kUsage[] = "usage: velmo_demo_service [--port N] [--dns IPv4-ADDRESS]";

std::optional<Options> parseOptions(const QStringList& arguments, QString& error)
{
    Options options;
    // The default port is the port of the built-in API base URL, or 18470 if that URL has none.
    options.port = quint16(QUrl(QString::fromLatin1(velmo::build_settings::kApiBase)).port(18470));
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // Both "--port=N" and "--port N" are accepted. The name is the text before the first '='.
        const QString name = argument.section(QLatin1Char('='), 0, 0);
        if (name != QLatin1String("--port") && name != QLatin1String("--dns")) {
            error = QStringLiteral("unknown argument: %1\n%2").arg(argument, QLatin1String(kUsage));
            return std::nullopt;
        }
        QString value;
        if (argument.contains(QLatin1Char('=')))
            value = argument.section(QLatin1Char('='), 1);
        else if (i + 1 < arguments.size())
            value = arguments.at(++i);
        if (name == QLatin1String("--port")) {
            bool ok = false;
            const uint port = value.toUInt(&ok);
            // Only ports 1 to 65535 are accepted.
            if (!ok || port == 0 || port > 65535) {
                error = QStringLiteral("not a port: %1").arg(value);
                return std::nullopt;
            }
            options.port = quint16(port);
        } else {
            const QHostAddress address(value);
            if (address.protocol() != QAbstractSocket::IPv4Protocol) {
                error = QStringLiteral("not an IPv4 address: %1").arg(value);
                return std::nullopt;
            }
            options.upstreamDns = address;
        }
    }
    return options;
}

QString fileText(const QString& path)
{
    QFile file(path);
    // Reads at most 64 KiB. The result is empty when the file cannot be opened.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.read(64 * 1024)) : QString();
}

// The names and addresses of this run's server: unique per process, so that a test's demo
// and a newcomer's never meet.
velmo::test::OpenVpnTestBed::HostLink hostLinkFor(pid_t pid)
{
    const std::string n = std::to_string(20 + pid % 200);
    return {"velmo-demo-" + std::to_string(pid),
            "vdemo" + std::to_string(pid),
            "10.213." + n + ".1",
            "10.213." + n + ".2",
            "10.214." + n + ".0",
            "10.216." + n + ".0"};
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QString error;
    const auto options = parseOptions(application.arguments(), error);
    if (!options) {
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        // Exit code 2 means bad arguments; 1 means a setup failure.
        return 2;
    }

    // SOCK_CLOEXEC keeps both ends out of the programs started through exec, such as `ip`.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) {
        std::perror("velmo_demo_service: socketpair");
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    ::sigemptyset(&action.sa_mask);
    // With SA_RESTART, system calls interrupted by these signals resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(number, &action, nullptr);
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    // Drains one byte and leaves the event loop. All teardown happens after exec() returns.
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &application, [] {
        char byte = 0;
        [[maybe_unused]] const auto taken = ::read(g_signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });

    QString reason;
    const auto link = hostLinkFor(::getpid());
    // Null on failure, with `reason` filled in. The service still starts without it.
    auto vpnServer = velmo::test::OpenVpnTestBed::createLinkedToHost(link, reason);
    std::unique_ptr<velmo::demo::DemoUplink> uplink;
    std::unique_ptr<velmo::demo::DnsForwarder> resolver;
    std::optional<QHostAddress> upstreamDns = options->upstreamDns;
    if (vpnServer) {
        // The uplink's failures do not stop start-up; they are reported below.
        uplink = std::make_unique<velmo::demo::DemoUplink>(*vpnServer, link, ::getpid());
        // --dns takes precedence over this host's resolvers. Otherwise the first reachable one is
        // used, or none.
        if (!upstreamDns) {
            const auto found = velmo::demo::reachableResolvers(
                fileText(QStringLiteral("/etc/resolv.conf")),
                fileText(QStringLiteral("/run/systemd/resolve/resolv.conf")));
            if (!found.isEmpty())
                upstreamDns = found.first();
        }
        // In the server's namespace, where the pushed address lives; its upstream queries
        // leave as the tunnel's traffic does.
        const velmo::test::EnterNamespace inServer(vpnServer->serverSide().fd());
        // Even without an upstream the forwarder listens and answers every query with SERVFAIL.
        resolver = std::make_unique<velmo::demo::DnsForwarder>(
            QHostAddress(vpnServer->tunnelServer()), quint16(53), upstreamDns);
    }
    std::optional<QString> pushedResolver;
    // A resolver is pushed only when both sockets were bound.
    if (resolver && resolver->listening())
        pushedResolver = vpnServer->tunnelServer();
    std::unique_ptr<velmo::demo::DemoService> service;
    try {
        // vpnServer.get() may be null here. Exceptions from the service end the program with code
        // 1.
        service = std::make_unique<velmo::demo::DemoService>(options->port, vpnServer.get(),
                                                             pushedResolver);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmo_demo_service: %s\n", e.what());
        return 1;
    }

    say(QStringLiteral("Velmo demo service at %1").arg(service->apiBase()));
    say(QStringLiteral("Demo account: %1  password: %2")
            .arg(QLatin1String(velmo::demo::kDemoEmail),
                 QLatin1String(velmo::demo::kDemoPassword)));
    say(QStringLiteral("Fleet: %1 servers in %2 countries")
            .arg(service->fleetSize())
            .arg(service->countries()));
    if (vpnServer) {
        say(QStringLiteral("Demo VPN server: %1 tunnel %2 namespace %3")
                .arg(vpnServer->serverAddress(), vpnServer->tunnelServer(),
                     QString::fromStdString(link.namespaceName)));
        if (!uplink->serverPinned())
            say(QStringLiteral("Could not pin the route to the demo VPN server; a connect may "
                               "send its packets through the default gateway."));
        if (!uplink->forwarding())
            say(QStringLiteral("The tunnel reaches the demo VPN server only: %1.")
                    .arg(uplink->failure()));
        else if (!uplink->hasUpstream())
            say(QStringLiteral("No upstream route on this machine: the tunnel reaches the demo "
                               "VPN server and nothing beyond it."));
        if (pushedResolver && upstreamDns)
            say(QStringLiteral("Pushed resolver: %1 forwarding to %2")
                    .arg(*pushedResolver, upstreamDns->toString()));
        else if (pushedResolver)
            say(QStringLiteral("Pushed resolver: %1, with no resolver of this machine to "
                               "forward to: every lookup through the tunnel fails.")
                    .arg(*pushedResolver));
        else
            say(QStringLiteral("No resolver in the tunnel (%1): lookups through the tunnel fail.")
                    .arg(resolver->error()));
    } else {
        say(QStringLiteral("No demo VPN server (%1): connecting will fail. Run as root for a "
                           "real tunnel.")
                .arg(reason));
    }
    say(QStringLiteral("Ready. Ctrl+C stops the demo."));

    // Teardown runs in reverse order of creation. The server goes last, because the forwarder and
    // uplink were set up in its namespace and on its link.
    const int status = QCoreApplication::exec();
    service.reset();
    resolver.reset();
    uplink.reset();
    // Its servers, namespace, link and files.
    vpnServer.reset();
    say(QStringLiteral("Demo service stopped."));
    return status;
}
