#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace velmo {

// What one line of OpenVPN's output says. Substring tests on the line as received, letter
// case significant, unless a test says it looks at the lower-case form.
class LocalOpenVpnLogParser {
public:
    // A working tunnel. OpenVPN ends its start with "... With Errors" when routes or device
    // settings failed; that is no working tunnel.
    static bool isConnectionEstablished(const QString& line);
    static bool isConnectionCompletedWithErrors(const QString& line);
    static bool isAuthFailure(const QString& line);
    static bool isAuthFailureStderr(const QString& line);
    static bool isLinuxTunPermissionFailure(const QString& line);
    static bool isTapRelatedLine(const QString& line);
    static bool isConnectingProgress(const QString& line);
    static bool isRouteExistsWarning(const QString& line);
    // A route of the tunnel could not be set: its traffic would pass outside the tunnel.
    static bool isRouteSetupFailure(const QString& line);
    static bool matchesStderrTapFailure(const QString& line);
    static bool matchesStdoutTapFailure(const QString& line);

    // The cause of a failed exit as the end of the log names it: the newest of the last 40
    // lines that shows missing rights for the tunnel device or a refused sign-in.
    static std::optional<QString> exitMessageFromLog(const QStringList& lines);
    // The DNS servers the server pushed: the "dhcp-option DNS" addresses of the newest
    // "PUSH_REPLY" among the lines, each once.
    static QStringList pushedDnsServers(const QStringList& lines);
};

} // namespace velmo
