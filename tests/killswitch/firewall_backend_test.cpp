/*
 * Tests how SystemFirewall picks between the file store and nftables from environment variables,
 * and how the OpenVPN group variable is read. The fixture records the three variables when
 * constructed and restores or unsets them when destroyed, so each case may change the process
 * environment freely without leaking into later tests.
 */
#include "firewall_backend.h"
#include "firewall_store.h"
#include "firewall_store_path.h"
#include "kill_switch_platform.h"
#include "nftables_firewall.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace velmo::killswitch {
namespace {

// Sets the back-end variables for one test and puts the old values back.
class FirewallBackendTest : public ::testing::Test {
protected:
    // Only variables that are set are saved; a missing key later means the variable must be unset
    // again.
    FirewallBackendTest()
    {
        for (const char* name :
             {kFirewallBackendVariable, kFirewallStoreVariable, kOpenVpnGroupVariable}) {
            if (const char* value = std::getenv(name))
                m_saved[name] = value;
        }
    }
    ~FirewallBackendTest() override
    {
        for (const char* name :
             {kFirewallBackendVariable, kFirewallStoreVariable, kOpenVpnGroupVariable}) {
            const auto saved = m_saved.find(name);
            // A variable that was unset before the test is removed, not left empty, since an empty
            // value is itself a case tested below.
            if (saved == m_saved.end())
                unsetenv(name);
            else
                setenv(name, saved->second.c_str(), 1);
        }
    }

    // A null value unsets the variable rather than setting it to an empty string.
    static void set(const char* name, const char* value)
    {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

private:
    std::map<std::string, std::string> m_saved;
};

TEST_F(FirewallBackendTest, VariablesPickTheBackEnd)
{
    struct Case {
        const char* backend;
        const char* store;
        bool picksStore;
    };
    // The store is picked when the back end is "store", or when it is unset or empty and a store
    // path is given. "nftables" wins over a store path, and another value such as "iptables" also
    // gives nftables.
    const Case cases[] = {
        {nullptr, nullptr, false},
        {nullptr, "/tmp/velmo-fw.json", true},
        {"", "/tmp/velmo-fw.json", true},
        {"store", nullptr, true},
        {"nftables", "/tmp/velmo-fw.json", false},
        {"iptables", nullptr, false},
    };
    for (const auto& testCase : cases) {
        set(kFirewallBackendVariable, testCase.backend);
        set(kFirewallStoreVariable, testCase.store);
        const auto firewall = SystemFirewall();
        const auto what = std::string(testCase.backend ? testCase.backend : "(unset)") + " / " +
                          (testCase.store ? testCase.store : "(unset)");
        EXPECT_EQ(dynamic_cast<FirewallStore*>(firewall.get()) != nullptr, testCase.picksStore)
            << what;
        EXPECT_EQ(dynamic_cast<NftablesFirewall*>(firewall.get()) != nullptr, !testCase.picksStore)
            << what;
    }
    set(kFirewallBackendVariable, "store");
    // The kill switch platform uses the same choice of firewall.
    EXPECT_NE(dynamic_cast<FirewallStore*>(SystemKillSwitchPlatform().firewall.get()), nullptr);
}

TEST_F(FirewallBackendTest, OpenVpnGroupIsAGroupNumberOrName)
{
    // A number is taken as it is and a name is looked up, so "root" gives 0. An unknown name,
    // trailing characters and an empty value give no group.
    const std::map<std::string, std::optional<unsigned>> cases = {
        {"4242", 4242u},       {"root", 0u},       {"velmo-no-such-group", std::nullopt},
        {"12x", std::nullopt}, {"", std::nullopt},
    };
    set(kFirewallBackendVariable, "nftables");
    for (const auto& [value, group] : cases) {
        set(kOpenVpnGroupVariable, value.c_str());
        EXPECT_EQ(OpenVpnGroupSetting(), group) << value;
        // The nftables back end must carry the same group in its settings.
        const auto firewall = std::dynamic_pointer_cast<NftablesFirewall>(SystemFirewall());
        ASSERT_TRUE(firewall);
        EXPECT_EQ(firewall->settings().openVpnGroup, group) << value;
    }
}

} // namespace
} // namespace velmo::killswitch
