#pragma once

#include "firewall_policy.h"
#include "kill_switch_options.h"
#include "kill_switch_platform.h"

#include <string>

namespace velmo::killswitch {

// The kill switch's public operations. Each opens the firewall itself, keeps nothing between
// calls and appends its "KS: " lines to the log when one is given. Exit codes: kExitSuccess
// (0) and kExitFailure (1). The forms without a platform use SystemKillSwitchPlatform().

// Strict block when the VPN is down, armed while connected when it is up, or with
// handshakeOnly a refresh of the handshake rules of a connected tunnel.
int ApplyKillSwitch(const KillSwitchPlatform& platform, const KillSwitchOptions& options,
                    std::string* log);
int ApplyKillSwitch(const KillSwitchOptions& options, std::string* log);

// Adds a global block and sets the default outbound action to block; true when both took.
bool ApplyImmediateBlock(const KillSwitchPlatform& platform, std::string* log);
bool ApplyImmediateBlock(std::string* log);

// Removes every kill-switch rule and sets the default outbound action back to allow; success
// only when no such rule and no blocking default remains.
int DisableKillSwitch(const KillSwitchPlatform& platform, std::string* log);
int DisableKillSwitch(std::string* log);

// Whether a mode set by ApplyKillSwitch is in force (its marker rule exists).
bool QueryKillSwitchActive(const KillSwitchPlatform& platform);
bool QueryKillSwitchActive();

// Whether every profile blocks by default and a global or an interface block rule exists.
bool QueryStrictBlockActive(const KillSwitchPlatform& platform);
bool QueryStrictBlockActive();

// After a strict block that did not read back: only the global block stays, and the block is
// tried once more.
void RecoverStrictBlockFailure(const KillSwitchPlatform& platform, FirewallPolicy& policy,
                               std::string* log);

} // namespace velmo::killswitch
