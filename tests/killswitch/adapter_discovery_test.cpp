/*
 * Tests adapter discovery end to end: telling VPN adapters from others by name and description,
 * choosing which adapters may be blocked, ordering the VPN list, reading adapters from a
 * sysfs-style net class folder, and listing the machine's real adapters. The helpers build
 * adapters and reduce label lists to names, so each expectation reads as a short list. The sysfs
 * tests build a fake tree under the fixture's folder with entry(), then read it back through
 * ReadNetworkAdapters.
 */
#include "adapter_discovery.h"
#include "kill_switch_fixture.h"

#include <fstream>

namespace velmo::killswitch {
namespace {

// Takes up before hardware, while the aggregate below takes hardware before up; the swap on return
// keeps the two orders apart, so both must change together.
NetworkAdapter adapter(const std::string& name, const std::string& description,
                       AdapterKind kind = AdapterKind::Ethernet, bool up = true,
                       bool hardware = true)
{
    return {name, description, kind, hardware, up};
}

// Keeps only friendlyName so that results compare as plain string lists.
std::vector<std::string> names(const std::vector<AdapterLabel>& labels)
{
    std::vector<std::string> result;
    for (const auto& label : labels)
        result.push_back(label.friendlyName);
    return result;
}

TEST(AdapterDiscoveryTest, VpnAdaptersAreTheOwnAdapterOrHoldAVpnWord)
{
    struct Case {
        const char* name;
        const char* description;
        bool vpn;
    };
    // Matching ignores case: "velmovpn-tap" matches, and so does "wlTaP", which holds "tap". A VPN
    // word in the description alone also counts, and an empty name with an empty description does
    // not.
    const Case cases[] = {
        {"VelmoVPN-TAP", "", true},
        {"velmovpn-tap", "", true},
        {"eth0", "Teredo Tunneling Pseudo-Interface", true},
        {"wg0", "wireguard", true},
        {"tun0", "TUN device", true},
        {"wlTaP", "iwlwifi", true},
        {"eth0", "e1000e", false},
        {"wlan0", "iwlwifi", false},
        {"", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsVpnAdapter(c.name, c.description), c.vpn) << c.name << " / " << c.description;
    // An empty word never matches, even inside an empty text.
    EXPECT_FALSE(ContainsNoCase("", ""));
    EXPECT_FALSE(ContainsNoCase("tap", ""));
    EXPECT_TRUE(ContainsNoCase("OpenVPN Data Channel Offload", "openvpn"));
}

TEST(AdapterDiscoveryTest, OnlyHardwareEthernetAndWifiThatAreUpAndNotVpnAreBlockable)
{
    // Only eth0 and wlan0 are blockable: lo is loopback, eth1 is down, wltap0 is VPN, veth0 is not
    // hardware, the second eth0 is a duplicate and wwan0 is of kind Other.
    const std::vector<NetworkAdapter> adapters = {
        adapter("lo", "", AdapterKind::Loopback, true, false),
        adapter("eth0", "e1000e"),
        adapter("eth1", "e1000e", AdapterKind::Ethernet, false),
        adapter("wlan0", "iwlwifi", AdapterKind::Wifi),
        adapter("wltap0", "iwlwifi", AdapterKind::Wifi),
        adapter("veth0", "", AdapterKind::Ethernet, true, false),
        adapter("VelmoVPN-TAP", "TAP device", AdapterKind::Other, false, false),
        adapter("eth0", "e1000e"),
        adapter("wwan0", "qmi_wwan", AdapterKind::Other),
    };
    EXPECT_EQ(names(ListBlockableAdapters(adapters)), (std::vector<std::string>{"eth0", "wlan0"}));
    // A label holds the name and description; the own adapter comes first even though it is down
    // and not hardware.
    EXPECT_EQ(ListVpnAdapters(adapters),
              (std::vector<AdapterLabel>{{"VelmoVPN-TAP", "TAP device"}, {"wltap0", "iwlwifi"}}))
        << "a TAP adapter that is down is still a VPN adapter";
}

TEST(AdapterDiscoveryTest, TheOwnAdapterLeadsTheVpnAdaptersAndOthersKeepTheSystemOrder)
{
    // Only the exactly-cased own name leads. The lower-case "velmovpn-tap" keeps its place in
    // input order, and the second wintun0 is dropped, giving VelmoVPN-TAP, wintun0, velmovpn-tap,
    // dco0.
    const std::vector<NetworkAdapter> adapters = {
        adapter("wintun0", "Wintun Userspace Tunnel", AdapterKind::Other, true, false),
        adapter("velmovpn-tap", "", AdapterKind::Other, true, false),
        adapter("VelmoVPN-TAP", "", AdapterKind::Other, true, false),
        adapter("dco0", "OpenVPN Data Channel Offload", AdapterKind::Other, true, false),
        adapter("wintun0", "Wintun Userspace Tunnel", AdapterKind::Other, true, false),
    };
    EXPECT_EQ(names(ListVpnAdapters(adapters)),
              (std::vector<std::string>{"VelmoVPN-TAP", "wintun0", "velmovpn-tap", "dco0"}));
}

class SysfsAdapterTest : public KillSwitchFixture {
protected:
    // Each file is written with a trailing newline, as sysfs files end, so the reader must trim
    // it.
    void entry(const std::string& name, const std::map<std::string, std::string>& contents,
               const std::vector<std::string>& folders = {})
    {
        const auto root = folder / "net" / name;
        std::filesystem::create_directories(root);
        for (const auto& [file, text] : contents)
            std::ofstream(root / file) << text << "\n";
        for (const auto& sub : folders)
            std::filesystem::create_directories(root / sub);
    }
};

TEST_F(SysfsAdapterTest, ReadsKindStateAndDescriptionFromTheNetClassFolder)
{
    // The description is expected to come from the name of the folder that device/driver links to,
    // here e1000e.
    std::filesystem::create_directories(folder / "drivers/e1000e");
    entry("eth0", {{"type", "1"}, {"operstate", "up"}}, {"device"});
    std::filesystem::create_directory_symlink(folder / "drivers/e1000e",
                                              folder / "net/eth0/device/driver");
    entry("wlan0", {{"type", "1"}, {"operstate", "dormant"}}, {"device", "wireless"});
    entry("lo", {{"type", "772"}, {"operstate", "unknown"}});
    entry("tun0", {{"type", "65534"}, {"operstate", "up"}, {"tun_flags", "0x1001"}});
    entry("VelmoVPN-TAP", {{"type", "1"}, {"operstate", "down"}, {"tun_flags", "0x1002"}});
    entry("wg0", {{"type", "65534"},
                  {"operstate", "unknown"},
                  {"uevent", "DEVTYPE=wireguard\nINTERFACE=wg0"}});

    // gone0 has no folder and is left out of the result, and the order of the names given is kept.
    const auto found = ReadNetworkAdapters(
        {"eth0", "wlan0", "lo", "tun0", "VelmoVPN-TAP", "wg0", "gone0"}, folder / "net");
    // Type 772 reads as loopback, and type 1 as Ethernet unless there is a wireless folder. The
    // description comes from tun_flags (TUN or TAP) or from the DEVTYPE line of uevent. Only
    // operstate "up" counts as up, and only entries with a device folder count as hardware.
    const std::vector<NetworkAdapter> expected = {
        adapter("eth0", "e1000e", AdapterKind::Ethernet, true, true),
        adapter("wlan0", "", AdapterKind::Wifi, false, true),
        adapter("lo", "", AdapterKind::Loopback, false, false),
        adapter("tun0", "TUN device", AdapterKind::Other, true, false),
        adapter("VelmoVPN-TAP", "TAP device", AdapterKind::Ethernet, false, false),
        adapter("wg0", "wireguard", AdapterKind::Other, false, false),
    };
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(found[i].name, expected[i].name);
        EXPECT_EQ(found[i].description, expected[i].description);
        EXPECT_EQ(found[i].kind, expected[i].kind);
        EXPECT_EQ(found[i].up, expected[i].up);
        EXPECT_EQ(found[i].hardware, expected[i].hardware);
    }
    // wlan0 is hardware Wifi but dormant, so eth0 alone is blockable.
    EXPECT_EQ(names(ListBlockableAdapters(found)), std::vector<std::string>{"eth0"});
    EXPECT_EQ(names(ListVpnAdapters(found)),
              (std::vector<std::string>{"VelmoVPN-TAP", "tun0", "wg0"}));
}

TEST(SystemAdapterTest, TheMachinesLoopbackIsListedAndNeverBlockable)
{
    // Runs against the real system, which must have a loopback named lo.
    const auto adapters = ListSystemAdapters();
    const auto lo = std::find_if(adapters.begin(), adapters.end(),
                                 [](const NetworkAdapter& a) { return a.name == "lo"; });
    ASSERT_NE(lo, adapters.end());
    EXPECT_EQ(lo->kind, AdapterKind::Loopback);
    EXPECT_FALSE(lo->hardware);
    // No name may appear twice in the system list.
    EXPECT_TRUE(std::none_of(adapters.begin(), adapters.end(), [&](const NetworkAdapter& a) {
        return std::count_if(adapters.begin(), adapters.end(),
                             [&](const NetworkAdapter& b) { return b.name == a.name; }) > 1;
    })) << "each interface once";
}

} // namespace
} // namespace velmo::killswitch
