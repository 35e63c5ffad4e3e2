/*
 * Answers DNS queries arriving on the socket by echoing each query's header and question with one
 * A record for `m_answer`, and records every name asked. The static helpers build a query and read
 * back the id, response code and address of an answer. The test side uses them to talk to this
 * resolver or to another one.
 */
#include "support/resolver_stand_in.h"

#include <QNetworkDatagram>

namespace velmo::test {

namespace {

// The question's name starts right after this fixed header length.
constexpr int kHeader = 12;

// The name that starts at `at`, and where it ends; none for a malformed or compressed one.
std::optional<std::pair<QString, qsizetype>> nameAt(const QByteArray& message, qsizetype at)
{
    // Each label is a length byte followed by that many bytes. For example, "\x03abc\x00" at 12
    // gives ("abc", 17), the position just after the terminating zero.
    QStringList labels;
    while (at < message.size() && message[at] != 0) {
        const int length = std::uint8_t(message[at]);
        // Any length above 63, a compression pointer included, ends the parse. So does a label
        // running past the message.
        if (length > 63 || at + 1 + length > message.size())
            return std::nullopt;
        labels << QString::fromLatin1(message.mid(at + 1, length));
        at += 1 + length;
    }
    // A name with no terminating zero inside the message is malformed.
    if (at >= message.size())
        return std::nullopt;
    return std::pair{labels.join(QLatin1Char('.')), at + 1};
}

} // namespace

ResolverStandIn::ResolverStandIn(const QHostAddress& address, quint16 port, QHostAddress answer)
    : m_answer(std::move(answer))
{
    // A failed bind is not reported here; `listening()` shows it.
    m_socket.bind(address, port);
    // The socket is the connection's context, so the handler stops with the socket.
    QObject::connect(&m_socket, &QUdpSocket::readyRead, &m_socket, [this] { answerQueries(); });
}

void ResolverStandIn::answerQueries()
{
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket.receiveDatagram();
        const QByteArray query = datagram.data();
        // Datagrams too short for a question, or whose question type and class run past the end,
        // are dropped without an answer.
        const auto name = query.size() > kHeader ? nameAt(query, kHeader) : std::nullopt;
        if (!name || name->second + 4 > query.size())
            continue;
        m_asked << name->first;
        // The answer keeps the id, header and question of the query, and drops anything after the
        // question.
        QByteArray answer = query.left(name->second + 4);
        answer[2] = char(0x81); // a response, recursion desired
        answer[3] = char(0x80); // recursion available, no error
        const char counts[] = {0, 1, 0, 1, 0, 0, 0, 0};
        // Replaces the eight count bytes that follow the flags.
        answer.replace(4, 8, counts, 8);
        const quint32 address = m_answer.toIPv4Address();
        // The record has the layout that `answeredAddress` checks, and the address is written with
        // its most significant byte first.
        const char record[] = {char(0xc0),
                               char(kHeader),
                               0,
                               1,
                               0,
                               1,
                               0,
                               0,
                               0,
                               60,
                               0,
                               4,
                               char(address >> 24),
                               char(address >> 16),
                               char(address >> 8),
                               char(address)};
        answer.append(record, sizeof record);
        m_socket.writeDatagram(answer, datagram.senderAddress(), quint16(datagram.senderPort()));
    }
}

QByteArray ResolverStandIn::query(const QString& name, std::uint16_t id)
{
    QByteArray message;
    // The id is written with its high byte first, as `idOf` reads it back.
    message.append(char(id >> 8)).append(char(id & 0xff));
    const char header[] = {1, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    message.append(header, sizeof header);
    for (const QString& label : name.split(QLatin1Char('.')))
        message.append(char(label.size())).append(label.toLatin1());
    const char tail[] = {0, 0, 1, 0, 1};
    message.append(tail, sizeof tail);
    return message;
}

std::uint16_t ResolverStandIn::idOf(const QByteArray& message)
{
    // Messages shorter than two bytes give 0.
    return message.size() < 2
               ? 0
               : std::uint16_t((std::uint8_t(message[0]) << 8) | std::uint8_t(message[1]));
}

int ResolverStandIn::responseCode(const QByteArray& message)
{
    // Messages shorter than the header give -1.
    return message.size() < kHeader ? -1 : message[3] & 0x0f;
}

std::optional<QHostAddress> ResolverStandIn::answeredAddress(const QByteArray& message)
{
    const auto question = message.size() > kHeader ? nameAt(message, kHeader) : std::nullopt;
    // The record follows the question's name and its four bytes of type and class.
    const qsizetype record = question ? question->second + 4 : 0;
    // A pointer to the question's name, type A, class IN, TTL, length 4, the address.
    if (!question || message[7] == 0 || record + 16 > message.size() ||
        std::uint8_t(message[record]) != 0xc0 || message[record + 3] != 1 ||
        message[record + 11] != 4)
        return std::nullopt;
    const auto byte = [&](qsizetype at) { return quint32(std::uint8_t(message[record + at])); };
    return QHostAddress((byte(12) << 24) | (byte(13) << 16) | (byte(14) << 8) | byte(15));
}

} // namespace velmo::test
