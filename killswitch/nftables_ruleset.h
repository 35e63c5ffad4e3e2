#pragma once

#include "firewall_types.h"
#include "nftables_settings.h"

#include "platform/json.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velmo::killswitch {

// How the rule model becomes our nftables table: one chain on the output hook that accepts
// loopback first, then drops what a block rule matches, then accepts what an allow rule matches,
// and leaves the rest to its policy, the default outbound action. There is one machine-wide
// default here, so the profiles collapse: block when any enabled profile blocks; no filtering
// when every profile is off; a block rule of any profile blocks, an allow rule allows only when
// it holds for all of them. Program rules match the socket owner of their program, the DNS
// service's rules match their port alone, and the interface type "RemoteAccess" matches
// point-to-point and tunnel devices.

inline constexpr char kNftablesFilterChain[] = "output";
// The service of the DNS rules; its traffic is told apart by its port.
inline constexpr char kDnsService[] = "Dnscache";

// The group whose sockets a program rule for the program matches, when there is one.
std::optional<unsigned> NftablesSocketGroup(const std::string& program,
                                            const NftablesSettings& settings);

// Whether our table can enforce the property's value of the rule exactly; a rule with a value
// it cannot is refused rather than widened.
bool NftablesTakes(RuleProperty property, const FirewallRuleRecord& rule,
                   const NftablesSettings& settings);
// Every property of the rule, and an outbound direction: the table filters outbound only.
bool NftablesTakesRule(const FirewallRuleRecord& rule, const NftablesSettings& settings);

// The libnftables JSON commands of the one transaction that makes our table hold the state:
// replacing the table of that handle, or creating the table when there is none. Each fails
// when someone else replaced or created the table in the meantime. A fresh firewall needs no
// table, so for it the table is only deleted.
nlohmann::json NftablesTransaction(const FirewallState& state, const NftablesSettings& settings,
                                   std::optional<std::uint64_t> replacedHandle);

} // namespace velmo::killswitch
