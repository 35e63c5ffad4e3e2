/*
 * Checks parseEndpointHints, which reads remote and proto lines from profile text into hosts,
 * ports and a protocol, and chooseHandshakePort, which picks the handshake port from a cached
 * port, a server port, the hints and the protocol in that order of precedence.
 */
#include "core/services/vpn/killswitch/open_vpn_endpoint_hints.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(OpenVpnEndpointHintsTest, ProfilesGiveTheirHandshakeHints)
{
    struct Case {
        const char* name;
        const char* profile;
        QStringList hosts;
        QList<int> ports;
        std::optional<QString> proto;
    };
    // Keywords match in any case, and comment lines starting with # or ; are skipped, as is
    // remote-random. tcp-client and UDP6 reduce to tcp and udp, and a proto line before a remote
    // beats that remote's protocol. Hosts keep their repeats while ports are kept once each, and a
    // port too large to read is skipped.
    const std::vector<Case> cases = {
        {"the first protocol word wins",
         "proto tcp-client\nremote de1.example.net 443 udp\n",
         {"de1.example.net"},
         {443},
         QStringLiteral("tcp")},
        {"upper-case remote without port or protocol",
         "client\nREMOTE 192.0.2.1\n",
         {"192.0.2.1"},
         {},
         std::nullopt},
        {"repeated hosts kept, ports distinct",
         "remote a.example 1194\r\nremote a.example 1194\n  remote b.example 443 tcp\n",
         {"a.example", "a.example", "b.example"},
         {1194, 443},
         QStringLiteral("tcp")},
        {"comments and other lines skipped",
         "# remote c.example 1\n; proto tcp\nremote-random\nproto UDP6\nremote d.example\n",
         {"d.example"},
         {},
         QStringLiteral("udp")},
        {"an unreadable port is skipped",
         "remote e.example 99999999999\n",
         {"e.example"},
         {},
         std::nullopt},
        {"empty profile", "", {}, {}, std::nullopt},
    };
    for (const Case& current : cases) {
        SCOPED_TRACE(current.name);
        const OpenVpnEndpointHints hints =
            OpenVpnConfigUtils::parseEndpointHints(QString::fromUtf8(current.profile));
        EXPECT_EQ(hints.hosts, current.hosts);
        EXPECT_EQ(hints.ports, current.ports);
        EXPECT_EQ(hints.proto, current.proto);
    }
}

TEST(OpenVpnEndpointHintsTest, TheHandshakePortFollowsCacheServerHintsAndProtocol)
{
    const auto tcp = std::optional<QString>(QStringLiteral("tcp"));
    const auto udp = std::optional<QString>(QStringLiteral("udp"));
    // The cached 8443 beats the server's 443, and the server's 1195 beats the hints. From the
    // hints, tcp takes 443 and udp takes 1194, and tcp takes 53 when 443 is absent. With no hints
    // the result is 443 for tcp and 1194 otherwise.
    EXPECT_EQ(OpenVpnConfigUtils::chooseHandshakePort(8443, 443, {1194}, tcp), 8443);
    EXPECT_EQ(OpenVpnConfigUtils::chooseHandshakePort({}, 1195, {1194}, udp), 1195);
    EXPECT_EQ(OpenVpnConfigUtils::chooseHandshakePort({}, {}, {80, 443}, tcp), 443);
    EXPECT_EQ(OpenVpnConfigUtils::chooseHandshakePort({}, {}, {53, 1194}, udp), 1194);
    EXPECT_EQ(OpenVpnConfigUtils::chooseHandshakePort({}, {}, {53, 1194}, tcp), 53);
    EXPECT_EQ(OpenVpnConfigUtils::chooseHandshakePort({}, {}, {}, tcp), 443);
    EXPECT_EQ(OpenVpnConfigUtils::chooseHandshakePort({}, {}, {}, std::nullopt), 1194);
}

} // namespace
} // namespace velmo
