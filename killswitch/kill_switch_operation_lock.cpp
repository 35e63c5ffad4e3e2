/*
 * Holds an flock on a per-firewall lock file for the object's lifetime; closing the descriptor in
 * the destructor releases it.
 */
#include "kill_switch_operation_lock.h"

#include "firewall_store_path.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace velmo::killswitch {

KillSwitchOperationLock::KillSwitchOperationLock(const std::filesystem::path& path, Mode mode)
{
    std::error_code error;
    // A failed directory creation is ignored; the open below then fails and the run goes ahead
    // unlocked.
    std::filesystem::create_directories(path.parent_path(), error);
    // Owner only: anyone who can open the file can hold the lock and stall our runs.
    m_fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0)
        return;
    const int operation = mode == Mode::Exclusive ? LOCK_EX : LOCK_SH;
    int result;
    // flock is retried when a signal interrupts the wait; any other error closes the descriptor,
    // leaving the run unlocked.
    do
        result = ::flock(m_fd, operation);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

KillSwitchOperationLock::~KillSwitchOperationLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::filesystem::path KillSwitchOperationLock::DefaultPath()
{
    return DefaultFirewallStorePath().string() + ".operation.lock";
}

} // namespace velmo::killswitch
