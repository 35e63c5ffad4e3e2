/*
 * Builds the OpenVPN test bed and makes clients for it. `create` checks for root and for openvpn,
 * openssl and ip, then `build` makes a client and a server namespace joined by one veth pair
 * carrying IPv4 and IPv6. In a temporary directory it makes a certificate authority and keys with
 * openssl, binds a UDP port that never answers, and starts two real OpenVPN servers in the server
 * namespace: one checks a user name and password, the other a client certificate.
 * `createLinkedToHost` instead joins only a server namespace to the host's own namespace.
 * `profile` writes client configurations for these servers, and `makeBedVpnService` wires the
 * program's VPN service to the installed openvpn.
 */
#include "support/open_vpn_test_bed.h"

#include "support/event_loop_waits.h"
#include "core/services/vpn/openvpn/local_open_vpn_service.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmo::test {

namespace {

// No OpenVPN server listens on this port; only the bare socket bound in `build` does.
constexpr int kSilentPort = 1196;

// Waits at most kHangLimit, and a program still running then counts as failed. Merged channels put
// stdout and stderr into one output.
bool run(const QString& program, const QStringList& arguments, QString* output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(int(kHangLimit.count()));
    if (output)
        *output = QString::fromUtf8(process.readAll());
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Writing less than the whole content counts as a failure. Permissions are set after close: owner
// read, write and execute, so that OpenVPN can run the password checker.
bool writeFile(const QString& path, const QByteArray& content, bool executable = false)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return false;
    file.close();
    if (executable)
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return true;
}

} // namespace

// For pid 4242 the namespaces are velmo-ovpn-4242-c and velmo-ovpn-4242-s.
OpenVpnTestBed::OpenVpnTestBed()
    : m_client("velmo-ovpn-" + std::to_string(getpid()) + "-c"),
      m_serverNamespace("velmo-ovpn-" + std::to_string(getpid()) + "-s")
{
}

// Each server gets five seconds after terminate before it is killed, then five more to be reaped.
OpenVpnTestBed::~OpenVpnTestBed()
{
    for (auto& server : m_servers) {
        server->terminate();
        if (!server->waitForFinished(5000))
            server->kill();
        server->waitForFinished(5000);
    }
    if (m_silentSocket >= 0)
        ::close(m_silentSocket);
}

OpenVpnTestBed::OpenVpnTestBed(const HostLink& link)
    : m_serverAddress(QString::fromStdString(link.serverAddress)), m_client(std::string()),
      m_serverNamespace(link.namespaceName), m_linkedToHost(true)
{
    QString subnet = QString::fromStdString(link.tunnelSubnet);
    m_tunnelServer = subnet.left(subnet.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".1");
}

// Each program is looked up in the listed sbin and bin folders as well as on PATH.
bool OpenVpnTestBed::prerequisites(QString& reason)
{
    if (geteuid() != 0) {
        reason = QStringLiteral("not running as root");
        return false;
    }
    for (const char* program : {"openvpn", "openssl", "ip"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program),
                                           {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"),
                                            QStringLiteral("/sbin"), QStringLiteral("/bin")})
                .isEmpty()) {
            reason = QStringLiteral("%1 is not installed").arg(QLatin1String(program));
            return false;
        }
    }
    return true;
}

std::unique_ptr<OpenVpnTestBed> OpenVpnTestBed::create(QString& reason)
{
    if (!prerequisites(reason))
        return nullptr;
    std::unique_ptr<OpenVpnTestBed> bed(new OpenVpnTestBed);
    if (!bed->build(reason))
        return nullptr;
    return bed;
}

std::unique_ptr<OpenVpnTestBed> OpenVpnTestBed::createLinkedToHost(const HostLink& link,
                                                                   QString& reason)
{
    if (!prerequisites(reason))
        return nullptr;
    std::unique_ptr<OpenVpnTestBed> bed(new OpenVpnTestBed(link));
    if (!bed->buildLinked(link, reason))
        return nullptr;
    return bed;
}

