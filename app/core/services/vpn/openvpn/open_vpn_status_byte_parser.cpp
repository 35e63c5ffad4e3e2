/*
 * Pulls the tunnel's byte counters out of OpenVPN status file lines in any of several layouts.
 * Each line is tried for four labelled counters, for "bytes received"/"bytes sent" rows and for
 * CLIENT_LIST rows. Labelled counters and the bytes rows keep the first value found, while
 * CLIENT_LIST rows overwrite it. Download is the larger of link reads and tunnel writes, and
 * upload is the larger of link writes and tunnel reads; both must be found.
 */
#include "core/services/vpn/openvpn/open_vpn_status_byte_parser.h"

#include <QRegularExpression>

#include <algorithm>

namespace velmo {

namespace {

std::optional<qint64> readCount(const QString& text)
{
    bool ok = false;
    // Refuses text that is not a whole base-10 number after trimming, and any negative value.
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

std::optional<qint64> valueAfterComma(const QString& line)
{
    const qsizetype comma = line.indexOf(QLatin1Char(','));
    if (comma < 0)
        return std::nullopt;
    return readCount(line.mid(comma + 1));
}

std::optional<qint64> matchCounter(const QString& line, const QString& label)
{
    const QString lower = line.toLower();
    if (!lower.contains(label))
        return std::nullopt;
    const QRegularExpression pattern(QRegularExpression::escape(label) +
                                         QStringLiteral("[,\\s\\t]+(\\d+)"),
                                     QRegularExpression::CaseInsensitiveOption);
    // Example: "TUN/TAP read bytes, 1200" lowercases to a match and captures 1200; when no digits
    // follow the label, the number after the first comma is tried instead.
    if (const auto match = pattern.match(lower); match.hasMatch())
        return readCount(match.captured(1));
    return valueAfterComma(line);
}

void tryCounter(std::optional<qint64>& slot, const QString& line, const QString& label)
{
    if (!slot)
        slot = matchCounter(line, label);
}

std::optional<qint64> larger(const std::optional<qint64>& a, const std::optional<qint64>& b)
{
    if (a && b)
        return std::max(*a, *b);
    return a ? a : b;
}

} // namespace

std::optional<OpenVpnByteCounters> OpenVpnStatusByteParser::parseLines(const QStringList& lines)
{
    std::optional<qint64> tunnelRead;
    std::optional<qint64> tunnelWrite;
    std::optional<qint64> linkRead;
    std::optional<qint64> linkWrite;
    for (const QString& rawLine : lines) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line == QLatin1String("END"))
            continue;
        tryCounter(tunnelRead, line, QStringLiteral("tun/tap read bytes"));
        tryCounter(tunnelWrite, line, QStringLiteral("tun/tap write bytes"));
        tryCounter(linkRead, line, QStringLiteral("tcp/udp read bytes"));
        tryCounter(linkWrite, line, QStringLiteral("tcp/udp write bytes"));

        const QString lower = line.toLower();
        if (lower.startsWith(QLatin1String("bytes received"))) {
            if (!tunnelRead)
                tunnelRead = valueAfterComma(line);
        } else if (lower.startsWith(QLatin1String("bytes sent"))) {
            if (!tunnelWrite)
                tunnelWrite = valueAfterComma(line);
        } else if (line.startsWith(QLatin1String("CLIENT_LIST,"))) {
            const QStringList fields = line.split(QLatin1Char(','));
            // Rows with fewer than five fields are skipped, as is the header row, whose second
            // field is "Common Name".
            if (fields.size() < 5 || fields.at(1) == QLatin1String("Common Name"))
                continue;
            // With seven or more fields, received and sent sit at indexes 5 and 6; with fewer, at
            // 3 and 4. A later row replaces an earlier row's values.
            const bool wide = fields.size() >= 7;
            if (const auto received = readCount(fields.at(wide ? 5 : 3)))
                tunnelRead = received;
            if (const auto sent = readCount(fields.at(wide ? 6 : 4)))
                tunnelWrite = sent;
        }
    }
    // Example: a link read of 5000 and a tunnel write of 4800 give a download of 5000. When one
    // side is missing, the other is used alone.
    const auto download = larger(linkRead, tunnelWrite);
    const auto upload = larger(linkWrite, tunnelRead);
    if (!download || !upload)
        return std::nullopt;
    return OpenVpnByteCounters{*download, *upload};
}

} // namespace velmo
