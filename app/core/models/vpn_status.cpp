/*
 * Holds the engine's traffic texts and writes them as JSON. parseVpnStatusByteCount turns a
 * traffic text into bytes, accepting either a bare count or the display form.
 */
#include "core/models/vpn_status.h"

#include <QRegularExpression>

#include "platform/json.h"

#include <cmath>
#include <limits>

namespace velmo {

namespace {

// Binary multiples, so "1.5 MB" is 1.5 × 1048576 = 1572864 bytes. An unknown unit gives 0.
double unitFactor(const QString& unit)
{
    const QString upper = unit.toUpper();
    if (upper == QLatin1String("TB"))
        return std::pow(1024.0, 4);
    if (upper == QLatin1String("GB"))
        return std::pow(1024.0, 3);
    if (upper == QLatin1String("MB"))
        return 1024.0 * 1024.0;
    if (upper == QLatin1String("KB"))
        return 1024.0;
    if (upper == QLatin1String("B"))
        return 1.0;
    return 0.0;
}

} // namespace

VpnStatus::VpnStatus(QString byteIn, QString byteOut, std::optional<QString> duration,
                     std::optional<QString> lastPacketReceive)
    : m_duration(std::move(duration)), m_lastPacketReceive(std::move(lastPacketReceive)),
      m_byteIn(std::move(byteIn)), m_byteOut(std::move(byteOut))
{
}

nlohmann::ordered_json VpnStatus::toJson() const
{
    nlohmann::ordered_json json;
    json["duration"] = jsonTextOrNull(m_duration);
    json["last_packet_receive"] = jsonTextOrNull(m_lastPacketReceive);
    json["byte_in"] = m_byteIn.toStdString();
    json["byte_out"] = m_byteOut.toStdString();
    return json;
}

qint64 parseVpnStatusByteCount(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return 0;

    // A bare count such as "+12" gives 12. One too large for 64 bits makes toLongLong fail and
    // gives 0.
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    if (wholeNumber.match(trimmed).hasMatch()) {
        bool ok = false;
        const qint64 count = trimmed.toLongLong(&ok);
        return ok ? count : 0;
    }

    QString display = trimmed;
    // A leading direction arrow is dropped before splitting.
    if (display.startsWith(u'↑') || display.startsWith(u'↓'))
        display.remove(0, 1);
    // The " - " separator is required: "1.5 MB" alone, without a rate part, gives 0.
    const QStringList pieces = display.split(QStringLiteral(" - "));
    if (pieces.size() < 2)
        return 0;

    static const QRegularExpression amount(QStringLiteral("([0-9]+(?:\\.[0-9]+)?)\\s*([KMGT]?B)"),
                                           QRegularExpression::CaseInsensitiveOption);
    // The pattern is not anchored, so the first amount and unit found in the first part are used,
    // in any letter case.
    const QRegularExpressionMatch match = amount.match(pieces.first().trimmed());
    if (!match.hasMatch())
        return 0;
    bool ok = false;
    const double number = match.captured(1).toDouble(&ok);
    if (!ok)
        return 0;
    // "↓1.5 MB - 12 KB/s" gives round(1.5 × 1048576) = 1572864.
    const double bytes = std::round(number * unitFactor(match.captured(2)));
    // A result at or beyond the qint64 maximum gives 0 instead of an overflowing cast.
    if (!std::isfinite(bytes) || bytes >= static_cast<double>(std::numeric_limits<qint64>::max()))
        return 0;
    return static_cast<qint64>(bytes);
}

} // namespace velmo
