#pragma once

#include <QString>

#include <optional>

namespace velmo {

struct Server;
struct VpnServer;

// What the server cards and badges show, decided without widgets: the signal meter's level,
// the IP line, the split of a speed value and where a flag badge takes its picture from.
class PremiumLayoutRules {
public:
    PremiumLayoutRules() = delete;

    static constexpr int kSignalBars = 4;
    // When nothing about the server's load is known.
    static constexpr int kDefaultSignalLevel = 3;

    // 1 (busiest) to 4: the load percentage, else the load status, else the connection counts,
    // else the default.
    static int signalLevelFromServer(const VpnServer& server);
    // A whole status word (trimmed, any case) of the known ones; none for any other text.
    static std::optional<int> signalLevelFromLoadStatus(const std::optional<QString>& status);
    static std::optional<int> signalLevelFromLoadPercentage(const std::optional<QString>& text);
    // A number from 0 to 100 (clamped) in a text such as " 85 % "; none for anything else.
    static std::optional<double> parseLoadPercentage(const std::optional<QString>& text);
    // How many of the meter's bars a level lights.
    static int litSignalBars(int level);

    // "IP: " and the address, else the host name, else an em dash.
    static QString serverIpLine(const VpnServer& server);

    // A centred caption with an optional trailing part after a bullet.
    static QString sectionCaption(const QString& text, const std::optional<QString>& trailing);

    // A speed value such as "12.5 MB": the number shown large and the unit small.
    struct MetricValue {
        QString number;
        QString unit;
        friend bool operator==(const MetricValue&, const MetricValue&) = default;
    };
    static MetricValue splitMetricValue(const QString& value);

    // What a flag badge holds: a flag image (with its fallback text) or the globe placeholder.
    struct FlagBadgeSource {
        bool isGlobe = false;
        std::optional<QString> imageUrl;
        QString fallbackText;
        friend bool operator==(const FlagBadgeSource&, const FlagBadgeSource&) = default;
    };
    // The catalog server first, then the screens' server, then a country code other than an
    // empty one or "XX"; else the globe.
    static FlagBadgeSource flagBadgeSource(const VpnServer* vpnServer, const Server* server,
                                           const QString& countryCode);
};

} // namespace velmo
