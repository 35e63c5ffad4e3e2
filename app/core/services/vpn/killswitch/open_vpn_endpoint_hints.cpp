/*
 * Reads an OpenVPN profile line by line for the handshake endpoint. Blank lines and lines starting
 * with # or ; are skipped. proto lines can set the protocol, while remote lines add hosts and
 * distinct ports and can also name the protocol. The hints are logged and returned.
 * chooseHandshakePort takes ports and a protocol in that shape and prefers a cached or server port
 * over anything the profile names.
 */
#include "core/services/vpn/killswitch/open_vpn_endpoint_hints.h"

#include "core/utils/logging/app_logger.h"

#include <QRegularExpression>

namespace velmo {

namespace {

// Once hints.proto is set, later words are ignored. Matching is by substring, so "tcp6-client"
// gives tcp, and a word containing both tcp and udp also gives tcp.
void decideProtocol(OpenVpnEndpointHints& hints, const QString& words)
{
    if (hints.proto)
        return;
    const QString lower = words.toLower();
    if (lower.contains(QLatin1String("tcp")))
        hints.proto = QStringLiteral("tcp");
    else if (lower.contains(QLatin1String("udp")))
        hints.proto = QStringLiteral("udp");
}

QString joinedPorts(const QList<int>& ports)
{
    QStringList texts;
    for (int port : ports)
        texts.append(QString::number(port));
    return texts.join(u',');
}

} // namespace

OpenVpnEndpointHints OpenVpnConfigUtils::parseEndpointHints(const QString& profile)
{
    // Both patterns are anchored at the start of the trimmed line and ignore case, so "Proto UDP"
    // counts.
    static const QRegularExpression protoLine(QStringLiteral("^proto\\s+([^\\s]+)"),
                                              QRegularExpression::CaseInsensitiveOption);
    // Example: "remote host.test 1194 udp" captures host.test as the host, 1194 as the port and "
    // udp" as the rest. Without a port, the rest starts right after the host.
    static const QRegularExpression remoteLine(
        QStringLiteral("^remote\\s+([^\\s]+)(?:\\s+(\\d+))?(.*)$"),
        QRegularExpression::CaseInsensitiveOption);
    OpenVpnEndpointHints hints;
    for (const QString& rawLine : profile.split(u'\n')) {
        // Trimming also drops a trailing carriage return left by CRLF line endings.
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';'))
            continue;
        if (const auto proto = protoLine.match(line); proto.hasMatch()) {
            decideProtocol(hints, proto.captured(1));
            // A proto line is not tested as a remote line as well.
            continue;
        }
        const auto remote = remoteLine.match(line);
        if (!remote.hasMatch())
            continue;
        const QString host = remote.captured(1).trimmed();
        if (!host.isEmpty())
            hints.hosts.append(host);
        if (remote.hasCaptured(2)) {
            bool read = false;
            // A run of digits too large for int fails toInt and is dropped; a port already listed
            // is not added again.
            const int port = remote.captured(2).toInt(&read);
            if (read && !hints.ports.contains(port))
                hints.ports.append(port);
        }
        decideProtocol(hints, remote.captured(3));
    }
    AppLogger::info(QStringLiteral("Windows KS startVpn: parsed OpenVPN hints hosts=%1, ports=%2, "
                                   "proto=%3")
                        .arg(hints.hosts.join(u','), joinedPorts(hints.ports),
                             hints.proto.value_or(QStringLiteral("null"))),
                    QStringLiteral("vpn"));
    return hints;
}

int OpenVpnConfigUtils::chooseHandshakePort(std::optional<int> cached,
                                            std::optional<int> serverPort,
                                            const QList<int>& hintPorts,
                                            const std::optional<QString>& proto)
{
    // Example: with no cached or server port, proto tcp and hints [1194, 443] give 443; proto udp
    // with [443] gives 443 as the first hint; no hints and no proto give 1194.
    if (cached)
        return *cached;
    if (serverPort)
        return *serverPort;
    // An absent proto compares unequal to both words, so it takes neither preference.
    const bool tcp = proto == QLatin1String("tcp");
    if (hintPorts.isEmpty())
        return tcp ? 443 : 1194;
    if (tcp && hintPorts.contains(443))
        return 443;
    if (proto == QLatin1String("udp") && hintPorts.contains(1194))
        return 1194;
    return hintPorts.first();
}

} // namespace velmo