bool OpenVpnTestBed::buildLinked(const HostLink& link, QString& reason)
{
    std::string failure;
    if (!m_serverNamespace.create(failure)) {
        reason = QString::fromStdString(failure);
        return false;
    }
    // The host end goes with the namespace: deleting one end of a veth pair deletes both.
    const std::string& s = m_serverNamespace.name();
    // Point-to-point addressing: each end gets its own address with the other as a /32 peer, so
    // the link needs no shared subnet.
    const std::vector<std::vector<std::string>> steps = {
        {"link", "add", link.hostDevice, "type", "veth", "peer", "name", "uplink", "netns", s},
        {"addr", "add", link.hostAddress, "peer", link.serverAddress + "/32", "dev",
         link.hostDevice},
        {"-n", s, "addr", "add", link.serverAddress, "peer", link.hostAddress + "/32", "dev",
         "uplink"},
        {"link", "set", link.hostDevice, "up"},
        {"-n", s, "link", "set", "uplink", "up"},
    };
    if (!runIpSteps(steps, failure)) {
        reason = QString::fromStdString(failure);
        return false;
    }
    if (!m_dir.isValid() || !makePki(reason))
        return false;
    // The password server always starts; a certificate server starts only when the link names a
    // subnet for it.
    if (!startServer(QStringLiteral("password"), kPasswordPort,
                     QString::fromStdString(link.tunnelSubnet), true, reason))
        return false;
    return link.certificateSubnet.empty() ||
           startServer(QStringLiteral("certificate"), kCertificatePort,
                       QString::fromStdString(link.certificateSubnet), false, reason);
}

bool OpenVpnTestBed::build(QString& reason)
{
    std::string failure;
    if (!m_client.create(failure) || !m_serverNamespace.create(failure)) {
        reason = QString::fromStdString(failure);
        return false;
    }
    const std::string& c = m_client.name();
    const std::string& s = m_serverNamespace.name();
    const std::string server = kServer;
    // The pair is made from the client side, with its peer moved into the server namespace. That
    // namespace also holds kInternet, kInternetResolver and kInternet6 as single-host addresses on
    // its uplink, so the client's traffic to them ends there.
    const std::vector<std::vector<std::string>> steps = {
        {"-n", c, "link", "add", "eth0", "type", "veth", "peer", "name", "uplink", "netns", s},
        {"-n", c, "addr", "add", std::string(kClient) + "/24", "dev", "eth0"},
        {"-n", s, "addr", "add", server + "/24", "dev", "uplink"},
        {"-n", s, "addr", "add", std::string(kInternet) + "/32", "dev", "uplink"},
        {"-n", c, "link", "set", "eth0", "up"},
        {"-n", s, "link", "set", "uplink", "up"},
        {"-n", c, "route", "add", "default", "via", server},
        {"-n", s, "addr", "add", std::string(kInternetResolver) + "/32", "dev", "uplink"},
        // IPv6 beside IPv4, as most networks have it; no duplicate detection to wait for.
        {"-n", c, "addr", "add", "fd00:201:1::2/64", "dev", "eth0", "nodad"},
        {"-n", s, "addr", "add", "fd00:201:1::1/64", "dev", "uplink", "nodad"},
        {"-n", s, "addr", "add", std::string(kInternet6) + "/128", "dev", "uplink", "nodad"},
        {"-n", c, "-6", "route", "add", "default", "via", "fd00:201:1::1"},
    };
    if (!runIpSteps(steps, failure)) {
        reason = QString::fromStdString(failure);
        return false;
    }
    if (!m_dir.isValid() || !makePki(reason))
        return false;

    // A port that takes datagrams and never answers: a server that does not reply.
    {
        // The socket is made while the thread is inside the server namespace, so it belongs to
        // that namespace and binds kServer there. It stays there after inServer returns the thread
        // home.
        const EnterNamespace inServer(m_serverNamespace.fd());
        if (inServer.entered()) {
            m_silentSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(kSilentPort);
            inet_pton(AF_INET, kServer, &address.sin_addr);
            if (::bind(m_silentSocket, reinterpret_cast<const sockaddr*>(&address),
                       sizeof address) != 0) {
                ::close(m_silentSocket);
                m_silentSocket = -1;
            }
        }
    }
    if (m_silentSocket < 0) {
        reason = QStringLiteral("cannot open the silent port in the server namespace");
        return false;
    }
    return startServer(QStringLiteral("password"), kPasswordPort, QStringLiteral("10.8.0.0"), true,
                       reason) &&
           startServer(QStringLiteral("certificate"), kCertificatePort, QStringLiteral("10.9.0.0"),
                       false, reason);
}

