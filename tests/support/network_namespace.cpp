/*
 * Wraps the `ip` command and setns for the test beds. runIp spawns `ip` with its output discarded,
 * and runIpSteps chains such calls and names the first that fails. NetworkNamespace adds, opens
 * and deletes a named namespace, and EnterNamespace moves the calling thread into a namespace and
 * back. EnterNamespaceWithHttp also ends the thread's HTTP network thread on both sides of the
 * stay.
 */
#include "support/network_namespace.h"

#include "core/network/network_access_pool.h"

#include <QNetworkAccessManager>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace velmo::test {

bool runIp(const std::vector<std::string>& arguments)
{
    std::vector<std::string> words = {"ip"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // argv points into words, which stays alive through the spawn; the final null pointer ends the
    // list, as exec requires.
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawnp searches PATH from environ for `ip`.
    const int spawned = posix_spawnp(&pid, "ip", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

bool runIpSteps(const std::vector<std::vector<std::string>>& steps, std::string& reason)
{
    for (const auto& step : steps) {
        if (!runIp(step)) {
            std::string command = "ip";
            for (const auto& word : step)
                command += " " + word;
            reason = "cannot build network namespaces here: '" + command + "' failed";
            return false;
        }
    }
    return true;
}

NetworkNamespace::~NetworkNamespace()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // m_created is set as soon as the namespace is added, so it is deleted here even when bringing
    // loopback up failed.
    if (m_created)
        runIp({"netns", "del", m_name});
}

bool NetworkNamespace::create(std::string& reason)
{
    m_created = runIpSteps({{"netns", "add", m_name}}, reason);
    if (!m_created || !runIpSteps({{"-n", m_name, "link", "set", "lo", "up"}}, reason))
        return false;
    // `ip netns add` keeps the namespace at /run/netns/<name>; this open descriptor is what setns
    // later enters.
    m_fd = ::open(("/run/netns/" + m_name).c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        reason = "cannot open the network namespace " + m_name;
    return m_fd >= 0;
}

// The thread's own namespace is opened first, so the destructor can return to it.
EnterNamespace::EnterNamespace(int target)
    : m_home(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC))
{
    m_entered = m_home >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0;
}

EnterNamespace::~EnterNamespace()
{
    // A thread left in another namespace would send the rest of the tests' traffic there.
    if (m_entered && setns(m_home, CLONE_NEWNET) != 0)
        std::abort();
    if (m_home >= 0)
        ::close(m_home);
}

namespace {

// The next request starts the network thread again, in the namespace the caller is in then.
void endHttpNetworkThread()
{
    NetworkAccessPool::forThisThread(nullptr)->clearConnectionCache();
}

} // namespace

EnterNamespaceWithHttp::EnterNamespaceWithHttp(int target) : m_in(target)
{
    endHttpNetworkThread();
}

EnterNamespaceWithHttp::~EnterNamespaceWithHttp()
{
    endHttpNetworkThread();
}

} // namespace velmo::test
