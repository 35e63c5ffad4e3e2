/*
 * Implements the firewall policy over one nftables table. Every query reads the table through a
 * fresh libnftables session and decodes its model. Every change reads the model, edits a copy and
 * commits a transaction that replaces the table. readTable sorts each read into three results:
 * read, unreachable (no session or no table list), or unreadable (our table exists but its model
 * cannot be decoded). open maps those results to its three outcomes before any policy exists.
 * NftablesPolicy holds the shared library and the settings, and its change loop commits again
 * while the table's handle keeps changing under it.
 */
#include "nftables_firewall.h"

#include "checked_firewall_rule.h"
#include "nftables_model.h"
#include "nftables_ruleset.h"
#include "nftables_session.h"

#include <functional>

namespace velmo::killswitch {

namespace {

using nlohmann::json;

// A change that keeps meeting a table that someone else just replaced gives up after these.
constexpr int kChangeTries = 10;

using Library = std::shared_ptr<const NftablesLibrary>;

// Unreachable is the default, so a TableRead left as {} means no session or no table list could be
// had.
enum class ReadStatus { Read, Unreachable, Unreadable };

struct TableRead {
    ReadStatus status = ReadStatus::Unreachable;
    // Filled only when status is Read; a Read of a missing table keeps the default snapshot, whose
    // handle is empty.
    NftablesSnapshot snapshot;
};

// True when a "list tables" output names a table of this name; output of any other shape counts as
// not listed.
bool listsTable(const json& listing, const std::string& table)
{
    if (!listing.is_object() || !listing.contains("nftables") || !listing["nftables"].is_array())
        return false;
    for (const auto& item : listing["nftables"]) {
        if (item.is_object() && item.contains("table") && item["table"].is_object() &&
            item["table"].value("name", json()) == table)
            return true;
    }
    return false;
}

// Listing our table and decoding it gives Read with the model. A failed listing is told apart by
// listing every inet table: our name there means the table exists but cannot be read, and its
// absence means there is no table yet.
TableRead readTable(const Library& library, const NftablesSettings& settings)
{
    auto session = NftablesSession::open(library);
    // No session reads as Unreachable through the default TableRead.
    if (!session)
        return {};
    const auto listing = session->run(
        json::array({{{"list", {{"table", {{"family", "inet"}, {"name", settings.table}}}}}}}));
    if (listing.ok) {
        // A listing without our table's handle or without an object in the model chain is
        // Unreadable rather than empty, so change never overwrites a model it could not read.
        const auto snapshot = DecodeNftablesModel(listing.output, settings.table);
        if (!snapshot)
            return {ReadStatus::Unreadable, {}};
        return {ReadStatus::Read, *snapshot};
    }
    // Listing our table fails when there is none; telling that from a ruleset that cannot be
    // read at all takes the list of tables.
    const auto tables = session->run(json::array({{{"list", {{"tables", {{"family", "inet"}}}}}}}));
    if (!tables.ok)
        return {};
    if (listsTable(tables.output, settings.table))
        return {ReadStatus::Unreadable, {}};
    // No table of ours: the fresh state with no handle, so the next commit creates the table
    // rather than replacing it.
    return {ReadStatus::Read, {}};
}

// Turns the new state into one transaction against the snapshot it was read from; an empty command
// list, which comes of no table before and the fresh state now, needs no session.
bool commit(const Library& library, const NftablesSettings& settings,
            const NftablesSnapshot& snapshot, const FirewallState& state)
{
    json commands = NftablesTransaction(state, settings, snapshot.handle);
    if (commands.empty())
        return true;
    // With breakTransactions set, the transaction ends by deleting the table named after ours with
    // "-fault" appended; when that table is absent, the kernel refuses the whole transaction and
    // the previous rule set stays.
    if (settings.breakTransactions)
        commands.push_back(
            {{"delete", {{"table", {{"family", "inet"}, {"name", settings.table + "-fault"}}}}}});
    auto session = NftablesSession::open(library);
    return session && session->run(commands).ok;
}

// Answers, per property, whether the nftables table can enforce a rule record, using the settings
// copied when the policy created it.
class NftablesRule final : public CheckedFirewallRule {
public:
    explicit NftablesRule(NftablesSettings settings) : m_settings(std::move(settings)) {}

protected:
    bool accepts(RuleProperty property, const FirewallRuleRecord& changed) const override
    {
        return NftablesTakes(property, changed, m_settings);
    }

private:
    NftablesSettings m_settings;
};

class NftablesPolicy final : public FirewallPolicy {
public:
    NftablesPolicy(Library library, NftablesSettings settings)
        : m_library(std::move(library)), m_settings(std::move(settings))
    {
    }

