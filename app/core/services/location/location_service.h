#pragma once

#include "core/utils/broadcast_stream.h"

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>

namespace velmo {

class VpnServiceSurface;

struct LocationServiceTimings {
    // Each geolocation endpoint gets this long before the next one is asked.
    std::chrono::milliseconds endpointLimit = std::chrono::seconds(5);
};

// Where the machine is seen on the internet (public address, city, country and its code), as
// three public geolocation endpoints see it, asked in turn. While no tunnel is up this is the
// user's own location, which the server selection uses; while one is up, the VPN exit's.
// Results go out on a stream of its own; a call during a running lookup is dropped.
class LocationService {
public:
    using LocationResult = QMap<QString, QString>;

    // The three endpoints' origins, in the order they are asked; a shorter list lends its last
    // origin to the rest.
    explicit LocationService(QStringList endpointOrigins, LocationServiceTimings timings = {});

    static LocationService& instance();
    // The origins of the build settings.
    static QStringList configuredOrigins();

    void configure(VpnServiceSurface& vpnService) { m_vpnService = &vpnService; }

    // Runs one lookup unless one runs already or the tunnel is on its way up; never fails.
    QCoro::Task<void> getCurrentLocation();
    QCoro::Task<void> refreshOnAppLaunch();

    BroadcastStream<LocationResult>& locationStream() { return m_stream; }

    // The flag emoji of a known two-letter code, any case; else the globe.
    static QString getCountryFlag(const QString& code);

    const QString& location() const { return m_location; }
    const QString& ip() const { return m_ip; }
    const QString& flagUrl() const { return m_flagUrl; }
    const QString& flag() const { return m_flag; }
    const QString& countryCode() const { return m_countryCode; }
    bool isLoading() const { return m_isLoading; }

    // An endpoint's answer in the common form: "ip", "city", "country" and "countryCode".
    static LocationResult normalizeApiResponse(int endpointIndex, const QByteArray& body);

private:
    VpnServiceSurface& vpn() const;
    bool shouldSkipLookup() const;
    QCoro::Task<std::optional<LocationResult>> askEndpoint(int index);
    void updateLocationData(const LocationResult& result);

    QList<QUrl> m_endpoints;
    LocationServiceTimings m_timings;
    VpnServiceSurface* m_vpnService = nullptr;

    QString m_location = QStringLiteral("Unknown");
    QString m_ip = QStringLiteral("Unknown");
    QString m_flagUrl;
    QString m_flag = QStringLiteral("🌍");
    QString m_countryCode = QStringLiteral("XX");
    bool m_isLoading = false;
    BroadcastStream<LocationResult> m_stream{QStringLiteral("location")};
};

} // namespace velmo
