/*
 * Finds the machine's public address and place by asking up to three geolocation endpoints in
 * order until one gives a usable answer. Each endpoint has its own field names, given by the
 * endpointShapes entry at the same index as its URL in m_endpoints. normalizeApiResponse maps
 * those fields to common keys. A successful result, or the fallback result, updates the cached
 * fields and is sent on the location stream. Without a VPN surface from configure, lookups are
 * never skipped.
 */
#include "core/services/location/location_service.h"

#include "core/constants/app_constants.h"
#include "core/exceptions/platform_errors.h"
#include "core/network/http_client.h"
#include "core/services/vpn/vpn_service_surface.h"
#include "core/utils/application_scope.h"
#include "core/utils/build_settings.h"
#include "core/utils/text_encoding_utils.h"
#include "platform/bounded_json.h"

#include "platform/json.h"

#include <QSet>

#include <array>

namespace velmo {

namespace {

// The field names of one endpoint's JSON answer; path is joined to that endpoint's origin.
struct EndpointShape {
    const char* path;
    const char* ip;
    const char* city;
    const char* country;
    const char* countryCode;
};

// The second service gives the country only as its code.
constexpr std::array<EndpointShape, 3> endpointShapes{{
    {"/json", "ip", "city", "country_name", "country_code"},
    {"/json", "ip", "city", "country", "country"},
    {"/v1/ip/geo.json", "ip", "city", "country", "country_code"},
}};

const QString unknownLocation = QStringLiteral("Unknown Location");

// Every code with a flag of its own: the pair of regional indicator letters.
const QSet<QString>& flagCodes()
{
    static const QSet<QString> codes = [] {
        const QStringList list =
            QStringLiteral("AD AE AF AG AI AL AM AO AQ AR AS AT AU AW AX AZ BA BB BD BE BF BG BH "
                           "BI BJ BL BM BN BO "
                           "BQ BR BS BT BV BW BY BZ CA CC CD CF CG CH CI CK CL CM CN CO CR CU CV "
                           "CW CX CY CZ DE DJ "
                           "DK DM DO DZ EC EE EG EH ER ES ET FI FJ FK FM FO FR GA GB GD GE GF GG "
                           "GH GI GL GM GN GP "
                           "GQ GR GS GT GU GW GY HK HM HN HR HT HU ID IE IL IM IN IO IQ IR IS IT "
                           "JE JM JO JP KE KG "
                           "KH KI KM KN KP KR KW KY KZ LA LB LC LI LK LR LS LT LU LV LY MA MC MD "
                           "ME MF MG MH MK ML "
                           "MM MN MO MP MQ MR MS MT MU MV MW MX MY MZ NA NC NE NF NG NI NL NO NP "
                           "NR NU NZ OM PA PE "
                           "PF PG PH PK PL PM PN PR PS PT PW PY QA RE RO RS RU RW SA SB SC SD SE "
                           "SG SH SI SJ SK SL "
                           "SM SN SO SR SS ST SV SX SY SZ TC TD TF TG TH TJ TK TL TM TN TO TR TT "
                           "TV TW TZ UA UG UM "
                           "US UY UZ VA VC VE VG VI VN VU WF WS YE YT ZA ZM ZW")
                .split(QLatin1Char(' '));
        return QSet<QString>(list.cbegin(), list.cend());
    }();
    return codes;
}

// Reads one field as text. A missing, null or empty field gives the fallback, and a non-string
// value is taken as its JSON text, so the number 42 becomes "42".
QString textOf(const nlohmann::json& object, const char* key, const QString& fallback)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return fallback;
    const QString text = found->is_string() ? QString::fromStdString(found->get<std::string>())
                                            : QString::fromStdString(found->dump());
    return text.isEmpty() ? fallback : text;
}

const QString& globe()
{
    static const QString value = QStringLiteral("🌍");
    return value;
}

} // namespace

LocationService::LocationService(QStringList endpointOrigins, LocationServiceTimings timings)
    : m_timings(timings)
{
    // With no origins there are no endpoints, and a lookup goes straight to the "Unable to detect"
    // result.
    if (endpointOrigins.isEmpty())
        return;
    for (int index = 0; index < int(endpointShapes.size()); ++index) {
        // Example: origins [A, B] give A for the first endpoint and B for the second and third.
        QUrl url(endpointOrigins.value(index, endpointOrigins.last()));
        url.setPath(QString::fromLatin1(endpointShapes[index].path));
        m_endpoints << url;
    }
}

LocationService& LocationService::instance()
{
    return ApplicationScope::single<LocationService>(
        [] { return std::make_unique<LocationService>(configuredOrigins()); });
}

