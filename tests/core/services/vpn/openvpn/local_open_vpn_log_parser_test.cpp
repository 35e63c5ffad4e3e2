/*
 * Checks the static checks of LocalOpenVpnLogParser against sample OpenVPN log lines. They cover
 * which lines count as a working tunnel, and which count as device-permission, TAP or route
 * failures. They also cover which exit message the newest telling line of a log tail yields, and
 * which DNS servers the newest PUSH_REPLY carries. Each test calls the parser directly with
 * literal strings, so no process or socket is involved.
 */
#include "core/services/vpn/openvpn/local_open_vpn_log_parser.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

using Parser = LocalOpenVpnLogParser;

TEST(LocalOpenVpnLogParser, OnlyACleanStartIsAWorkingTunnel)
{
    EXPECT_TRUE(
        Parser::isConnectionEstablished("2026-03-14 09:05:03 Initialization Sequence Completed"));
    // The "With Errors" line still contains the clean completion phrase, so a plain substring test
    // would wrongly report a tunnel; the parser must reject the suffixed form for
    // isConnectionEstablished while isConnectionCompletedWithErrors accepts it.
    const QString withErrors = "2026-03-14 09:05:03 Initialization Sequence Completed With Errors "
                               "( see http://openvpn.net/faq.html#dhcpclientserv )";
    EXPECT_FALSE(Parser::isConnectionEstablished(withErrors));
    EXPECT_TRUE(Parser::isConnectionCompletedWithErrors(withErrors));
}

TEST(LocalOpenVpnLogParser, KnowsTheLinuxWordingsOfDeviceAndRouteFailures)
{
    EXPECT_TRUE(Parser::isLinuxTunPermissionFailure(
        "ERROR: Cannot ioctl TUNSETIFF VelmoVPN-TAP: Operation not permitted (errno=1)"));
    EXPECT_TRUE(Parser::isLinuxTunPermissionFailure(
        "Note: Cannot open TUN/TAP dev /dev/net/tun: Operation not permitted (errno=1)"));
    // The same "Operation not permitted" text on a bind call is not a device failure: the match
    // needs the TUN/TAP or TUNSETIFF context, not the errno text alone.
    EXPECT_FALSE(Parser::isLinuxTunPermissionFailure("bind: Operation not permitted"));
    EXPECT_TRUE(Parser::matchesStderrTapFailure(
        "ERROR: Cannot open TUN/TAP dev /dev/net/tun: No such file or directory (errno=2)"));
    EXPECT_TRUE(Parser::matchesStdoutTapFailure("ERROR: Cannot ioctl TUNSETIFF tun: x"));
    EXPECT_TRUE(Parser::isRouteSetupFailure("ERROR: Linux route add command failed"));
    EXPECT_TRUE(Parser::isRouteSetupFailure("ERROR: Windows route add command failed"));
    // A route logged while it is being added normally is not a failure.
    EXPECT_FALSE(Parser::isRouteSetupFailure("net_route_v4_add: 0.0.0.0/1 via 10.8.0.1"));
    // Even with the failure wording, this NOTE line about an existing route must not match.
    EXPECT_FALSE(
        Parser::isRouteSetupFailure("NOTE: Linux route add command failed because route exists"));
}

TEST(LocalOpenVpnLogParser, StreamSpecificTapFailuresNeedTheirOwnStream)
{
    // The tap fatal exit matches on both streams.
    const QString fatal = "Exiting due to fatal error (tap device)";
    EXPECT_TRUE(Parser::matchesStderrTapFailure(fatal));
    EXPECT_TRUE(Parser::matchesStdoutTapFailure(fatal));
    // Without "(tap device)" the fatal exit is not a tap failure on stderr.
    EXPECT_FALSE(Parser::matchesStderrTapFailure("Exiting due to fatal error"));
    EXPECT_TRUE(Parser::matchesStdoutTapFailure("ERROR_NO_SUCH_DEVICE"));
    // ERROR_NO_SUCH_DEVICE counts on stdout only, so each stream keeps its own list of wordings.
    EXPECT_FALSE(Parser::matchesStderrTapFailure("ERROR_NO_SUCH_DEVICE"));
    EXPECT_TRUE(Parser::matchesStdoutTapFailure("ERROR_FILE_NOT_FOUND on tap"));
    // ERROR_FILE_NOT_FOUND alone is not enough on stdout; it needs a mention of tap on the same
    // line.
    EXPECT_FALSE(Parser::matchesStdoutTapFailure("ERROR_FILE_NOT_FOUND"));
    EXPECT_TRUE(Parser::matchesStderrTapFailure("read from TUN/TAP failed code=995"));
}

