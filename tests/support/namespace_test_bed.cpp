/*
 * Builds and drives the kill-switch test bed. `create` checks for root; `build` then makes the two
 * namespaces, wires and addresses their veth links through `ip`, confirms nftables answers inside
 * the client namespace, and opens the listeners that probes aim at. Each socket is opened by
 * `openSocket`, which enters a namespace only for the socket call, so the calling thread is back
 * home before anything else runs. `reaches` opens one non-blocking socket per probe in the client
 * namespace. It then runs one poll loop over pending TCP connects and the outside UDP listeners,
 * and matches each arriving datagram to its probe by a numbered token.
 */
#include "support/namespace_test_bed.h"

#include "nftables_session.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>

namespace velmo::test {

namespace {

// Generous, for a loaded machine: a probe that is let through arrives long before.
constexpr std::chrono::milliseconds kProbeWait{5000};

// A parsed address ready for bind, connect or sendto. When the text is neither IPv4 nor IPv6,
// family stays AF_UNSPEC and length stays 0.
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_UNSPEC;
};

SocketAddress socketAddress(const std::string& address, int port)
{
    SocketAddress result;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&result.storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&result.storage);
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = result.family = AF_INET;
        v4->sin_port = htons(static_cast<std::uint16_t>(port));
        result.length = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = result.family = AF_INET6;
        v6->sin6_port = htons(static_cast<std::uint16_t>(port));
        result.length = sizeof(sockaddr_in6);
    }
    return result;
}

} // namespace

// The names carry the process id, so test processes running at once never share namespaces; for
// pid 4242 the client namespace is velmo-ks-4242-c.
NamespaceTestBed::NamespaceTestBed()
    : m_client("velmo-ks-" + std::to_string(getpid()) + "-c"),
      m_outside("velmo-ks-" + std::to_string(getpid()) + "-o")
{
}

// Only the listeners are closed here; the namespaces, and every link in them, go with the
// NetworkNamespace members' destructors, which run after this body.
NamespaceTestBed::~NamespaceTestBed()
{
    for (const int fd : m_listeners)
        ::close(fd);
}

std::unique_ptr<NamespaceTestBed> NamespaceTestBed::create(std::string& reason)
{
    if (geteuid() != 0) {
        reason = "not running as root";
        return nullptr;
    }
    std::unique_ptr<NamespaceTestBed> bed(new NamespaceTestBed);
    if (!bed->build(reason))
        return nullptr;
    return bed;
}

