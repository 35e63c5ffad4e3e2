// The service API on 127.0.0.1 for trying the program on this machine. Stops on SIGINT,
// SIGTERM and SIGHUP and then takes down everything it made.
#include "core/utils/build_settings.h"
#include "demo_service.h"

#include <QCoreApplication>
#include <QProcess>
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

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto sent = ::write(g_signalPipe[1], &byte, 1);
}

void say(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::optional<quint16> portArgument(const QStringList& arguments, QString& error)
{
    const quint16 buildPort =
        quint16(QUrl(QString::fromLatin1(velmo::build_settings::kApiBase)).port(18470));
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        QString value;
        if (argument == QLatin1String("--port") && i + 1 < arguments.size())
            value = arguments.at(++i);
        else if (argument.startsWith(QLatin1String("--port=")))
            value = argument.mid(7);
        else {
            error = QStringLiteral("unknown argument: %1\nusage: velmo_demo_service [--port N]")
                        .arg(argument);
            return std::nullopt;
        }
        bool ok = false;
        const uint port = value.toUInt(&ok);
        if (!ok || port == 0 || port > 65535) {
            error = QStringLiteral("not a port: %1").arg(value);
            return std::nullopt;
        }
        return quint16(port);
    }
    return buildPort;
}

// The names and addresses of this run's server: unique per process, so that a test's demo
// and a newcomer's never meet.
velmo::test::OpenVpnTestBed::HostLink hostLinkFor(pid_t pid)
{
    const std::string n = std::to_string(20 + pid % 200);
    return {"velmo-demo-" + std::to_string(pid), "vdemo" + std::to_string(pid),
            "10.213." + n + ".1", "10.213." + n + ".2", "10.214." + n + ".0"};
}

bool runIp(const QStringList& arguments)
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), arguments);
    return ip.waitForFinished(10000) && ip.exitStatus() == QProcess::NormalExit &&
           ip.exitCode() == 0;
}

// OpenVPN adds a route to the server through the default gateway when it redirects the
// default route; on this host that route would win over the demo's link. A rule of this run
// sends the server's address to a table of its own that holds only the link.
class ServerRouteRule {
public:
    ServerRouteRule(const velmo::test::OpenVpnTestBed::HostLink& link, pid_t pid)
        : m_to(QString::fromStdString(link.serverAddress) + QStringLiteral("/32")),
          m_table(QString::number(pid))
    {
        m_added =
            runIp({QStringLiteral("route"), QStringLiteral("add"), m_to, QStringLiteral("dev"),
                   QString::fromStdString(link.hostDevice), QStringLiteral("table"), m_table}) &&
            runIp({QStringLiteral("rule"), QStringLiteral("add"), QStringLiteral("to"), m_to,
                   QStringLiteral("lookup"), m_table, QStringLiteral("priority"),
                   QStringLiteral("100")});
    }
    ~ServerRouteRule()
    {
        // The table's route goes with the link.
        runIp({QStringLiteral("rule"), QStringLiteral("del"), QStringLiteral("to"), m_to,
               QStringLiteral("lookup"), m_table});
    }
    ServerRouteRule(const ServerRouteRule&) = delete;
    ServerRouteRule& operator=(const ServerRouteRule&) = delete;
    bool added() const { return m_added; }

private:
    QString m_to;
    QString m_table;
    bool m_added = false;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QString error;
    const auto port = portArgument(application.arguments(), error);
    if (!port) {
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        return 2;
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) {
        std::perror("velmo_demo_service: socketpair");
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(number, &action, nullptr);
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &application, [] {
        char byte = 0;
        [[maybe_unused]] const auto taken = ::read(g_signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });

    QString reason;
    const auto link = hostLinkFor(::getpid());
    auto vpnServer = velmo::test::OpenVpnTestBed::createLinkedToHost(link, reason);
    std::unique_ptr<ServerRouteRule> serverRoute;
    if (vpnServer) {
        serverRoute = std::make_unique<ServerRouteRule>(link, ::getpid());
        if (!serverRoute->added())
            say(QStringLiteral("Could not pin the route to the demo VPN server; a connect may "
                               "send its packets through the default gateway."));
    }
    std::unique_ptr<velmo::demo::DemoService> service;
    try {
        service = std::make_unique<velmo::demo::DemoService>(*port, vpnServer.get());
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
    if (vpnServer)
        say(QStringLiteral("Demo VPN server: %1 tunnel %2 namespace %3")
                .arg(vpnServer->serverAddress(), vpnServer->tunnelServer(),
                     QString::fromStdString(link.namespaceName)));
    else
        say(QStringLiteral("No demo VPN server (%1): connecting will fail. Run as root for a "
                           "real tunnel.")
                .arg(reason));
    say(QStringLiteral("Ready. Ctrl+C stops the demo."));

    const int status = QCoreApplication::exec();
    service.reset();
    serverRoute.reset();
    // Its servers, namespace, link and files.
    vpnServer.reset();
    say(QStringLiteral("Demo service stopped."));
    return status;
}
