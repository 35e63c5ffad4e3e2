#include "host/kill_switch_operations.h"

#include "kill_switch_modes.h"
#include "kill_switch_preparation.h"

namespace velmo {

namespace {

class SystemKillSwitchOperations final : public KillSwitchOperations {
public:
    bool isRunningAsAdmin() override { return killswitch::IsRunningAsAdmin(); }
    bool queryActive() override { return killswitch::QueryKillSwitchActive(); }
    bool queryStrictBlockActive() override { return killswitch::QueryStrictBlockActive(); }
    bool applyImmediateBlock(std::string* log) override
    {
        return killswitch::ApplyImmediateBlock(log);
    }
    int prepareStrictDisconnect(std::string* log) override
    {
        return killswitch::PrepareStrictDisconnect(log);
    }
    int prepareReconnect(const killswitch::KillSwitchOptions& options, std::string* log) override
    {
        return killswitch::PrepareReconnect(options, log);
    }
    int disable(std::string* log) override { return killswitch::DisableKillSwitch(log); }
    int apply(const killswitch::KillSwitchOptions& options, std::string* log) override
    {
        return killswitch::ApplyKillSwitch(options, log);
    }
};

} // namespace

std::shared_ptr<KillSwitchOperations> makeSystemKillSwitchOperations()
{
    return std::make_shared<SystemKillSwitchOperations>();
}

} // namespace velmo
