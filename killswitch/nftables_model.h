#pragma once

#include "firewall_types.h"

#include "platform/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmo::killswitch {

// The whole rule model lives in our table, beside the rules that enforce it: its JSON form,
// in ASCII, is cut into chunks kept in order as the comments of the rules of a chain that no
// hook reaches. One transaction replaces both, so the model and what the kernel enforces
// never disagree, and any process that may read the ruleset reads the model back.
inline constexpr char kNftablesModelChain[] = "model";
inline constexpr std::size_t kNftablesModelChunk = 128;

std::vector<std::string> EncodeNftablesModel(const FirewallState& state);

// Our table as one listing found it: the model and the table's handle.
struct NftablesSnapshot {
    FirewallState state;
    // The kernel gives every new table a new handle, so it tells whether the table was
    // replaced since; nothing when there is no table.
    std::optional<std::uint64_t> handle;
};

// The model in the output of listing our table; nothing when the table is not there or its
// model cannot be read.
std::optional<NftablesSnapshot> DecodeNftablesModel(const nlohmann::json& listing,
                                                    const std::string& table);

} // namespace velmo::killswitch
