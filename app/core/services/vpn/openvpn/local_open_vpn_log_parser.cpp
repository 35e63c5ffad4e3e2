/*
 * Classifies OpenVPN output by fixed substring tests on one line at a time. The two TAP failure
 * tests share one list. The stderr test adds a fatal exit that names tap, and the stdout test adds
 * device read and write errors. exitMessageFromLog and pushedDnsServers take whole lists of lines
 * and scan them from the newest line back.
 */
#include "core/services/vpn/openvpn/local_open_vpn_log_parser.h"

#include "core/services/vpn/leak/leak_ip_address.h"

#include <QRegularExpression>

#include <algorithm>
#include <initializer_list>

namespace velmo {

namespace {

// The number of lines at the end of the log that exitMessageFromLog looks at.
constexpr qsizetype kExitLogLines = 40;

// Letter case is significant unless the caller lowercases the line. An empty list gives false.
bool containsAny(const QString& line, std::initializer_list<const char*> needles)
{
    return std::any_of(needles.begin(), needles.end(), [&line](const char* needle) {
        return line.contains(QLatin1String(needle));
    });
}

// The needle must match case, while "tap" may appear in any case. "Exiting due to fatal error" in
// a line that names a TAP-Windows adapter matches; the same words in a line with no "tap" do not.
bool containsWithTap(const QString& line, const char* needle)
{
    return line.contains(QLatin1String(needle)) && line.toLower().contains(QLatin1String("tap"));
}

// Also matches a line with both "read from TUN/TAP" and "code=995" anywhere in it, and any Linux
// tunnel permission failure.
bool matchesSharedTapFailure(const QString& line)
{
    return containsAny(line, {"There are no TAP-Windows adapters on this system",
                              "All TAP-Windows adapters on this system are currently in use",
                              "TAP adapter is missing",
                              "TUN/TAP I/O operation aborted",
                              "read from TUN/TAP : The I/O operation has been aborted",
                              "TUN/TAP device is not available",
                              "TUN/TAP device has been removed",
                              "Cannot open TUN/TAP dev",
                              "No TAP Adapter Available",
                              "You should be able to create a TAP-Windows adapter",
                              "tapinstall.exe failed",
                              "remove failed",
                              "ovpn-dco-win driver is missing",
                              "k of tap adapter",
                              "TAP/DCO adapter is disabled",
                              "DCO adapter is missing",
                              "VPN Connection is being utilised by another Windows user",
                              "OpenVPN Agent service is not running",
                              "OpenVPN Agent service is missing",
                              "Access denied",
                              "Run as administrator",
                              "certificate chain processed, but terminated in a root certificate",
                              "driver signature"}) ||
           (line.contains(QLatin1String("read from TUN/TAP")) &&
            line.contains(QLatin1String("code=995"))) ||
           LocalOpenVpnLogParser::isLinuxTunPermissionFailure(line);
}

} // namespace

bool LocalOpenVpnLogParser::isConnectionEstablished(const QString& line)
{
    // The "With Errors" line contains the shorter phrase as well. Without the exclusion, a start
    // that completed with errors would count as connected.
    return line.contains(QLatin1String("Initialization Sequence Completed")) &&
           !isConnectionCompletedWithErrors(line);
}

bool LocalOpenVpnLogParser::isConnectionCompletedWithErrors(const QString& line)
{
    return line.contains(QLatin1String("Initialization Sequence Completed With Errors"));
}

bool LocalOpenVpnLogParser::isAuthFailure(const QString& line)
{
    return line.contains(QLatin1String("AUTH_FAILED"));
}

// Uses the same test as isAuthFailure.
bool LocalOpenVpnLogParser::isAuthFailureStderr(const QString& line)
{
    return line.contains(QLatin1String("AUTH_FAILED"));
}

bool LocalOpenVpnLogParser::isLinuxTunPermissionFailure(const QString& line)
{
    // "Cannot open TUN/TAP dev /dev/net/tun: Operation not permitted" matches through the second
    // test, since its lowercase form contains "tun".
    return line.contains(QLatin1String("Cannot ioctl TUNSETIFF")) ||
           (line.contains(QLatin1String("Operation not permitted")) &&
            line.toLower().contains(QLatin1String("tun")));
}

bool LocalOpenVpnLogParser::isTapRelatedLine(const QString& line)
{
    // A broad test on the lowercase line: any line that mentions a device or an interface counts.
    return containsAny(line.toLower(), {"tap", "adapter", "tun", "device", "interface", "driver"});
}

bool LocalOpenVpnLogParser::isConnectingProgress(const QString& line)
{
    return containsAny(line, {"TCP/UDP: Preserving", "Attempting to establish", "UDPv4 link local",
                              "UDPv4 link remote", "Socket Buffers", "RESOLVE:", "UDP link local",
                              "UDP link remote"});
}

bool LocalOpenVpnLogParser::isRouteExistsWarning(const QString& line)
{
    // Both phrases are needed. Either one alone is not enough.
    return line.contains(QLatin1String("Route addition via ipapi")) &&
           line.contains(QLatin1String("failed because route exists"));
}

bool LocalOpenVpnLogParser::isRouteSetupFailure(const QString& line)
{
    // OpenVPN notes a route it wanted that is already there (one a killed run left behind)
    // with the same words, and goes on: that route is in place.
    return containsAny(line,
                       {"ERROR: route addition failed", "ERROR: Windows route add command failed",
                        "Linux route add command failed"}) &&
           !line.contains(QLatin1String("because route exists"));
}

bool LocalOpenVpnLogParser::matchesStderrTapFailure(const QString& line)
{
    return matchesSharedTapFailure(line) || containsWithTap(line, "Exiting due to fatal error");
}

bool LocalOpenVpnLogParser::matchesStdoutTapFailure(const QString& line)
{
    // Here "ERROR_FILE_NOT_FOUND" and the missing-device message count only on a line that also
    // names tap.
    return matchesSharedTapFailure(line) ||
           containsAny(line, {"WriteFile failed on TAP device", "ReadFile failed on TAP device",
                              "TAP device write error", "TAP device read error",
                              "TAP adapter disconnected unexpectedly",
                              "TAP adapter hardware failure", "Network adapter was disabled",
                              "Network adapter was removed", "Device manager disabled adapter",
                              "Adapter not found in system", "Network interface disappeared",
                              "ERROR_DEVICE_NOT_AVAILABLE", "ERROR_NO_SUCH_DEVICE"}) ||
           containsWithTap(line, "ERROR_FILE_NOT_FOUND") ||
           containsWithTap(line, "The system cannot find the device specified") ||
           containsWithTap(line, "Exiting due to fatal error");
}

std::optional<QString> LocalOpenVpnLogParser::exitMessageFromLog(const QStringList& lines)
{
    // With 100 lines, indexes 99 down to 60 are checked. With 10 lines, all of them are checked.
    const qsizetype oldest = std::max<qsizetype>(0, lines.size() - kExitLogLines);
    // The permission test comes before the authentication test, so a line that matches both gives
    // the rights message. A cause older than the window gives nullopt.
    for (qsizetype index = lines.size() - 1; index >= oldest; --index) {
        const QString& line = lines.at(index);
        if (isLinuxTunPermissionFailure(line))
            return QStringLiteral("VPN needs administrator rights to set up its network device.");
        if (isAuthFailure(line))
            return QStringLiteral(
                "Authentication failed - please check your credentials and try again.");
    }
    return std::nullopt;
}

QStringList LocalOpenVpnLogParser::pushedDnsServers(const QStringList& lines)
{
    // "PUSH: Received control message: 'PUSH_REPLY,route-gateway 10.8.0.1,dhcp-option DNS
    // 10.8.0.1,...'". A long reply comes in parts that say "push-continuation 2", the last one
    // "push-continuation 1"; a reconnect logs a newer reply.
    static const QLatin1String marker("PUSH_REPLY");
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QStringList options;
    bool found = false;
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const qsizetype start = line->indexOf(marker);
        if (start < 0)
            continue;
        // Keeps the text after the marker up to the first apostrophe. A leading comma gives an
        // empty part, which the split below skips.
        const QString reply = line->mid(start + marker.size()).section(QLatin1Char('\''), 0, 0);
        const bool earlierPart = reply.contains(QLatin1String("push-continuation 2"));
        // Once a reply has been taken, the next earlier PUSH_REPLY line that is not a
        // "push-continuation 2" part belongs to an older reply, and the scan ends there.
        if (found && !earlierPart)
            break;
        found = true;
        options = reply.split(QLatin1Char(','), Qt::SkipEmptyParts) + options;
        // A reply with no continuation marker is complete on its own line.
        if (!earlierPart && !reply.contains(QLatin1String("push-continuation 1")))
            break;
    }
    QStringList servers;
    for (const QString& option : options) {
        // Exactly three words, with "dhcp-option" and "DNS" matching letter case. Any other option
        // is ignored.
        const QStringList words = option.trimmed().split(space, Qt::SkipEmptyParts);
        if (words.size() != 3 || words[0] != QLatin1String("dhcp-option") ||
            words[1] != QLatin1String("DNS"))
            continue;
        const QString& address = words[2];
        // An address is kept only when LeakIpAddress accepts it as IPv4 or IPv6, and only the
        // first time it appears.
        if ((LeakIpAddress::isIpv4(address) || LeakIpAddress::isIpv6(address)) &&
            !servers.contains(address))
            servers.append(address);
    }
    return servers;
}

} // namespace velmo
