#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUdpSocket>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>

namespace velmo::demo {

struct DnsForwarderLimits {
    int queriesInFlight = 256;
    int datagramBytes = 4096;
};

// The resolver the demo pushes: DNS over UDP taken on one address and handed to an upstream
// resolver, each answer sent back to whoever asked under the id they asked with. Queries get
// ids of the forwarder's own, so that two clients using the same id never get each other's
// answer. Bounded: a fixed number of queries in flight (the oldest is forgotten first) and
// datagrams of a fixed size. Without an upstream every query is answered "server failure".
class DnsForwarder {
public:
    // Sockets are made in the calling thread's network namespace.
    DnsForwarder(const QHostAddress& listenAddress, quint16 listenPort,
                 std::optional<QHostAddress> upstream, quint16 upstreamPort = 53,
                 DnsForwarderLimits limits = {});
    DnsForwarder(const DnsForwarder&) = delete;
    DnsForwarder& operator=(const DnsForwarder&) = delete;

    bool listening() const { return m_listening; }
    QString error() const { return m_error; }
    quint16 port() const { return m_clients.localPort(); }

private:
    struct Asker {
        QHostAddress address;
        quint16 port = 0;
        std::uint16_t id = 0;
    };

    void takeQueries();
    void takeAnswers();
    std::uint16_t freeId() const;

    QUdpSocket m_clients;
    QUdpSocket m_upstreamSocket;
    std::optional<QHostAddress> m_upstream;
    quint16 m_upstreamPort;
    DnsForwarderLimits m_limits;
    bool m_listening = false;
    QString m_error;
    std::map<std::uint16_t, Asker> m_inFlight;
    std::deque<std::uint16_t> m_order;
};

// The IPv4 resolvers that a namespace behind this host can reach, from the text of
// /etc/resolv.conf: loopback resolvers live on this host only, so where the file names
// nothing else the resolver manager's list of its upstream servers (`managerResolvConf`,
// /run/systemd/resolve/resolv.conf) is read in their place.
QList<QHostAddress> reachableResolvers(const QString& resolvConf, const QString& managerResolvConf);

} // namespace velmo::demo
