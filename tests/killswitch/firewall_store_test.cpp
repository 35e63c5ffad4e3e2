/*
 * Exercises the file-backed firewall rule store through its policy and rule objects. A fresh store
 * opens as an open firewall, and every rule and profile property survives reopening from the same
 * path. Rules with the same name are removed one copy per call, and setters refuse bad values
 * while keeping the prior one. Separate store objects writing one file concurrently lose no rules,
 * and unreadable or incomplete files fail to open and are left untouched. Fault settings written
 * into the file are obeyed by any store opened on it.
 */
#include "kill_switch_fixture.h"

#include <fstream>
#include <sstream>
#include <thread>

namespace velmo::killswitch {
namespace {

class FirewallStoreTest : public KillSwitchFixture {
protected:
    // Creates a rule from the policy and names it; the name is checked with EXPECT, so a failed
    // set is reported but the rule is still returned.
    std::unique_ptr<FirewallRule> newRule(FirewallPolicy& policy, const std::string& name)
    {
        auto rule = policy.createRule();
        EXPECT_TRUE(rule->setName(name));
        return rule;
    }

    // Reads the store's file verbatim, so tests can check that a failed open left the bytes
    // unchanged or that no fault section was written.
    std::string fileText() const
    {
        std::ifstream file(store->path());
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
};

TEST_F(FirewallStoreTest, AFreshStoreIsAnOpenFirewallAndKeepsEveryPropertyAcrossOpenings)
{
    // A path with no policy yet opens with no rules and Allow as the default outbound action on
    // every profile.
    auto policy = openPolicy();
    EXPECT_EQ(policy->ruleNames(), std::vector<std::string>{});
    for (const auto profile : kFirewallProfiles)
        EXPECT_EQ(policy->defaultOutboundAction(profile), FirewallAction::Allow);

    auto rule = newRule(*policy, "r");
    ASSERT_TRUE(rule->setDirection(FirewallDirection::Outbound));
    ASSERT_TRUE(rule->setAction(FirewallAction::Block));
    ASSERT_TRUE(rule->setEnabled(true));
    ASSERT_TRUE(rule->setProfiles(2));
    ASSERT_TRUE(rule->setProgram("/usr/bin/prog"));
    ASSERT_TRUE(rule->setService("svc"));
    ASSERT_TRUE(rule->setProtocol(kProtocolUdp));
    ASSERT_TRUE(rule->setRemotePorts("53,1000-2000"));
    ASSERT_TRUE(rule->setRemoteAddresses("10.0.0.0/8,192.0.2.1-192.0.2.9,::1"));
    ASSERT_TRUE(rule->setInterfaces({"eth0"}));
    ASSERT_TRUE(rule->setInterfaceTypes("Lan,Wireless"));
    ASSERT_TRUE(rule->setDescription("d"));
    ASSERT_TRUE(policy->addRule(*rule));
    ASSERT_TRUE(policy->setDefaultOutboundAction(FirewallProfile::Private, FirewallAction::Block));
    ASSERT_TRUE(policy->setFirewallEnabled(FirewallProfile::Public, false));
    // Releasing the policy first means the checks below read only what reached the file, through a
    // second store object on the same path.
    policy.reset();

    FirewallStore again(store->path());
    const auto current = again.state();
    ASSERT_EQ(current.rules.size(), 1u);
    // The whole record must compare equal, so every setter above has to round-trip through the
    // file, including the mixed port list and the address ranges.
    EXPECT_EQ(current.rules[0], rule->record());
    EXPECT_EQ(current.profile(FirewallProfile::Private).defaultOutboundAction,
              FirewallAction::Block);
    // The untouched Domain profile keeps Allow and stays enabled; only the two changed profiles
    // differ.
    EXPECT_EQ(current.profile(FirewallProfile::Domain).defaultOutboundAction,
              FirewallAction::Allow);
    EXPECT_FALSE(current.profile(FirewallProfile::Public).enabled);
    EXPECT_TRUE(current.profile(FirewallProfile::Domain).enabled);
}

TEST_F(FirewallStoreTest, SharesNamesAndRemovesOneCopyAtATime)
{
    auto policy = openPolicy();
    auto first = newRule(*policy, "twin");
    first->setDescription("first");
    auto second = newRule(*policy, "twin");
    second->setDescription("second");
    ASSERT_TRUE(policy->addRule(*first));
    ASSERT_TRUE(policy->addRule(*second));
    EXPECT_TRUE(policy->hasRule("twin"));

    // Removal by name drops only the first stored copy, leaving the second; once none remain,
    // removal returns false.
    EXPECT_TRUE(policy->removeRule("twin"));
    ASSERT_EQ(state().rules.size(), 1u);
    EXPECT_EQ(state().rules[0].description, "second");
    EXPECT_TRUE(policy->removeRule("twin"));
    EXPECT_FALSE(policy->removeRule("twin"));
    EXPECT_FALSE(policy->hasRule("twin"));
}

TEST_F(FirewallStoreTest, RefusesValuesAFirewallWouldNotTake)
{
    auto policy = openPolicy();
    auto rule = newRule(*policy, "r");
    // Each refused setter leaves the prior value in place, which the record checks at the end
    // confirm.
    EXPECT_FALSE(rule->setName(""));
    EXPECT_FALSE(rule->setProfiles(0));
    EXPECT_FALSE(rule->setProtocol(257));
    // Ports only on TCP or UDP, and within range.
    EXPECT_FALSE(rule->setRemotePorts("53"));
    ASSERT_TRUE(rule->setProtocol(kProtocolTcp));
    // Zero, values past 65535, an empty list, a trailing comma, a non-number and a reversed range
    // are each refused.
    for (const auto* ports : {"0", "65536", "", "53,", "x", "20-10"})
        EXPECT_FALSE(rule->setRemotePorts(ports)) << ports;
    ASSERT_TRUE(rule->setRemotePorts("443"));
    // Once ports are set, switching to any protocol is refused rather than clearing them.
    EXPECT_FALSE(rule->setProtocol(kProtocolAny)) << "a rule with ports keeps TCP or UDP";
    // Host names, leading zeros, a prefix over 32, reversed or mixed-family ranges and a scoped
    // IPv6 address are each refused.
    for (const auto* addresses : {"", "example.com", "10.0.0.1,", "010.0.0.1", "10.0.0.1/33",
                                  "10.0.0.9-10.0.0.1", "10.0.0.1-::2", "fe80::1%eth0"})
        EXPECT_FALSE(rule->setRemoteAddresses(addresses)) << addresses;
    // Unknown type names, All combined with another type, and a repeated type are refused.
    for (const auto* types : {"", "Ethernet", "All,Lan", "Lan,Lan"})
        EXPECT_FALSE(rule->setInterfaceTypes(types)) << types;
    EXPECT_FALSE(rule->setInterfaces({""}));

    // Only the name, protocol and ports took; the rest keep their defaults of any address, all
    // interface types and no interfaces.
    const auto& record = rule->record();
    EXPECT_EQ(record.name, "r");
    EXPECT_EQ(record.protocol, kProtocolTcp);
    EXPECT_EQ(record.remotePorts, "443");
    EXPECT_EQ(record.remoteAddresses, "*");
    EXPECT_EQ(record.interfaceTypes, "All");
    EXPECT_TRUE(record.interfaces.empty());
}

TEST_F(FirewallStoreTest, ConcurrentWritersLoseNothing)
{
    // Four writers of eight rules each must leave exactly 32 rules, so any update lost between one
    // writer's read and write shows as a short count.
    constexpr int kWriters = 4;
    constexpr int kRulesEach = 8;
    // The returned policy is dropped at once; this only checks that the store opens before the
    // writers start.
    openPolicy();
    std::vector<std::thread> writers;
    for (int writer = 0; writer < kWriters; ++writer) {
        writers.emplace_back([this, writer] {
            // Each writer is its own store object, as another process would be.
            FirewallStore own(store->path());
            auto policy = own.open().policy;
            for (int i = 0; i < kRulesEach; ++i) {
                auto rule = policy->createRule();
                // Names are unique per writer and index, so each missing rule is a lost write.
                rule->setName("w" + std::to_string(writer) + "-" + std::to_string(i));
                policy->addRule(*rule);
            }
        });
    }
    for (auto& writer : writers)
        writer.join();
    EXPECT_EQ(state().rules.size(), static_cast<std::size_t>(kWriters * kRulesEach));
}

TEST_F(FirewallStoreTest, AnUnreadableFileFailsToOpenAndIsNeverOverwritten)
{
    {
        std::ofstream file(store->path());
        // A truncated JSON object that cannot be parsed.
        file << "{\"profiles\": {";
    }
    EXPECT_EQ(store->open().status, FirewallOpenStatus::PolicyFailed);
    // state() reports the unreadable file by throwing rather than returning an empty state.
    EXPECT_THROW(store->state(), std::runtime_error);
    // The failed open must not replace the file with a default policy.
    EXPECT_EQ(fileText(), "{\"profiles\": {");

    {
        std::ofstream file(store->path());
        // Well-formed JSON with an empty profiles map still fails, because each profile must be
        // present.
        file << "{\"profiles\": {}, \"rules\": []}";
    }
    EXPECT_EQ(store->open().status, FirewallOpenStatus::PolicyFailed) << "a profile is missing";
}

TEST_F(FirewallStoreTest, AFolderThatCannotBeMadeIsAStartFailure)
{
    {
        // A regular file where the parent folder should be makes creating that folder impossible.
        std::ofstream blocker(folder / "not-a-folder");
    }
    FirewallStore blocked(folder / "not-a-folder" / "firewall.json");
    // Failing to create the folder is a start failure, distinct from the policy failure of a bad
    // file.
    EXPECT_EQ(blocked.open().status, FirewallOpenStatus::StartFailed);
}

TEST_F(FirewallStoreTest, FaultsArePersistedBesideTheRulesAndActedOut)
{
    // Fault entries target single operations by rule name, by profile, by rule and property, or
    // through the any-rule entry for removal.
    FirewallStoreFaults faults;
    faults.refuseAdd = {"no-add"};
    faults.refuseRemove = {FirewallStoreFaults::kAnyRule};
    faults.refuseProperty = {{"r", RuleProperty::RemoteAddresses}};
    faults.refuseDefaultOutboundAction = {FirewallProfile::Public};
    faults.failDefaultOutboundRead = {FirewallProfile::Domain};
    faults.refuseFirewallEnabled = {FirewallProfile::Private};
    faults.findRule = true;
    setFaults(faults);

    // Another process sees the same faults.
    FirewallStore other(store->path());
    auto policy = other.open().policy;
    ASSERT_TRUE(policy);
    auto refused = newRule(*policy, "no-add");
    EXPECT_FALSE(policy->addRule(*refused));
    auto rule = newRule(*policy, "r");
    // Only the faulted property is refused for rule r; its other setters still succeed.
    EXPECT_FALSE(rule->setRemoteAddresses("10.0.0.1"));
    EXPECT_TRUE(rule->setProgram("/p"));
    ASSERT_TRUE(policy->addRule(*rule));
    // With findRule set, lookups miss even a rule just added, and removal fails under the any-rule
    // removal fault.
    EXPECT_FALSE(policy->hasRule("r"));
    EXPECT_FALSE(policy->removeRule("r"));
    EXPECT_FALSE(policy->setDefaultOutboundAction(FirewallProfile::Public, FirewallAction::Block));
    // Private is not in the refused set, so it still takes Block; only Public is refused.
    EXPECT_TRUE(policy->setDefaultOutboundAction(FirewallProfile::Private, FirewallAction::Block));
    // A failed read comes back as an empty optional rather than an action.
    EXPECT_EQ(policy->defaultOutboundAction(FirewallProfile::Domain), std::nullopt);
    EXPECT_FALSE(policy->setFirewallEnabled(FirewallProfile::Private, false));

    // Faults are replaced as a whole, so clearing first keeps the earlier ones from carrying over.
    faults = {};
    faults.createRule = true;
    faults.listRules = true;
    setFaults(faults);
    // These two faults surface as a null rule and an empty optional.
    EXPECT_EQ(policy->createRule(), nullptr);
    EXPECT_EQ(policy->ruleNames(), std::nullopt);

    faults = {};
    faults.start = true;
    setFaults(faults);
    // The fixture's own store object also obeys faults set through setFaults.
    EXPECT_EQ(store->open().status, FirewallOpenStatus::StartFailed);
    faults = {};
    faults.open = true;
    setFaults(faults);
    EXPECT_EQ(store->open().status, FirewallOpenStatus::PolicyFailed);
    setFaults({});
    EXPECT_EQ(store->open().status, FirewallOpenStatus::Opened);
    // An empty fault set removes the section from the file entirely.
    EXPECT_EQ(fileText().find("faults"), std::string::npos) << "a clean store holds no faults";
}

} // namespace
} // namespace velmo::killswitch