TEST(LocalOpenVpnLogParser, ExitCauseIsTheNewestTellingLineOfTheLastForty)
{
    const QString rights = "VPN needs administrator rights to set up its network device.";
    const QString auth = "Authentication failed - please check your credentials and try again.";
    // exitMessageFromLog looks from the newest line back: here the permission error comes after
    // AUTH_FAILED, so it wins.
    QStringList lines{"AUTH_FAILED", "ERROR: Cannot ioctl TUNSETIFF tun: Operation not permitted"};
    EXPECT_EQ(Parser::exitMessageFromLog(lines), rights);
    // A later AUTH_FAILED line makes authentication the newest telling line again.
    lines << "AUTH_FAILED,session expired";
    EXPECT_EQ(Parser::exitMessageFromLog(lines), auth);
    EXPECT_FALSE(rights.contains("setcap"));

    QStringList old{"AUTH_FAILED"};
    // AUTH_FAILED followed by 40 ordinary lines is 41 lines, so it falls outside the last 40 and
    // nothing is found; after one removal it is back in the window (1 + 39 = 40).
    for (int i = 0; i < 40; ++i)
        old << "TLS: Initial packet";
    EXPECT_EQ(Parser::exitMessageFromLog(old), std::nullopt);
    old.removeLast();
    EXPECT_EQ(Parser::exitMessageFromLog(old), auth);
}

TEST(LocalOpenVpnLogParser, PushedDnsServersComeFromTheNewestPushReply)
{
    const QString older = "2026-12-14 18:00:00 PUSH: Received control message: "
                          "'PUSH_REPLY,dhcp-option DNS 10.8.0.9,ifconfig 10.8.0.2 255.255.255.0'";
    const QString newer =
        "2026-12-14 18:10:00 PUSH: Received control message: 'PUSH_REPLY,route-gateway "
        "10.8.0.1,dhcp-option DNS 10.8.0.1,dhcp-option DOMAIN vpn.example,dhcp-option DNS "
        "fd00::53,dhcp-option DNS 10.8.0.1,dhcp-option DNS not-an-address,dhcp-option DNS6 "
        "fd00::54,ping 10'";
    EXPECT_EQ(Parser::pushedDnsServers({older, "SENT CONTROL [server]: 'PUSH_REQUEST'", newer,
                                        "Initialization Sequence Completed"}),
              (QStringList{"10.8.0.1", "fd00::53"}));
    EXPECT_EQ(Parser::pushedDnsServers({older}), QStringList{"10.8.0.9"});
    // A reply without DNS options means the tunnel has none, whatever an older one said.
    EXPECT_TRUE(Parser::pushedDnsServers({older, "PUSH_REPLY,ping 10"}).isEmpty());
    EXPECT_TRUE(Parser::pushedDnsServers({older, "'PUSH_REPLY'"}).isEmpty());
    // No reply at all gives an empty list.
    EXPECT_TRUE(Parser::pushedDnsServers({"Initialization Sequence Completed"}).isEmpty());

    // A reply in parts: the parts of the newest reply count, an older reply does not.
    const QStringList parts{older, "PUSH_REPLY,dhcp-option DNS 10.8.0.3,push-continuation 2",
                            "PUSH_REPLY,dhcp-option DNS 10.8.0.4,push-continuation 2",
                            "PUSH_REPLY,dhcp-option DNS 10.8.0.5,push-continuation 1"};
    // The three push-continuation parts are joined in order into one reply, and the older single
    // reply before them is ignored.
    EXPECT_EQ(Parser::pushedDnsServers(parts), (QStringList{"10.8.0.3", "10.8.0.4", "10.8.0.5"}));
}

} // namespace
} // namespace velmo
