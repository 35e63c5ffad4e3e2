/*
 * Checks end to end what the firewall lets leave the machine in each kill switch state. Every mode
 * is entered on its own fresh store, and WouldAllow evaluates six sample packets against the
 * resulting firewall state. The sent helper builds those packets, defaulting to interface eth0.
 * Each mode lists one expected verdict per packet, in the same order as the packet table.
 */
#include "firewall_evaluator.h"
#include "kill_switch_fixture.h"
#include "kill_switch_modes.h"
#include "kill_switch_preparation.h"

#include <functional>

namespace velmo::killswitch {
namespace {

// Builds an outbound packet from program, IP protocol, remote address and port; fields not set
// here keep their defaults.
FirewallPacket sent(const std::string& program, int protocol, const std::string& address, int port,
                    const std::string& interface = "eth0")
{
    FirewallPacket packet;
    packet.program = program;
    packet.protocol = protocol;
    packet.remoteAddress = address;
    packet.remotePort = port;
    packet.interfaceName = interface;
    return packet;
}

class KillSwitchTrafficTest : public KillSwitchFixture {};

// What each state of the kill switch lets leave the machine.
TEST_F(KillSwitchTrafficTest, EachModeLetsThroughOnlyItsPaths)
{
    constexpr char kBrowser[] = "/usr/bin/browser";
    auto dns = sent("/usr/lib/resolver", kProtocolUdp, "198.51.100.53", 53);
    // DNS rules match by service name, so the DNS packet carries that name.
    dns.service = "Dnscache";
    auto tunnel = sent(kBrowser, kProtocolTcp, "93.184.216.34", 443, "VelmoVPN-TAP");
    // The tunnel packet leaves on the TAP interface with the RemoteAccess type, which the
    // interface rules match.
    tunnel.interfaceType = "RemoteAccess";
    const std::vector<std::pair<std::string, FirewallPacket>> packets = {
        {"loopback", sent(kBrowser, kProtocolTcp, "127.0.0.1", 8080, "lo")},
        {"dns", dns},
        {"handshake to the server", sent(kOpenVpn, kProtocolUdp, kServer, 1194)},
        {"the app to its hosts", sent(kApp, kProtocolTcp, "198.51.100.10", 443)},
        {"anything else", sent(kBrowser, kProtocolTcp, "93.184.216.34", 443)},
        {"anything through the tunnel", tunnel},
    };

    KillSwitchOptions options;
    options.handshakeIps = {kServer};
    options.handshakeProto = "udp";
    options.openVpnPath = kOpenVpn;
    options.appExePath = kApp;
    auto connected = options;
    connected.vpnConnected = true;
    // Enters strict mode; its return value is not checked here.
    auto strict = [&] { ApplyKillSwitch(platform(), options, nullptr); };

    struct Mode {
        const char* name;
        std::function<void()> enter;
        std::vector<bool> allowed;
    };
    // Worked row: while reconnecting, everything passes except "anything else", because the global
    // block is gone but the default outbound action stays Block and no allow rule matches a
    // browser going to an unlisted address off the tunnel.
    const Mode modes[] = {
        {"disabled", [] {}, {true, true, true, true, true, true}},
        {"strict", strict, {false, false, false, false, false, false}},
        {"reconnecting",
         [&] {
             strict();
             PrepareReconnect(platform(), options, nullptr);
         },
         {true, true, true, true, false, true}},
        {"armed while connected",
         [&] { ApplyKillSwitch(platform(), connected, nullptr); },
         {true, false, true, false, false, true}},
        {"immediate block",
         [&] { ApplyImmediateBlock(platform(), nullptr); },
         {false, false, false, false, false, false}},
        {"strict disconnect",
         [&] {
             ApplyKillSwitch(platform(), connected, nullptr);
             PrepareStrictDisconnect(platform(), nullptr);
         },
         {false, false, false, false, false, false}},
        {"disabled again",
         [&] {
             // Disabling after strict must restore the unrestricted verdicts of the first row.
             strict();
             DisableKillSwitch(platform(), nullptr);
         },
         {true, true, true, true, true, true}},
    };
    for (const auto& mode : modes) {
        // A fresh store file per mode keeps each mode's rules from carrying over into the next.
        store = std::make_shared<FirewallStore>(folder / (std::string(mode.name) + ".json"));
        mode.enter();
        // The packets are checked against a snapshot of the state taken after entering the mode.
        const auto current = state();
        for (std::size_t i = 0; i < packets.size(); ++i)
            EXPECT_EQ(WouldAllow(current, packets[i].second), mode.allowed[i])
                << mode.name << ": " << packets[i].first;
    }
}

} // namespace
} // namespace velmo::killswitch
