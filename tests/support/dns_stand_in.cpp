#include "support/dns_stand_in.h"

#include "support/network_namespace.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace velmo::test {

namespace {

constexpr int kPort = 53;
constexpr int kAnswerLimitMs = 4000;

sockaddr_in addressOf(const std::string& text)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kPort);
    inet_pton(AF_INET, text.c_str(), &address.sin_addr);
    return address;
}

int boundSocket(int type, const std::string& text)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const sockaddr_in address = addressOf(text);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        (type == SOCK_STREAM && ::listen(fd, 8) != 0)) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// The query's name in dotted form; empty when the message is too short.
std::string queryName(const unsigned char* message, size_t size)
{
    std::string name;
    // Labels start after the 12-byte header, each a length byte and that many characters, up to a
    // zero byte: 7 "example" 3 "com" 0 gives "example.com".
    for (size_t at = 12; at < size && message[at] != 0;) {
        const size_t length = message[at];
        // A label running past the end gives an empty name rather than a partial one, and that
        // empty name is still recorded.
        if (at + 1 + length > size)
            return {};
        if (!name.empty())
            name += '.';
        name.append(reinterpret_cast<const char*>(message + at + 1), length);
        at += 1 + length;
    }
    return name;
}

// The query turned into its own answer: response, recursion available, "no such name".
void makeAnswer(unsigned char* message)
{
    // Only the flag bytes change: id, counts and question stay as sent, so the reply has the
    // query's length and carries no records.
    message[2] = 0x81;
    message[3] = 0x83;
}

std::vector<unsigned char> makeQuery(const std::string& name, uint16_t id)
{
    // Header: the id big-endian, recursion desired, one question; then each dot-separated part as
    // a length-prefixed label, the closing zero byte, type A and class IN.
    std::vector<unsigned char> query = {static_cast<unsigned char>(id >> 8),
                                        static_cast<unsigned char>(id & 0xff),
                                        0x01,
                                        0x00,
                                        0,
                                        1,
                                        0,
                                        0,
                                        0,
                                        0,
                                        0,
                                        0};
    size_t start = 0;
    while (start <= name.size()) {
        const size_t dot = name.find('.', start);
        const size_t end = dot == std::string::npos ? name.size() : dot;
        query.push_back(static_cast<unsigned char>(end - start));
        query.insert(query.end(), name.begin() + static_cast<std::ptrdiff_t>(start),
                     name.begin() + static_cast<std::ptrdiff_t>(end));
        start = end + 1;
    }
    query.insert(query.end(), {0, 0, 1, 0, 1});
    return query;
}

bool waitReadable(int fd, int limitMs)
{
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, limitMs) == 1 && (entry.revents & POLLIN);
}