bool OpenVpnTestBed::makePki(QString& reason)
{
    const auto path = [this](const char* name) {
        return m_dir.filePath(QString::fromLatin1(name));
    };
    const auto key = [&](const char* name) {
        return run(QStringLiteral("openssl"), {"genpkey", "-algorithm", "EC", "-pkeyopt",
                                               "ec_paramgen_curve:prime256v1", "-out", path(name)});
    };
    const auto selfSigned = [&](const char* keyName, const char* certName, const char* subject) {
        return key(keyName) && run(QStringLiteral("openssl"),
                                   {"req", "-x509", "-new", "-key", path(keyName), "-out",
                                    path(certName), "-days", "2", "-subj", subject});
    };
    // For "server" this writes server.key, server.csr and server.crt signed by ca; -CAcreateserial
    // makes the serial file on first use.
    const auto signedBy = [&](const char* name, const char* subject) {
        const QString keyFile = path(name) + QStringLiteral(".key");
        const QString request = path(name) + QStringLiteral(".csr");
        return run(QStringLiteral("openssl"), {"genpkey", "-algorithm", "EC", "-pkeyopt",
                                               "ec_paramgen_curve:prime256v1", "-out", keyFile}) &&
               run(QStringLiteral("openssl"),
                   {"req", "-new", "-key", keyFile, "-out", request, "-subj", subject}) &&
               run(QStringLiteral("openssl"),
                   {"x509", "-req", "-in", request, "-CA", path("ca.crt"), "-CAkey", path("ca.key"),
                    "-CAcreateserial", "-out", path(name) + QStringLiteral(".crt"), "-days", "2"});
    };
    // With via-file, OpenVPN passes the script a file whose first line is the user name and second
    // the password. Only tester with right-password yields exit status 0, which accepts.
    const QByteArray checker = QByteArrayLiteral("#!/bin/sh\n"
                                                 "[ \"$(sed -n 1p \"$1\")\" = tester ] && "
                                                 "[ \"$(sed -n 2p \"$1\")\" = right-password ]\n");
    // Both authorities and all keys are P-256 EC, valid for two days. ca signs the server and
    // client certificates, while other-ca signs nothing and is what a WrongCa profile trusts.
    if (selfSigned("ca.key", "ca.crt", "/CN=Velmo Test CA") &&
        selfSigned("other-ca.key", "other-ca.crt", "/CN=Another CA") &&
        signedBy("server", "/CN=server") && signedBy("client", "/CN=client") &&
        writeFile(path("check-password"), checker, true))
        return true;
    reason = QStringLiteral("openssl could not make the test certificates");
    return false;
}

bool OpenVpnTestBed::startServer(const QString& name, int port, const QString& subnet,
                                 bool withPassword, QString& reason)
{
    // The device name keeps four letters, so the servers get srv-pass and srv-cert. dh none lets
    // them run without a Diffie-Hellman parameter file.
    QStringList lines = {
        QStringLiteral("port %1").arg(port),
        QStringLiteral("proto udp"),
        QStringLiteral("local %1").arg(m_serverAddress),
        QStringLiteral("dev srv-%1").arg(name.left(4)),
        QStringLiteral("dev-type tun"),
        QStringLiteral("topology subnet"),
        QStringLiteral("server %1 255.255.255.0").arg(subnet),
        QStringLiteral("ca %1").arg(m_dir.filePath(QStringLiteral("ca.crt"))),
        QStringLiteral("cert %1").arg(m_dir.filePath(QStringLiteral("server.crt"))),
        QStringLiteral("key %1").arg(m_dir.filePath(QStringLiteral("server.key"))),
        QStringLiteral("dh none"),
        QStringLiteral("keepalive 2 10"),
        QStringLiteral("verb 3"),
    };
    // A DNS server is pushed to password clients and to every linked client. Linked clients are
    // also told to route all traffic through the tunnel; local marks the server as directly
    // reachable.
    if (withPassword || m_linkedToHost)
        lines << QStringLiteral("push \"dhcp-option DNS %1\"").arg(m_tunnelServer);
    if (m_linkedToHost)
        lines << QStringLiteral("push \"redirect-gateway def1 local\"");
    // verify-client-cert none admits clients with no certificate, and script-security 2 lets
    // OpenVPN run the checker script.
    if (withPassword)
        lines << QStringLiteral("verify-client-cert none")
              << QStringLiteral("username-as-common-name") << QStringLiteral("script-security 2")
              << QStringLiteral("auth-user-pass-verify %1 via-file")
                     .arg(m_dir.filePath(QStringLiteral("check-password")));
    const QString config = m_dir.filePath(name + QStringLiteral(".conf"));
    const QString log = m_dir.filePath(name + QStringLiteral(".log"));
    if (!writeFile(config, lines.join(QLatin1Char('\n')).toUtf8() + '\n')) {
        reason = QStringLiteral("cannot write the server configuration");
        return false;
    }
    // The server runs under `ip netns exec`, so it sits in the server namespace. It is stored
    // before the start is checked, so the destructor stops it even when it never came up.
    auto server = std::make_unique<QProcess>();
    server->start(QStringLiteral("ip"),
                  {QStringLiteral("netns"), QStringLiteral("exec"),
                   QString::fromStdString(m_serverNamespace.name()), QStringLiteral("openvpn"),
                   QStringLiteral("--config"), config, QStringLiteral("--log"), log});
    const bool started = server->waitForStarted(int(kHangLimit.count()));
    m_servers.push_back(std::move(server));
    QDeadlineTimer deadline(kHangLimit);
    // The log is polled every 50 ms until OpenVPN reports it is ready, the process ends, or
    // kHangLimit passes. On failure the reason carries the log's last 600 characters.
    while (started && !deadline.hasExpired()) {
        if (read(log).contains(QLatin1String("Initialization Sequence Completed")))
            return true;
        if (m_servers.back()->state() == QProcess::NotRunning)
            break;
        QThread::msleep(50);
    }
    reason =
        QStringLiteral("the %1 OpenVPN server did not start: %2").arg(name, read(log).right(600));
    return false;
}

