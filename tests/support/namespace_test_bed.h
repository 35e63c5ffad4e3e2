#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/network_namespace.h"

namespace velmo::test {

// Two network namespaces of this test process, joined by two veth pairs. In the client the kill
// switch runs: its physical link eth0 (10.200.1.2, fd00:200:1::2, default route) and a second
// link tun0 (10.200.2.2) that plays the tunnel device. Outside, behind the physical link, are
// the internet (10.200.1.1 and fd00:200:1::1, TCP 8080) with a DNS server (port 53, UDP and
// TCP) and the VPN server (10.200.1.5, port 1194, UDP and TCP); behind tun0 is the tunnel's far
// end (10.200.2.1, TCP 8080). The client also listens on loopback (127.0.0.1 and ::1, TCP 8080).
// Everything, namespaces and links, goes when the bed is destroyed.
class NamespaceTestBed {
public:
    static constexpr char kInternet[] = "10.200.1.1";
    static constexpr char kInternet6[] = "fd00:200:1::1";
    static constexpr char kServer[] = "10.200.1.5";
    static constexpr char kTunnelFarEnd[] = "10.200.2.1";
    static constexpr int kWebPort = 8080;
    static constexpr int kDnsPort = 53;
    static constexpr int kVpnPort = 1194;

    // Builds the bed; nothing, with the reason, when this machine cannot: not root, or no
    // network namespaces, iproute2 or nftables.
    static std::unique_ptr<NamespaceTestBed> create(std::string& reason);
    ~NamespaceTestBed();
    NamespaceTestBed(const NamespaceTestBed&) = delete;
    NamespaceTestBed& operator=(const NamespaceTestBed&) = delete;

    // Runs the work with the calling thread in the client namespace.
    void inClient(const std::function<void()>& work) const;
    // Runs the work in a child process that entered the client namespace; its exit code, or -1.
    int inClientProcess(const std::function<int()>& work) const;
    // Runs each work in a child process of its own, all at the same time; their exit codes.
    std::vector<int> inClientProcesses(const std::vector<std::function<int()>>& works) const;

    enum class Transport { Tcp, Udp };
    struct Probe {
        Transport transport = Transport::Tcp;
        std::string address;
        int port = kWebPort;
        // The socket is made with this file-system group id, as a program started in the
        // group would make it.
        std::optional<unsigned> group;
    };
    static Probe tcp(const std::string& address, int port,
                     std::optional<unsigned> group = std::nullopt)
    {
        return {Transport::Tcp, address, port, group};
    }
    static Probe udp(const std::string& address, int port)
    {
        return {Transport::Udp, address, port, std::nullopt};
    }

    // Sends every probe from the client at once and answers, in order, which reached their
    // listener: a TCP connection that was made, or a datagram that arrived. All are waited for
    // together, for a few seconds at most.
    std::vector<bool> reaches(const std::vector<Probe>& probes) const;

private:
    NamespaceTestBed();
    bool build(std::string& reason);
    int openSocket(int netns, int domain, int type, std::optional<unsigned> group) const;

    NetworkNamespace m_client;
    NetworkNamespace m_outside;
    std::vector<int> m_listeners;
    std::vector<int> m_udpListeners;
    mutable int m_token = 0;
};

} // namespace velmo::test
