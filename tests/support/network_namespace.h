#pragma once

#include <string>
#include <vector>

namespace velmo::test {

// Runs `ip` with the words, its output discarded; whether it exited with 0.
bool runIp(const std::vector<std::string>& arguments);

// Runs each `ip` step in order and stops at the first that fails; the reason then names it.
bool runIpSteps(const std::vector<std::vector<std::string>>& steps, std::string& reason);

// A named network namespace with its loopback up, open for entering; deleted with the object,
// and with it every link inside.
class NetworkNamespace {
public:
    explicit NetworkNamespace(std::string name) : m_name(std::move(name)) {}
    ~NetworkNamespace();
    NetworkNamespace(const NetworkNamespace&) = delete;
    NetworkNamespace& operator=(const NetworkNamespace&) = delete;

    bool create(std::string& reason);
    const std::string& name() const { return m_name; }
    // The namespace's file, for setns; -1 before `create`.
    int fd() const { return m_fd; }

private:
    std::string m_name;
    int m_fd = -1;
    bool m_created = false;
};

// The calling thread in another network namespace for the object's lifetime.
class EnterNamespace {
public:
    explicit EnterNamespace(int target);
    ~EnterNamespace();
    EnterNamespace(const EnterNamespace&) = delete;
    EnterNamespace& operator=(const EnterNamespace&) = delete;

    bool entered() const { return m_entered; }

private:
    int m_home = -1;
    bool m_entered = false;
};

// The calling thread in another network namespace for the object's lifetime, for a test that
// sends HTTP from there. Qt opens a manager's connections on a network thread of its own,
// started on the manager's first request and kept with its cached connections: they stay in
// the namespace the calling thread was in then, and the thread's shared manager outlives
// tests (the process-wide client holds it). So that thread ends on entering, to start again
// inside, and on leaving, so that the next test's requests do not go out of this namespace.
class EnterNamespaceWithHttp {
public:
    explicit EnterNamespaceWithHttp(int target);
    ~EnterNamespaceWithHttp();
    EnterNamespaceWithHttp(const EnterNamespaceWithHttp&) = delete;
    EnterNamespaceWithHttp& operator=(const EnterNamespaceWithHttp&) = delete;

    bool entered() const { return m_in.entered(); }

private:
    EnterNamespace m_in;
};

} // namespace velmo::test