// A missing or unreadable file gives an empty string, so a log not yet written simply does not
// match.
QString OpenVpnTestBed::read(const QString& file) const
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? QString::fromUtf8(in.readAll()) : QString();
}

QString OpenVpnTestBed::profile(Profile kind) const
{
    const auto inlined = [this](const char* tag, const QString& file) {
        return QStringLiteral("<%1>\n%2</%1>\n")
            .arg(QLatin1String(tag), read(m_dir.filePath(file)));
    };
    // Only CertificateOnly and SilentPort pick their own port; every other kind, WrongCa included,
    // targets the password server.
    const int port = kind == Profile::CertificateOnly ? kCertificatePort
                     : kind == Profile::SilentPort    ? kSilentPort
                                                      : kPasswordPort;
    QString text = QStringLiteral("client\ndev tun\nproto udp\nremote %1 %2\nnobind\nverb 3\n")
                       .arg(m_serverAddress)
                       .arg(port);
    // Gives up on a server that does not answer within seconds rather than a minute.
    if (kind == Profile::SilentPort)
        text += QStringLiteral("hand-window 3\n");
    // A WrongCa profile trusts other-ca, so the server's certificate, signed by ca, fails
    // verification on the client.
    text += inlined("ca", kind == Profile::WrongCa ? QStringLiteral("other-ca.crt")
                                                   : QStringLiteral("ca.crt"));
    // Every kind but CertificateOnly asks for a user name and password, as the password server
    // requires.
    if (kind == Profile::CertificateOnly)
        text += inlined("cert", QStringLiteral("client.crt")) +
                inlined("key", QStringLiteral("client.key"));
    else
        text += QStringLiteral("auth-user-pass\n");
    return text;
}

// A bed from createLinkedToHost has no client namespace; its descriptor stays -1, so entered()
// reports false.
OpenVpnTestBed::EnterClient::EnterClient(const OpenVpnTestBed& bed) : m_in(bed.m_client.fd())
{
}

// An already finished task yielding the fixed paths, in the form resolvePaths needs.
QCoro::Task<OpenVpnPaths> givePaths(OpenVpnPaths paths)
{
    co_return paths;
}

std::unique_ptr<LinuxVpnService>
makeBedVpnService(const QString& profilesDir,
                  std::function<void(LocalOpenVpnServiceOptions&)> adjust)
{
    // Each built service runs /usr/sbin/openvpn with profiles from profilesDir, a default child
    // setup, no settling delay before a start and a 200 ms limit on management attempts. adjust
    // runs last, so a test can override any of these.
    const OpenVpnPaths paths{QStringLiteral("/usr/sbin/openvpn"), profilesDir};
    return std::make_unique<LinuxVpnService>([paths, adjust] {
        LocalOpenVpnServiceOptions options;
        options.resolvePaths = [paths] { return givePaths(paths); };
        options.childSetup = LocalOpenVpnChildSetup{};
        options.timings.settleBeforeStart = std::chrono::milliseconds(0);
        options.timings.management.attemptLimit = std::chrono::milliseconds(200);
        if (adjust)
            adjust(options);
        return std::make_unique<LocalOpenVpnService>(std::move(options));
    });
}

} // namespace velmo::test
