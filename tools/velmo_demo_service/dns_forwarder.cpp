/*
 * Forwards DNS over UDP between local clients and one upstream resolver. takeQueries drops
 * malformed queries and responses. Without an upstream it answers SERVFAIL directly; otherwise it
 * replaces the query's id with a random unused one, records the asker under that id and sends the
 * query upstream. takeAnswers accepts only datagrams from the upstream's address and port, looks
 * up the asker by id, restores the original id and replies to the asker. m_inFlight and m_order
 * are kept in step, and the oldest entry is evicted when the limit is reached. reachableResolvers
 * picks upstream candidates from resolv.conf text.
 */
#include "dns_forwarder.h"

#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace velmo::demo {

namespace {

constexpr int kHeaderBytes = 12;

// Reads a big-endian id from bytes 0 and 1. Callers have already checked for a full 12-byte
// header.
std::uint16_t idOf(const QByteArray& message)
{
    return std::uint16_t((std::uint8_t(message[0]) << 8) | std::uint8_t(message[1]));
}

void setId(QByteArray& message, std::uint16_t id)
{
    message[0] = char(id >> 8);
    message[1] = char(id & 0xff);
}

// Where the single question of a query ends; none for anything else.
std::optional<qsizetype> questionEnd(const QByteArray& query)
{
    // Bytes 4 and 5 hold the question count, which must be exactly 1.
    if (query[4] != 0 || query[5] != 1)
        return std::nullopt;
    qsizetype at = kHeaderBytes;
    while (at < query.size() && query[at] != 0) {
        // Compression has no place in a question.
        if ((std::uint8_t(query[at]) & 0xc0) != 0)
            return std::nullopt;
        // Each label is a length byte followed by that many bytes. For example, a label of 3 moves
        // `at` forward by 4.
        at += 1 + std::uint8_t(query[at]);
    }
    // Example: the name "a.b" occupies bytes 12 to 16, with the root at 16. Adding 5 gives 21, so
    // the query needs at least 21 bytes.
    at += 1 + 4; // the root label, type and class
    if (at > query.size())
        return std::nullopt;
    return at;
}

// The query turned into its answer "server failure": the header and the question alone.
QByteArray serverFailure(const QByteArray& query)
{
    const auto end = questionEnd(query);
    // Without a parseable question, only the header is kept, and the loop below clears the counts
    // from byte 4 onward. With a question, clearing starts at byte 6, so the question count of 1
    // is kept.
    QByteArray answer = query.left(end.value_or(kHeaderBytes));
    answer[2] = char(0x80 | (query[2] & 0x79)); // a response; opcode and RD kept
    answer[3] = char(0x80 | 0x02);              // recursion available, SERVFAIL
    for (int index = end ? 6 : 4; index < kHeaderBytes; ++index)
        answer[index] = 0;
    return answer;
}

QList<QHostAddress> nameservers(const QString& text, bool keepLoopback)
{
    static const QRegularExpression line(QStringLiteral("^\\s*nameserver\\s+(\\S+)"),
                                         QRegularExpression::MultilineOption);
    QList<QHostAddress> found;
    auto matches = line.globalMatch(text);
    while (matches.hasNext()) {
        const QHostAddress address(matches.next().captured(1));
        if (address.protocol() == QAbstractSocket::IPv4Protocol &&
            (keepLoopback || !address.isLoopback()) && !found.contains(address))
            found << address;
    }
    return found;
}

} // namespace

DnsForwarder::DnsForwarder(const QHostAddress& listenAddress, quint16 listenPort,
                           std::optional<QHostAddress> upstream, quint16 upstreamPort,
                           DnsForwarderLimits limits)
    : m_upstream(std::move(upstream)), m_upstreamPort(upstreamPort), m_limits(limits)
{
    // Clients are served on the given address. The upstream socket takes any free port on any IPv4
    // address, and the error reported comes from whichever bind failed.
    m_listening = m_clients.bind(listenAddress, listenPort) &&
                  m_upstreamSocket.bind(QHostAddress(QHostAddress::AnyIPv4), 0);
    if (!m_listening) {
        m_error = m_clients.state() == QAbstractSocket::BoundState ? m_upstreamSocket.errorString()
                                                                   : m_clients.errorString();
        return;
    }
    // The handlers are connected only when both sockets are bound.
    QObject::connect(&m_clients, &QUdpSocket::readyRead, &m_clients, [this] { takeQueries(); });
    QObject::connect(&m_upstreamSocket, &QUdpSocket::readyRead, &m_upstreamSocket,
                     [this] { takeAnswers(); });
}

std::uint16_t DnsForwarder::freeId() const
{
    // A free id always exists because the eviction in takeQueries keeps fewer entries than the
    // limit. This holds as long as the limit is at most 65536.
    for (;;) {
        const auto id = std::uint16_t(QRandomGenerator::global()->bounded(0x10000));
        if (!m_inFlight.contains(id))
            return id;
    }
}

void DnsForwarder::takeQueries()
{
    while (m_clients.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_clients.receiveDatagram(m_limits.datagramBytes);
        QByteArray query = datagram.data();
        // Too short for a header, or cut off by the size limit.
        if (query.size() < kHeaderBytes || query.size() >= m_limits.datagramBytes ||
            (query[2] & 0x80) != 0)
            continue;
        if (!m_upstream) {
            m_clients.writeDatagram(serverFailure(query), datagram.senderAddress(),
                                    quint16(datagram.senderPort()));
            continue;
        }
        // Evicts the oldest queries first. An answer that arrives later for an evicted query is
        // ignored.
        while (int(m_inFlight.size()) >= m_limits.queriesInFlight) {
            m_inFlight.erase(m_order.front());
            m_order.pop_front();
        }
        const std::uint16_t id = freeId();
        // Stores the client's own id so it can be restored in the answer.
        m_inFlight[id] = {datagram.senderAddress(), quint16(datagram.senderPort()), idOf(query)};
        m_order.push_back(id);
        setId(query, id);
        m_upstreamSocket.writeDatagram(query, *m_upstream, m_upstreamPort);
    }
}

void DnsForwarder::takeAnswers()
{
    while (m_upstreamSocket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_upstreamSocket.receiveDatagram(m_limits.datagramBytes);
        QByteArray answer = datagram.data();
        // Only the upstream answers, and only to what was asked.
        if (!m_upstream ||
            !datagram.senderAddress().isEqual(*m_upstream, QHostAddress::ConvertV4MappedToIPv4) ||
            datagram.senderPort() != m_upstreamPort || answer.size() < kHeaderBytes)
            continue;
        const auto asked = m_inFlight.find(idOf(answer));
        if (asked == m_inFlight.end())
            continue;
        const Asker asker = asked->second;
        m_inFlight.erase(asked);
        // Linear search, bounded by queriesInFlight.
        std::erase(m_order, idOf(answer));
        setId(answer, asker.id);
        m_clients.writeDatagram(answer, asker.address, asker.port);
    }
}

QList<QHostAddress> reachableResolvers(const QString& resolvConf, const QString& managerResolvConf)
{
    const QList<QHostAddress> listed = nameservers(resolvConf, true);
    const QList<QHostAddress> reachable = nameservers(resolvConf, false);
    if (!reachable.isEmpty() || listed.isEmpty())
        return reachable;
    return nameservers(managerResolvConf, false);
}

} // namespace velmo::demo
