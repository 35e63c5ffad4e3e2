#pragma once

#include "kill_switch_options.h"

#include <memory>
#include <string>

namespace velmo {

// The kill-switch operations the channel offers, one call at a time. Each appends its "KS: "
// lines to the log it is given; exit codes are 0 for success and 1 for failure.
class KillSwitchOperations {
public:
    virtual ~KillSwitchOperations() = default;

    virtual bool isRunningAsAdmin() = 0;
    virtual bool queryActive() = 0;
    virtual bool queryStrictBlockActive() = 0;
    virtual bool applyImmediateBlock(std::string* log) = 0;
    virtual int prepareStrictDisconnect(std::string* log) = 0;
    virtual int prepareReconnect(const killswitch::KillSwitchOptions& options,
                                 std::string* log) = 0;
    virtual int disable(std::string* log) = 0;
    virtual int apply(const killswitch::KillSwitchOptions& options, std::string* log) = 0;
};

// The kill-switch library on this machine's firewall back end.
std::shared_ptr<KillSwitchOperations> makeSystemKillSwitchOperations();

} // namespace velmo