QStringList LocationService::configuredOrigins()
{
    return QString::fromUtf8(build_settings::kGeolocationOrigins)
        .split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

VpnServiceSurface& LocationService::vpn() const
{
    if (!m_vpnService)
        throw StateError(QStringLiteral(
            "LocationService.configure(vpnService) must be called before VPN access"));
    return *m_vpnService;
}

bool LocationService::shouldSkipLookup() const
{
    // Without a configured VPN surface, vpn() would throw, so the lookup simply goes ahead.
    if (!m_vpnService)
        return false;
    try {
        const VpnConnectionState state = vpn().connectionState();
        // During a server switch the lookup waits unless the tunnel is already down. Otherwise
        // only the states on the way up skip it, so a connected tunnel is looked up and reports
        // the exit's location.
        if (vpn().isServerSwitchInProgress() && state != VpnConnectionState::disconnected)
            return true;
        return state == VpnConnectionState::connecting || state == VpnConnectionState::preparing ||
               state == VpnConnectionState::waitingConnection ||
               state == VpnConnectionState::authenticating;
    } catch (...) {
        // A VPN state that cannot be read never stops a lookup.
        return false;
    }
}

QCoro::Task<void> LocationService::getCurrentLocation()
{
    // m_isLoading drops a second call while one is running; it is cleared on both ways out of the
    // loop.
    if (m_isLoading || shouldSkipLookup())
        co_return;
    m_isLoading = true;
    // Endpoints are tried strictly one after another, each with its own time limit, so a full
    // failure can take the sum of those limits.
    for (int index = 0; index < m_endpoints.size(); ++index) {
        const auto result = co_await askEndpoint(index);
        if (result) {
            updateLocationData(*result);
            m_isLoading = false;
            co_return;
        }
    }
    // Every endpoint failed, or there were none. This placeholder is stored and sent like a real
    // result, and its code "XX" gets the globe flag.
    updateLocationData({{QStringLiteral("ip"), QStringLiteral("Unable to detect")},
                        {QStringLiteral("city"), QStringLiteral("Unknown")},
                        {QStringLiteral("country"), QStringLiteral("Check connection")},
                        {QStringLiteral("countryCode"), QStringLiteral("XX")}});
    m_isLoading = false;
}

QCoro::Task<void> LocationService::refreshOnAppLaunch()
{
    co_await getCurrentLocation();
}

QCoro::Task<std::optional<LocationService::LocationResult>> LocationService::askEndpoint(int index)
{
    try {
        HttpRequest request;
        request.url = m_endpoints.at(index);
        request.headers.set(QStringLiteral("Accept"), QStringLiteral("application/json"));
        request.timeLimit = m_timings.endpointLimit;
        // A new client is made for each request.
        const auto client = HttpClient::create();
        const HttpResponse response = co_await client->send(std::move(request));
        if (response.statusCode != 200)
            co_return std::nullopt;
        const LocationResult result = normalizeApiResponse(index, response.body);
        // The country falls back to unknownLocation only when the answer lacks it, so such an
        // answer counts as a failure and the next endpoint is asked.
        if (result.value(QStringLiteral("country")) == unknownLocation)
            co_return std::nullopt;
        co_return result;
    } catch (...) {
        // Time-outs, transport failures and bodies that are no JSON object move on.
        co_return std::nullopt;
    }
}

LocationService::LocationResult LocationService::normalizeApiResponse(int endpointIndex,
                                                                      const QByteArray& body)
{
    // at() throws for an index outside the three shapes, and askEndpoint's catch turns that into a
    // failure.
    const EndpointShape& shape = endpointShapes.at(endpointIndex);
    // Throws on text that is not UTF-8 JSON.
    const nlohmann::json answer = parseBoundedJson(body);
    if (!answer.is_object())
        throw FormatError(QStringLiteral("Geolocation answer is not an object"));
    // City and country pass through the mojibake repair; the address and the code are taken as
    // read.
    return {
        {QStringLiteral("ip"), textOf(answer, shape.ip, QStringLiteral("Unknown"))},
        {QStringLiteral("city"), TextEncodingUtils::repairUtf8Mojibake(
                                     textOf(answer, shape.city, QStringLiteral("Unknown")))},
        {QStringLiteral("country"),
         TextEncodingUtils::repairUtf8Mojibake(textOf(answer, shape.country, unknownLocation))},
        {QStringLiteral("countryCode"), textOf(answer, shape.countryCode, QStringLiteral("XX"))},
    };
}

void LocationService::updateLocationData(const LocationResult& result)
{
    // Example: city "Berlin" and country "Germany" give "Berlin, Germany".
    m_location = result.value(QStringLiteral("city")) + QStringLiteral(", ") +
                 result.value(QStringLiteral("country"));
    m_ip = result.value(QStringLiteral("ip"), QStringLiteral("Unknown"));
    m_countryCode = result.value(QStringLiteral("countryCode"), QStringLiteral("XX"));
    // The flag follows the code, so the fallback "XX" gives the globe.
    m_flag = getCountryFlag(m_countryCode);
    m_flagUrl = AppConstants::getFlagUrl(m_countryCode);
    m_stream.add({{QStringLiteral("location"), m_location},
                  {QStringLiteral("ip"), m_ip},
                  {QStringLiteral("countryCode"), m_countryCode},
                  {QStringLiteral("flag"), m_flag},
                  {QStringLiteral("flagUrl"), m_flagUrl}});
}

QString LocationService::getCountryFlag(const QString& code)
{
    const QString upper = code.toUpper();
    // Anything not in the list, such as "XX" or a three-letter code, gets the globe. Only listed
    // pairs reach the arithmetic below, so each letter there is A to Z.
    if (!flagCodes().contains(upper))
        return globe();
    QString flag;
    for (const QChar letter : upper) {
        // Each letter maps to its regional indicator. For example, "DE" gives U+1F1E6+3 and
        // U+1F1E6+4, that is U+1F1E9 and U+1F1EA, which together show as one flag.
        const char32_t indicator = U'\U0001F1E6' + char32_t(letter.unicode() - u'A');
        flag += QString::fromUcs4(&indicator, 1);
    }
    return flag;
}

} // namespace velmo
