#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmo::test {

// A DNS server that answers every query with "no such name" on UDP and TCP port 53 of one
// address inside a network namespace, and records the names it was asked for.
class DnsStandIn {
public:
    // Listens on the address in the namespace (its file, for setns); `listening` says whether
    // it could.
    DnsStandIn(int netns, const std::string& address);
    ~DnsStandIn();
    DnsStandIn(const DnsStandIn&) = delete;
    DnsStandIn& operator=(const DnsStandIn&) = delete;

    bool listening() const { return m_udp >= 0 && m_tcp >= 0; }
    std::vector<std::string> names() const;

private:
    void serve();
    void answerUdp();
    void answerTcp();
    void record(const std::string& name);

    int m_udp = -1;
    int m_tcp = -1;
    int m_stop[2] = {-1, -1};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_names;
    std::thread m_thread;
};

enum class DnsTransport { Udp, Tcp };

// Asks the server at the address for the name from the calling thread's namespace; whether an
// answer came within a few seconds.
bool askDns(const std::string& address, const std::string& name, DnsTransport transport);

} // namespace velmo::test