bool NamespaceTestBed::build(std::string& reason)
{
    if (!m_client.create(reason) || !m_outside.create(reason))
        return false;
    const auto& c = m_client.name();
    const auto& o = m_outside.name();
    // Each veth pair is made from the client side, with its peer moved straight into the outside
    // namespace. Addresses go on before the links come up, and the default route comes last, once
    // eth0 holds an address in the gateway's subnet. nodad makes the IPv6 addresses usable at
    // once.
    const std::vector<std::vector<std::string>> steps = {
        {"-n", c, "link", "add", "eth0", "type", "veth", "peer", "name", "uplink", "netns", o},
        {"-n", c, "link", "add", "tun0", "type", "veth", "peer", "name", "tunend", "netns", o},
        {"-n", c, "addr", "add", "10.200.1.2/24", "dev", "eth0"},
        {"-n", c, "-6", "addr", "add", "fd00:200:1::2/64", "dev", "eth0", "nodad"},
        {"-n", c, "addr", "add", "10.200.2.2/24", "dev", "tun0"},
        {"-n", o, "addr", "add", std::string(kInternet) + "/24", "dev", "uplink"},
        {"-n", o, "addr", "add", std::string(kServer) + "/24", "dev", "uplink"},
        {"-n", o, "-6", "addr", "add", std::string(kInternet6) + "/64", "dev", "uplink", "nodad"},
        {"-n", o, "addr", "add", std::string(kTunnelFarEnd) + "/24", "dev", "tunend"},
        {"-n", c, "link", "set", "eth0", "up"},
        {"-n", c, "link", "set", "tun0", "up"},
        {"-n", o, "link", "set", "uplink", "up"},
        {"-n", o, "link", "set", "tunend", "up"},
        {"-n", c, "route", "add", "default", "via", kInternet},
    };
    if (!runIpSteps(steps, reason))
        return false;
    // A harmless list-tables request, sent from inside the client namespace where the kill switch
    // will put its rules, shows whether nftables works there at all.
    bool nftables = false;
    inClient([&] {
        auto session = killswitch::NftablesSession::open();
        nftables =
            session && session->run(nlohmann::json::array({{{"list", {{"tables", nullptr}}}}})).ok;
    });
    if (!nftables) {
        reason = "nftables is not usable in a network namespace here";
        return false;
    }

    const struct {
        int netns;
        const char* address;
        int port;
        int type;
    } listeners[] = {
        {m_outside.fd(), "::", kWebPort, SOCK_STREAM},
        {m_outside.fd(), "::", kDnsPort, SOCK_STREAM},
        {m_outside.fd(), "::", kVpnPort, SOCK_STREAM},
        {m_outside.fd(), "::", kDnsPort, SOCK_DGRAM},
        {m_outside.fd(), "::", kVpnPort, SOCK_DGRAM},
        {m_client.fd(), "127.0.0.1", kWebPort, SOCK_STREAM},
        {m_client.fd(), "::1", kWebPort, SOCK_STREAM},
    };
    for (const auto& listener : listeners) {
        const auto address = socketAddress(listener.address, listener.port);
        const int fd = openSocket(listener.netns, address.family, listener.type, std::nullopt);
        const int on = 1;
        const int off = 0;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (address.family == AF_INET6)
            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        // A datagram socket needs only bind; a stream socket also needs listen, with a backlog of
        // 128 so that connects made between drains are queued.
        const bool ready =
            fd >= 0 &&
            bind(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0 &&
            (listener.type != SOCK_STREAM || listen(fd, 128) == 0);
        // The descriptor is kept before the check, so the destructor closes it even when this
        // listener failed.
        if (fd >= 0)
            m_listeners.push_back(fd);
        if (!ready) {
            reason = std::string("cannot listen on ") + listener.address + " port " +
                     std::to_string(listener.port) + ": " + std::strerror(errno);
            return false;
        }
        // Only datagram listeners are polled in `reaches`; stream listeners are just drained
        // there.
        if (listener.type == SOCK_DGRAM)
            m_udpListeners.push_back(fd);
    }
    return true;
}

// The thread leaves the namespace again when `in` goes out of scope, even if work throws. When
// entering fails, the work is skipped and the test is marked failed.
void NamespaceTestBed::inClient(const std::function<void()>& work) const
{
    const EnterNamespace in(m_client.fd());
    if (!in.entered()) {
        ADD_FAILURE() << "cannot enter the client namespace";
        return;
    }
    work();
}

int NamespaceTestBed::inClientProcess(const std::function<int()>& work) const
{
    return inClientProcesses({work}).front();
}

// Every child is forked before any is waited for, so the works run at the same time. A child that
// cannot join the namespace exits with 127; a failed fork, or a child ended by a signal, reports
// -1.
std::vector<int>
NamespaceTestBed::inClientProcesses(const std::vector<std::function<int()>>& works) const
{
    std::vector<pid_t> children;
    for (const auto& work : works) {
        const pid_t child = fork();
        if (child == 0)
            _exit(setns(m_client.fd(), CLONE_NEWNET) == 0 ? work() : 127);
        children.push_back(child);
    }
    std::vector<int> codes;
    for (const pid_t child : children) {
        int status = 0;
        const bool exited = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status);
        codes.push_back(exited ? WEXITSTATUS(status) : -1);
    }
    return codes;
}

