/*
 * Binds the kill-switch operations interface to the killswitch library functions, each one wrapped
 * in the firewall's operation lock at the lock type's default path. The two status queries take
 * the lock shared, isRunningAsAdmin takes none, and every change takes it exclusively. The lock is
 * held only for the one library call.
 */
#include "host/kill_switch_operations.h"

#include "kill_switch_modes.h"
#include "kill_switch_operation_lock.h"
#include "kill_switch_preparation.h"

namespace velmo {

namespace {

using killswitch::KillSwitchOperationLock;

// The helper program may change the same firewall at the same time: queries share its
// operation lock, changes hold it alone.
template <typename Operation>
auto locked(KillSwitchOperationLock::Mode mode, Operation operation)
{
    // The lock object is destroyed when this function returns, after operation has produced its
    // value.
    const KillSwitchOperationLock lock(KillSwitchOperationLock::DefaultPath(), mode);
    return operation();
}

constexpr auto kShared = KillSwitchOperationLock::Mode::Shared;
constexpr auto kExclusive = KillSwitchOperationLock::Mode::Exclusive;

class SystemKillSwitchOperations final : public KillSwitchOperations {
public:
    // Called without the operation lock.
    bool isRunningAsAdmin() override { return killswitch::IsRunningAsAdmin(); }
    bool queryActive() override
    {
        return locked(kShared, [] { return killswitch::QueryKillSwitchActive(); });
    }
    bool queryStrictBlockActive() override
    {
        return locked(kShared, [] { return killswitch::QueryStrictBlockActive(); });
    }
    bool applyImmediateBlock(std::string* log) override
    {
        // This is the one change that returns a bool rather than an exit code; the channel turns
        // it into 0 or 1.
        return locked(kExclusive, [log] { return killswitch::ApplyImmediateBlock(log); });
    }
    int prepareStrictDisconnect(std::string* log) override
    {
        return locked(kExclusive, [log] { return killswitch::PrepareStrictDisconnect(log); });
    }
    int prepareReconnect(const killswitch::KillSwitchOptions& options, std::string* log) override
    {
        return locked(kExclusive,
                      [&options, log] { return killswitch::PrepareReconnect(options, log); });
    }
    int disable(std::string* log) override
    {
        return locked(kExclusive, [log] { return killswitch::DisableKillSwitch(log); });
    }
    int apply(const killswitch::KillSwitchOptions& options, std::string* log) override
    {
        return locked(kExclusive,
                      [&options, log] { return killswitch::ApplyKillSwitch(options, log); });
    }
};

} // namespace

// Each call makes a new object. The class holds no state, so any two instances behave alike.
std::shared_ptr<KillSwitchOperations> makeSystemKillSwitchOperations()
{
    return std::make_shared<SystemKillSwitchOperations>();
}

} // namespace velmo
