/*
 * Turns the firewall state into ASCII JSON chunks for the comments of the model chain's rules, and
 * reads it back from a table listing. Encoding cuts the dump every kNftablesModelChunk bytes.
 * Decoding joins the comments of our table's model-chain rules in listing order and parses the
 * whole.
 */
#include "nftables_model.h"

#include "firewall_state_json.h"
#include "platform/bounded_json.h"

namespace velmo::killswitch {

namespace {

using nlohmann::json;

// Ours means the inet family and, under tableKey, our table's name.
bool isOurs(const json& object, const std::string& table, const char* tableKey)
{
    return object.is_object() && object.value("family", "") == "inet" &&
           object.value(tableKey, "") == table;
}

} // namespace

std::vector<std::string> EncodeNftablesModel(const FirewallState& state)
{
    // Escaping everything outside ASCII lets a chunk end anywhere.
    const std::string text = FirewallStateToJson(state).dump(-1, ' ', true);
    std::vector<std::string> chunks;
    // Example: a 300-byte dump gives chunks of 128, 128 and 44 bytes.
    for (std::size_t start = 0; start < text.size(); start += kNftablesModelChunk)
        chunks.push_back(text.substr(start, kNftablesModelChunk));
    return chunks;
}

std::optional<NftablesSnapshot> DecodeNftablesModel(const json& listing, const std::string& table)
{
    // The listing comes from libnftables; any surprise in its form reads as no model.
    try {
        std::optional<std::uint64_t> handle;
        std::string text;
        // at() throws when the listing has no "nftables" entry, which the catch below turns into
        // nothing.
        for (const auto& item : listing.at("nftables")) {
            if (item.contains("table") && isOurs(item["table"], table, "name"))
                handle = item["table"].at("handle").get<std::uint64_t>();
            if (item.contains("rule") && isOurs(item["rule"], table, "table") &&
                item["rule"].value("chain", "") == kNftablesModelChain)
                text += item["rule"].value("comment", "");
        }
        const json value = parseBoundedJson(text, false);
        // Nothing also when the listing has no entry for our table, since then no handle was
        // found, or when the joined text does not parse to an object.
        if (!handle || value.is_discarded() || !value.is_object())
            return std::nullopt;
        return NftablesSnapshot{FirewallStateFromJson(value), handle};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace velmo::killswitch