int NamespaceTestBed::openSocket(int netns, int domain, int type,
                                 std::optional<unsigned> group) const
{
    const EnterNamespace in(netns);
    if (!in.entered())
        return -1;
    // setfsgid returns the previous file-system group id, which is put back at once, so only this
    // one socket is made under the group.
    const int previous = group ? setfsgid(*group) : -1;
    const int fd = socket(domain, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (group)
        setfsgid(static_cast<gid_t>(previous));
    return fd;
}

std::vector<bool> NamespaceTestBed::reaches(const std::vector<Probe>& probes) const
{
    std::vector<bool> reached(probes.size(), false);
    // Sockets of TCP probes still connecting, and tokens of datagrams that left, by probe.
    std::map<std::size_t, int> connecting;
    std::map<std::string, std::size_t> tokens;
    for (std::size_t i = 0; i < probes.size(); ++i) {
        const auto& probe = probes[i];
        const auto target = socketAddress(probe.address, probe.port);
        const bool tcp = probe.transport == Transport::Tcp;
        const int fd =
            openSocket(m_client.fd(), target.family, tcp ? SOCK_STREAM : SOCK_DGRAM, probe.group);
        if (fd < 0)
            continue;
        const auto* address = reinterpret_cast<const sockaddr*>(&target.storage);
        // The sockets are non-blocking, so a connect to the other namespace returns EINPROGRESS
        // and is finished in the poll loop below.
        if (tcp && connect(fd, address, target.length) != 0 && errno == EINPROGRESS) {
            connecting[i] = fd;
            continue;
        }
        if (!tcp) {
            // A dropped datagram mostly fails to send at once; one that left is waited for.
            const std::string token = "probe " + std::to_string(++m_token);
            if (sendto(fd, token.data(), token.size(), 0, address, target.length) ==
                static_cast<ssize_t>(token.size()))
                tokens[token] = i;
        }
        ::close(fd);
    }

    // One deadline covers all probes: each round polls only for the time left, so the whole call
    // waits at most kProbeWait.
    const auto deadline = std::chrono::steady_clock::now() + kProbeWait;
    while (!connecting.empty() || !tokens.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        std::vector<pollfd> entries;
        // Connecting sockets come first, in map order, then the UDP listeners; the loop below
        // relies on that order to pair entries with map elements.
        for (const auto& [index, fd] : connecting)
            entries.push_back({fd, POLLOUT, 0});
        for (const int fd : m_udpListeners)
            entries.push_back({fd, POLLIN, 0});
        // On a timeout or an error the loop goes round again, and the deadline check then ends it.
        if (poll(entries.data(), entries.size(), static_cast<int>(left.count())) <= 0)
            continue;
        std::size_t entry = 0;
        // entry advances for every connecting socket, erased or not, so it stays aligned with the
        // order in which entries were built.
        for (auto it = connecting.begin(); it != connecting.end(); ++entry) {
            if (entries[entry].revents == 0) {
                ++it;
                continue;
            }
            int error = 0;
            socklen_t length = sizeof error;
            // A writable socket may also mean a refused or unreachable connect; only an SO_ERROR
            // of 0 marks a connection made.
            reached[it->first] =
                getsockopt(it->second, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
            ::close(it->second);
            it = connecting.erase(it);
        }
        for (const int fd : m_udpListeners) {
            char buffer[64];
            // The listeners are non-blocking, so this loop drains every queued datagram and stops
            // when none is left. Datagrams matching no outstanding token are read and dropped.
            for (ssize_t count; (count = recv(fd, buffer, sizeof buffer, 0)) > 0;) {
                const auto found =
                    tokens.find(std::string(buffer, static_cast<std::size_t>(count)));
                if (found != tokens.end()) {
                    reached[found->second] = true;
                    tokens.erase(found);
                }
            }
        }
    }
    // Connects still pending at the deadline stay marked unreached.
    for (const auto& [index, fd] : connecting)
        ::close(fd);
    // Take the connections off the listeners so that their queues never fill.
    for (const int listener : m_listeners) {
        for (int accepted; (accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
            ::close(accepted);
    }
    return reached;
}

} // namespace velmo::test
