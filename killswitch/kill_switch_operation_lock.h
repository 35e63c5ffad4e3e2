#pragma once

#include <filesystem>

namespace velmo::killswitch {

// Keeps kill-switch operations of the host program and the helper on one firewall from
// overlapping. An operation is many separate changes, so two at once would leave a mix of both rule
// sets; changes hold the lock alone, and queries share it so they never read a half-made rule set.
// When the lock file cannot be opened the run goes ahead unlocked: the lock only orders runs, the
// firewall itself stays whole.
class KillSwitchOperationLock {
public:
    enum class Mode { Shared, Exclusive };

    KillSwitchOperationLock(const std::filesystem::path& path, Mode mode);
    ~KillSwitchOperationLock();
    KillSwitchOperationLock(const KillSwitchOperationLock&) = delete;
    KillSwitchOperationLock& operator=(const KillSwitchOperationLock&) = delete;

    // "<rule store file>.operation.lock", so runs that share a firewall share the lock.
    static std::filesystem::path DefaultPath();

private:
    int m_fd = -1;
};

} // namespace velmo::killswitch