    // Profiles live only in the model; NftablesTransaction derives from them whether the chain
    // filters and whether it drops by default.
    bool setFirewallEnabled(FirewallProfile profile, bool enabled) override
    {
        return change([&](FirewallState& state) {
            state.profile(profile).enabled = enabled;
            return true;
        });
    }

    std::optional<FirewallAction> defaultOutboundAction(FirewallProfile profile) override
    {
        const auto state = read();
        if (!state)
            return std::nullopt;
        return state->profile(profile).defaultOutboundAction;
    }

    bool setDefaultOutboundAction(FirewallProfile profile, FirewallAction action) override
    {
        return change([&](FirewallState& state) {
            state.profile(profile).defaultOutboundAction = action;
            return true;
        });
    }

    std::unique_ptr<FirewallRule> createRule() override
    {
        return std::make_unique<NftablesRule>(m_settings);
    }

    // A nameless rule, or one the table cannot enforce, is refused before any read. Otherwise it
    // goes to the end of the model's list, after any rule of the same name.
    bool addRule(const FirewallRule& rule) override
    {
        const auto& record = rule.record();
        if (record.name.empty() || !NftablesTakesRule(record, m_settings))
            return false;
        return change([&](FirewallState& state) {
            state.rules.push_back(record);
            return true;
        });
    }

    bool removeRule(const std::string& name) override
    {
        // The model's removeRule result decides: false ends the change without a commit.
        return change([&](FirewallState& state) { return state.removeRule(name); });
    }

    std::optional<std::vector<std::string>> ruleNames() override
    {
        const auto state = read();
        if (!state)
            return std::nullopt;
        return state->ruleNames();
    }

    // False both when the rule is absent and when the table cannot be read.
    bool hasRule(const std::string& name) override
    {
        const auto state = read();
        return state && state->hasRule(name);
    }

private:
    std::optional<FirewallState> read() const
    {
        auto table = readTable(m_library, m_settings);
        if (table.status != ReadStatus::Read)
            return std::nullopt;
        return std::move(table.snapshot.state);
    }

    // Reads the model, applies the change and replaces the table; a change that the model
    // refuses leaves the table alone. A commit that failed because another process replaced
    // the table in between is made again on the new one; one that failed on the very table it
    // was read from was refused by the kernel, and trying again would change nothing.
    bool change(const std::function<bool(FirewallState&)>& apply)
    {
        bool failed = false;
        std::optional<std::uint64_t> failedOn;
        for (int attempt = 0; attempt < kChangeTries; ++attempt) {
            const auto table = readTable(m_library, m_settings);
            // Example: a commit fails on handle 5, and the next read finds handle 6 because
            // another process replaced the table, so the change is applied to the new model. Had
            // the read found 5 again, the kernel refused the change itself, and the loop returns
            // false at once.
            if (table.status != ReadStatus::Read || (failed && failedOn == table.snapshot.handle))
                return false;
            auto state = table.snapshot.state;
            if (!apply(state))
                return false;
            // The transaction deletes the table by the handle just read, so it fails whole if that
            // table was replaced since.
            if (commit(m_library, m_settings, table.snapshot, state))
                return true;
            failed = true;
            failedOn = table.snapshot.handle;
        }
        // Ten commits, each meeting a different table, end in failure.
        return false;
    }

    // Kept loaded for as long as the policy is in use.
    Library m_library;
    NftablesSettings m_settings;
};

} // namespace

NftablesFirewall::NftablesFirewall(NftablesSettings settings) : m_settings(std::move(settings))
{
}

// Loads or shares the library and reads the table once, so that a missing library, missing rights
// or an unreadable model show at opening; the policy then keeps the library loaded.
FirewallOpening NftablesFirewall::open()
{
    auto library = NftablesLibrary::load(m_settings.library);
    switch (readTable(library, m_settings).status) {
    case ReadStatus::Unreachable:
        return {FirewallOpenStatus::StartFailed, nullptr};
    case ReadStatus::Unreadable:
        return {FirewallOpenStatus::PolicyFailed, nullptr};
    case ReadStatus::Read:
        break;
    }
    return {FirewallOpenStatus::Opened,
            std::make_unique<NftablesPolicy>(std::move(library), m_settings)};
}

} // namespace velmo::killswitch
