/*
 * Tests how the kill switch's address list is built from server addresses and host texts. Host
 * names go to the fixture platform's resolveHostIpv4, which answers from the fixture's hosts map
 * and records each name it was asked for in resolved. The tests also cover the comma joiner and
 * the real system resolver.
 */
#include "address_resolution.h"
#include "kill_switch_fixture.h"

namespace velmo::killswitch {
namespace {

class AddressResolutionTest : public KillSwitchFixture {
protected:
    // Passes the member log so each test can check the exact lines written.
    std::vector<std::string> resolveAll(const std::vector<std::string>& ips,
                                        const std::vector<std::string>& hostTexts)
    {
        return ResolveKillSwitchAddresses(platform().resolveHostIpv4, ips, hostTexts, &log);
    }

    std::string log;
};

TEST_F(AddressResolutionTest, GivenAddressesComeFirstThenHostsEachOnce)
{
    hosts["vpn.velmo.test"] = {"198.51.100.7", "10.0.0.1", "198.51.100.7"};
    const auto addresses =
        resolveAll({"10.0.0.1", "", "2001:db8::5", "10.0.0.1"},
                   {"10.0.0.1", "", "10.8.0.1", "vpn.velmo.test", "none.velmo.test"});
    EXPECT_EQ(addresses,
              (std::vector<std::string>{"10.0.0.1", "2001:db8::5", "10.8.0.1", "198.51.100.7"}));
    EXPECT_EQ(resolved, (std::vector<std::string>{"vpn.velmo.test", "none.velmo.test"}))
        << "an IPv4 text is taken without a lookup";
    EXPECT_EQ(lines(log),
              std::vector<std::string>{"KS: DNS resolve failed for host 'none.velmo.test'"});
}

TEST_F(AddressResolutionTest, ServerAddressesThatAreNotSingleAddressesAreDropped)
{
    // Only exact single addresses pass. A leading zero, a prefix length, a name and a comma list
    // are each dropped with their own log line.
    const auto addresses = resolveAll(
        {"10.0.0.1", "010.0.0.1", "10.0.0.0/8", "vpn.velmo.test", "10.0.0.1,10.0.0.2", "::1"}, {});
    EXPECT_EQ(addresses, (std::vector<std::string>{"10.0.0.1", "::1"}));
    EXPECT_EQ(lines(log),
              (std::vector<std::string>{
                  "KS: handshake address '010.0.0.1' dropped (not an IP address)",
                  "KS: handshake address '10.0.0.0/8' dropped (not an IP address)",
                  "KS: handshake address 'vpn.velmo.test' dropped (not an IP address)",
                  "KS: handshake address '10.0.0.1,10.0.0.2' dropped (not an IP address)",
              }));
}

TEST_F(AddressResolutionTest, AnIpv6HostTextIsLookedUpAsANameAndFindsNoIpv4Address)
{
    // An IPv6 text among host texts is not taken as an address; the lookup returns only IPv4, so
    // nothing is found.
    EXPECT_TRUE(resolveAll({}, {"2001:db8::1"}).empty());
    EXPECT_EQ(lines(log),
              std::vector<std::string>{"KS: DNS resolve failed for host '2001:db8::1'"});
}

// Empty items are skipped, so no doubled or trailing commas appear.
TEST(AddressJoinTest, JoinsNonEmptyItemsWithCommasOnly)
{
    EXPECT_EQ(JoinCommaList({"a", "", "b"}), "a,b");
    EXPECT_EQ(JoinCommaList({}), "");
    EXPECT_EQ(JoinCommaList({"", ""}), "");
}

TEST(SystemResolverTest, ResolvesThroughTheSystemResolverToIpv4TextsOnly)
{
    EXPECT_EQ(ResolveHostIpv4("127.0.0.1"), std::vector<std::string>{"127.0.0.1"});
    const auto local = ResolveHostIpv4("localhost");
    EXPECT_NE(std::find(local.begin(), local.end(), "127.0.0.1"), local.end());
    EXPECT_TRUE(ResolveHostIpv4("::1").empty());
    EXPECT_TRUE(ResolveHostIpv4("").empty());
}

} // namespace
} // namespace velmo::killswitch
