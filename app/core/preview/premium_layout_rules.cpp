/*
 * Turns server records into what the premium cards show: a signal level from 1 to 4, an IP line, a
 * caption, a value split into number and unit, and the picture source of a flag badge. The signal
 * level tries the load percentage text, then the load status word, then the ratio of current to
 * maximum connections, and falls back to kDefaultSignalLevel. Both the percentage and the
 * connection ratio go through one quarter scale where lower load means more bars. Every member is
 * static and keeps no state beyond one compiled pattern.
 */
#include "core/preview/premium_layout_rules.h"

#include "core/models/server.h"
#include "core/models/vpn_server.h"
#include "core/utils/flag_image_url.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace velmo {

namespace {

// Upper bounds are inclusive: 25 gives 4, 25.5 gives 3, 75 gives 2 and 76 gives 1. Values below 0
// give 4 and values above 100 give 1, which matters for the connection ratio because it is not
// clamped.
int levelFromPercent(double percent)
{
    if (percent <= 25)
        return 4;
    if (percent <= 50)
        return 3;
    if (percent <= 75)
        return 2;
    return 1;
}

// A text of only blanks counts as absent, so a blank IP address falls through to the host name.
std::optional<QString> trimmedNonEmpty(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace

int PremiumLayoutRules::signalLevelFromServer(const VpnServer& server)
{
    if (const auto level = signalLevelFromLoadPercentage(server.loadPercentage))
        return *level;
    if (const auto level = signalLevelFromLoadStatus(server.loadStatus))
        return *level;
    // The maxConnections >= 1 check keeps the division from running with a zero divisor. For
    // example, 30 of 40 gives 75 percent and level 2, while 50 of 40 gives 125 and level 1.
    if (server.currentConnections && server.maxConnections && *server.maxConnections >= 1)
        return levelFromPercent(double(*server.currentConnections) /
                                double(*server.maxConnections) * 100.0);
    // Reached when no percentage parses, the status is no known word and the counts are missing or
    // the maximum is below 1.
    return kDefaultSignalLevel;
}

std::optional<int>
PremiumLayoutRules::signalLevelFromLoadStatus(const std::optional<QString>& status)
{
    if (!status)
        return std::nullopt;
    // Only a whole word matches after trimming and lowering, so " Busy " gives 2 but "very busy"
    // gives nothing.
    const QString word = status->trimmed().toLower();
    for (const auto* known : {u"low", u"idle", u"excellent", u"good"})
        if (word == known)
            return 4;
    for (const auto* known : {u"medium", u"moderate", u"normal", u"ok"})
        if (word == known)
            return 3;
    for (const auto* known : {u"high", u"busy", u"elevated"})
        if (word == known)
            return 2;
    for (const auto* known : {u"critical", u"full", u"overloaded", u"saturated"})
        if (word == known)
            return 1;
    return std::nullopt;
}

std::optional<int>
PremiumLayoutRules::signalLevelFromLoadPercentage(const std::optional<QString>& text)
{
    const auto percent = parseLoadPercentage(text);
    if (!percent)
        return std::nullopt;
    return levelFromPercent(*percent);
}

std::optional<double> PremiumLayoutRules::parseLoadPercentage(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    // Every '%' is removed wherever it stands, so " 85 % " becomes "85" after the second trim.
    const QString number = QString(text->trimmed()).remove(u'%').trimmed();
    if (number.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double value = number.toDouble(&ok);
    // std::isfinite turns away infinities and NaN, so a text that parses as one of those still
    // gives no level.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    // Out-of-range numbers are pulled to the ends, so "140" gives 100 and then level 1.
    return std::clamp(value, 0.0, 100.0);
}

int PremiumLayoutRules::litSignalBars(int level)
{
    // A level of 0 or below lights no bar, and anything above kSignalBars lights all of them.
    return std::clamp(level, 0, kSignalBars);
}

QString PremiumLayoutRules::serverIpLine(const VpnServer& server)
{
    auto shown = trimmedNonEmpty(server.ipAddress);
    if (!shown)
        shown = trimmedNonEmpty(server.hostname);
    // The em dash shows only when both the address and the host name are missing or blank.
    return QStringLiteral("IP: ") + shown.value_or(QStringLiteral("\u2014"));
}

QString PremiumLayoutRules::sectionCaption(const QString& text,
                                           const std::optional<QString>& trailing)
{
    // An empty trailing part gives the text alone with no bullet. The trailing part is not
    // trimmed, so " " still adds the bullet.
    if (!trailing || trailing->isEmpty())
        return text;
    return text + QStringLiteral(" \u2022 ") + *trailing;
}

PremiumLayoutRules::MetricValue PremiumLayoutRules::splitMetricValue(const QString& value)
{
    // The pattern is static, so it is compiled once. It takes a leading run of digits, dots and
    // commas, then optional blanks, then the rest as the unit.
    static const QRegularExpression pattern(QStringLiteral("^([\\d.,]+)\\s*(.*)$"));
    const QString trimmed = value.trimmed();
    const auto match = pattern.match(trimmed);
    // A value that does not start with a digit, dot or comma, such as "MB 12", is kept whole as
    // the number with an empty unit. An empty value gives two empty texts.
    if (!match.hasMatch())
        return {trimmed, {}};
    // For "12.5 MB" this gives "12.5" and "MB", and for "300Mbps" it gives "300" and "Mbps".
    return {match.captured(1), match.captured(2).trimmed()};
}

PremiumLayoutRules::FlagBadgeSource PremiumLayoutRules::flagBadgeSource(const VpnServer* vpnServer,
                                                                        const Server* server,
                                                                        const QString& countryCode)
{
    // One source for every place a country shows: the server's own flag emoji, else the one of
    // its country code, stands in while the image cannot be had.
    const auto fallback = [](const std::optional<QString>& flag,
                             const std::optional<QString>& code) {
        // A flag that has any non-blank content is used as it is, untrimmed. Otherwise the emoji
        // is built from the country code.
        return flag && !flag->trimmed().isEmpty() ? *flag : countryFlagEmoji(code);
    };
    // A catalog server wins even when its flag URL is absent. isGlobe stays false, so the fallback
    // text carries the badge.
    if (vpnServer)
        return {false, vpnServer->effectiveFlagUrl(),
                fallback(vpnServer->flag, vpnServer->countryCode)};
    if (server)
        return {false, server->effectiveFlagUrl(), fallback(server->flag, server->countryCode)};
    // The comparison upper-cases the code first, so "xx" also gives the globe.
    if (!countryCode.isEmpty() && countryCode.toUpper() != u"XX")
        return {false, flagImageUrl(countryCode), countryFlagEmoji(countryCode)};
    // The globe has no image URL and an empty fallback text.
    return {true, std::nullopt, {}};
}

} // namespace velmo