// A recv may return only part of what is wanted, so it loops; each wait is bounded by
// kAnswerLimitMs, and an error or closed peer fails the read.
bool readFully(int fd, unsigned char* into, size_t size)
{
    size_t done = 0;
    while (done < size) {
        if (!waitReadable(fd, kAnswerLimitMs))
            return false;
        const ssize_t got = ::recv(fd, into + done, size - done, 0);
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

} // namespace

DnsStandIn::DnsStandIn(int netns, const std::string& address)
{
    {
        // Sockets created inside the namespace stay in it after this block returns the thread to
        // its own.
        const EnterNamespace inside(netns);
        if (!inside.entered())
            return;
        m_udp = boundSocket(SOCK_DGRAM, address);
        m_tcp = boundSocket(SOCK_STREAM, address);
    }
    // The thread starts only when both sockets and the stop pipe exist, so the destructor joins
    // only then.
    if (!listening() || ::pipe2(m_stop, O_CLOEXEC) != 0)
        return;
    m_thread = std::thread([this] { serve(); });
}

DnsStandIn::~DnsStandIn()
{
    if (m_thread.joinable()) {
        const char stop = 0;
        // One byte on the stop pipe wakes the poll in serve; descriptors are closed only after the
        // join, so the thread never polls a closed one.
        [[maybe_unused]] const ssize_t written = ::write(m_stop[1], &stop, 1);
        m_thread.join();
    }
    for (const int fd : {m_udp, m_tcp, m_stop[0], m_stop[1]})
        if (fd >= 0)
            ::close(fd);
}

std::vector<std::string> DnsStandIn::names() const
{
    const std::lock_guard lock(m_mutex);
    return m_names;
}

void DnsStandIn::record(const std::string& name)
{
    const std::lock_guard lock(m_mutex);
    m_names.push_back(name);
}

void DnsStandIn::serve()
{
    for (;;) {
        pollfd entries[3] = {{m_stop[0], POLLIN, 0}, {m_udp, POLLIN, 0}, {m_tcp, POLLIN, 0}};
        // Waits without limit; any event on the stop pipe or a poll error ends the thread. UDP and
        // TCP share this one thread, one query at a time.
        if (::poll(entries, 3, -1) < 0 || entries[0].revents)
            return;
        if (entries[1].revents & POLLIN)
            answerUdp();
        if (entries[2].revents & POLLIN)
            answerTcp();
    }
}

void DnsStandIn::answerUdp()
{
    unsigned char message[512];
    sockaddr_in from{};
    socklen_t fromSize = sizeof from;
    const ssize_t size = ::recvfrom(m_udp, message, sizeof message, 0,
                                    reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (size < 12)
        return;
    // Recorded before answering, so once a client has its answer the name is already in names().
    record(queryName(message, static_cast<size_t>(size)));
    makeAnswer(message);
    ::sendto(m_udp, message, static_cast<size_t>(size), 0, reinterpret_cast<sockaddr*>(&from),
             fromSize);
}

void DnsStandIn::answerTcp()
{
    const int client = ::accept4(m_tcp, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
        return;
    unsigned char length[2];
    unsigned char message[512];
    if (readFully(client, length, 2)) {
        // Two bytes big-endian give the message length, e.g. 0x00 0x1d for 29; sizes below the
        // header or above the buffer close the connection unanswered.
        const size_t size = static_cast<size_t>(length[0] << 8 | length[1]);
        if (size >= 12 && size <= sizeof message && readFully(client, message, size)) {
            record(queryName(message, size));
            makeAnswer(message);
            ::send(client, length, 2, MSG_NOSIGNAL);
            ::send(client, message, size, MSG_NOSIGNAL);
        }
    }
    ::close(client);
}

bool askDns(const std::string& address, const std::string& name, DnsTransport transport)
{
    static std::atomic<uint16_t> nextId{0x5100};
    // Ids rise across calls and threads, so an answer can be told from one to an earlier query.
    const uint16_t id = nextId++;
    const std::vector<unsigned char> query = makeQuery(name, id);
    const sockaddr_in server = addressOf(address);
    const bool udp = transport == DnsTransport::Udp;
    const int fd = ::socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Bounds the TCP connect as well.
    const timeval limit{kAnswerLimitMs / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    unsigned char answer[512];
    bool answered = false;
    if (udp) {
        if (::sendto(fd, query.data(), query.size(), 0, reinterpret_cast<const sockaddr*>(&server),
                     sizeof server) == static_cast<ssize_t>(query.size()) &&
            waitReadable(fd, kAnswerLimitMs))
            answered = ::recv(fd, answer, sizeof answer, 0) >= 12;
    } else if (::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0) {
        const unsigned char length[2] = {static_cast<unsigned char>(query.size() >> 8),
                                         static_cast<unsigned char>(query.size() & 0xff)};
        // The second read overwrites the length prefix with the answer's header, whose first two
        // bytes are the id checked below.
        answered = ::send(fd, length, 2, MSG_NOSIGNAL) == 2 &&
                   ::send(fd, query.data(), query.size(), MSG_NOSIGNAL) ==
                       static_cast<ssize_t>(query.size()) &&
                   readFully(fd, answer, 2) && readFully(fd, answer, 12);
    }
    ::close(fd);
    return answered && answer[0] == (id >> 8) && answer[1] == (id & 0xff);
}

} // namespace velmo::test
