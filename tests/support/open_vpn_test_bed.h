#pragma once

#include "core/services/vpn/linux_vpn_service.h"
#include "core/services/vpn/openvpn/local_open_vpn_binary_resolver.h"

#include <QCoroTask>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include "support/network_namespace.h"

#include <functional>
#include <memory>

namespace velmo::test {

// A real OpenVPN server for the engine, out of the host's way: a throw-away PKI made with
// openssl, a server namespace and a client namespace joined by a veth pair, and OpenVPN
// servers in the server namespace for a user/password sign-in and for client certificates,
// beside a UDP port that never answers. The engine runs in the client namespace (see
// `EnterClient`), so its device and routes never reach the host's. Root only; everything goes
// when the bed is destroyed.
class OpenVpnTestBed {
public:
    static constexpr char kServer[] = "10.201.1.1";
    static constexpr char kUser[] = "tester";
    static constexpr char kPassword[] = "right-password";
    // The client's address on its physical link.
    static constexpr char kClient[] = "10.201.1.2";
    // An address on the server side, reached through the client's default route: the internet.
    static constexpr char kInternet[] = "198.51.100.9";
    // The internet's IPv6 address, reached through the client's IPv6 default route.
    static constexpr char kInternet6[] = "2001:db8:201::9";
    // The internet's address for a resolver of the client's own network.
    static constexpr char kInternetResolver[] = "198.51.100.53";
    static constexpr int kPasswordPort = 1194;
    static constexpr int kCertificatePort = 1195;
    // The address of the user/password server inside its tunnel, and the DNS server it pushes.
    static constexpr char kTunnelServer[] = "10.8.0.1";

    enum class Profile { UserPassword, CertificateOnly, WrongCa, SilentPort };

    // Nothing, with the reason, when this machine cannot build it: not root, or no openvpn,
    // openssl or network namespaces.
    static std::unique_ptr<OpenVpnTestBed> create(QString& reason);

    // The server side alone, for a client on this host: the server namespace joined to the
    // host by a veth pair with point-to-point addresses, the user/password server and, given
    // a subnet of its own, the certificate server. Both push the user/password server's tunnel
    // address as the DNS server, and tell clients that they reach the server on their own link,
    // so that redirecting their default route needs no gateway to the server.
    struct HostLink {
        std::string namespaceName;
        std::string hostDevice;
        std::string serverAddress;
        std::string hostAddress;
        // The tunnels' /24s, as "a.b.c.0"; no certificate server without its own.
        std::string tunnelSubnet;
        std::string certificateSubnet;
    };
    static std::unique_ptr<OpenVpnTestBed> createLinkedToHost(const HostLink& link,
                                                              QString& reason);
    // The address the profiles name.
    QString serverAddress() const { return m_serverAddress; }
    // The server's address inside the tunnel, which it also pushes as the DNS server.
    QString tunnelServer() const { return m_tunnelServer; }
    ~OpenVpnTestBed();
    OpenVpnTestBed(const OpenVpnTestBed&) = delete;
    OpenVpnTestBed& operator=(const OpenVpnTestBed&) = delete;

    // The profile the service would hand out for that case.
    QString profile(Profile kind) const;
    QString clientNamespace() const { return QString::fromStdString(m_client.name()); }
    const NetworkNamespace& clientSide() const { return m_client; }
    const NetworkNamespace& serverSide() const { return m_serverNamespace; }

    // The calling thread in the client namespace for its lifetime: the processes, sockets, HTTP
    // requests and `ip` runs it starts are the client's.
    class EnterClient {
    public:
        explicit EnterClient(const OpenVpnTestBed& bed);
        EnterClient(const EnterClient&) = delete;
        EnterClient& operator=(const EnterClient&) = delete;
        bool entered() const { return m_in.entered(); }

    private:
        EnterNamespaceWithHttp m_in;
    };

private:
    OpenVpnTestBed();
    explicit OpenVpnTestBed(const HostLink& link);
    static bool prerequisites(QString& reason);
    bool build(QString& reason);
    bool buildLinked(const HostLink& link, QString& reason);
    bool makePki(QString& reason);
    bool startServer(const QString& name, int port, const QString& subnet, bool withPassword,
                     QString& reason);
    QString read(const QString& file) const;

    QTemporaryDir m_dir;
    QString m_serverAddress = QString::fromLatin1(kServer);
    QString m_tunnelServer = QString::fromLatin1(kTunnelServer);
    NetworkNamespace m_client;
    NetworkNamespace m_serverNamespace;
    std::vector<std::unique_ptr<QProcess>> m_servers;
    int m_silentSocket = -1;
    bool m_linkedToHost = false;
};

// Hands the engine fixed paths. A plain coroutine: g++ 12 mishandles the captures of a
// coroutine lambda.
QCoro::Task<OpenVpnPaths> givePaths(OpenVpnPaths paths);

// The platform service over the real engine and the system's OpenVPN, for a test that runs in
// the bed's client namespace; the engine keeps its profiles in `profilesDir`.
// `adjust` changes the engine's options before it is made.
std::unique_ptr<LinuxVpnService>
makeBedVpnService(const QString& profilesDir,
                  std::function<void(LocalOpenVpnServiceOptions&)> adjust = {});

} // namespace velmo::test
