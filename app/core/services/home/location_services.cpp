/*
 * Turns VPN connection state, server switches and IP location lookups into the home screen's
 * location display. The constructor subscribes to the lookup stream, the VPN state store and the
 * event bus, and it queues two post-frame callbacks; the second marks the first frame as done and
 * starts the start-up coroutine. Every display change goes through updateLocationDisplay. It waits
 * for the first frame, repairs the text, updates m_current through scheduleUiUpdate, saves real
 * locations to a process-wide cache and pushes localized data to the state provider. Callbacks and
 * coroutines hold a weak pointer to m_alive and stop when it no longer locks.
 */
#include "core/services/home/location_services.h"

#include "core/constants/app_constants.h"
#include "core/events/app_event_bus.h"
#include "core/managers/unified_lock_service.h"
#include "core/models/vpn_server_mapper.h"
#include "core/services/home/main_screen_state_provider.h"
#include "core/services/location/location_service.h"
#include "core/services/catalog/server_manager.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "core/state/frame_scheduler.h"
#include "core/state/server_switch_state_store.h"
#include "core/state/vpn_connection_state_store.h"
#include "core/utils/async_utils.h"
#include "core/utils/uncaught_errors.h"
#include "core/utils/country_utils.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/text_encoding_utils.h"
#include "l10n/app_localizations.h"

#include <QStringList>
#include <QCoroTimer>

#include <exception>

namespace velmo {

namespace {

const QString kCategory = QStringLiteral("location");
const QString kIp = QStringLiteral("ip");
const QString kCity = QStringLiteral("city");
const QString kCountry = QStringLiteral("country");
const QString kCode = QStringLiteral("countryCode");

// These English markers are stored in the maps and compared by later steps, and they are
// translated only when displayed, by the localized methods; changing one means changing every
// comparison with it.
const QString kDetecting = QStringLiteral("Detecting...");
const QString kConnecting = QStringLiteral("Connecting...");
const QString kConnectingTo = QStringLiteral("Connecting to ");
const QString kProtected = QStringLiteral("Protected");
const QString kVpnServer = QStringLiteral("VPN Server");
const QString kVpnConnected = QStringLiteral("VPN Connected");
const QString kUnknown = QStringLiteral("Unknown");
const QString kUnknownLocation = QStringLiteral("Unknown Location");
const QString kUnableToDetect = QStringLiteral("Unable to detect");
const QString kCheckConnection = QStringLiteral("Check connection");
// Placeholder code for no country; it never produces a flag URL.
const QString kNoCode = QStringLiteral("XX");

// Builds the four-key map that every display update uses.
LocationServices::LocationMap entry(QString ip, QString city, QString country, QString code)
{
    return {{kIp, ip}, {kCity, city}, {kCountry, country}, {kCode, code}};
}

LocationServices::LocationMap detectingEntry()
{
    return entry(kDetecting, {}, kDetecting, kNoCode);
}

LocationServices::LocationMap connectingEntry()
{
    return entry(kConnecting, {}, kConnecting, kNoCode);
}

// Only an origin of "user" or "user_cancel" counts as the user's own disconnect; an absent origin
// does not.
bool isUserOrigin(const std::optional<QString>& origin)
{
    return origin &&
           (*origin == QStringLiteral("user") || *origin == QStringLiteral("user_cancel"));
}

// Formats a map as {key: value, ...} in the map's key order, for log lines.
QString mapText(const LocationServices::LocationMap& map)
{
    QStringList parts;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        parts << it.key() + QStringLiteral(": ") + it.value();
    return QStringLiteral("{") + parts.join(QStringLiteral(", ")) + QStringLiteral("}");
}

} // namespace

// The lambdas capture the service by reference, so it must outlive the dependencies.
void LocationServices::bindVpnService(Dependencies& deps, UnifiedVpnService& vpn)
{
    deps.runtimeState = [&vpn] { return vpn.connectionState(); };
    deps.connectedServer = [&vpn] { return vpn.connectedServer(); };
    deps.lastDisconnectOrigin = [&vpn] { return vpn.runtime().lastDisconnectOrigin; };
    deps.initialSyncComplete = [&vpn] { return vpn.initialSyncComplete(); };
}

void LocationServices::bindLocationService(Dependencies& deps, LocationService& service)
{
    deps.lookup = [&service] { return service.getCurrentLocation(); };
    deps.lookupLocation = [&service] { return service.location(); };
    deps.lookupIp = [&service] { return service.ip(); };
    deps.lookupCountryCode = [&service] { return service.countryCode(); };
    deps.lookupStream = &service.locationStream();
}

void LocationServices::bindServerManager(Dependencies& deps, ServerManager& servers)
{
    deps.serverById = [&servers](const QString& id) { return servers.getServerById(id); };
    deps.selectedServer = [&servers] { return servers.selectedServer(); };
}

// Function-local static: one cache is shared by every instance in the process, so it survives when
// the screen is recreated.
LocationServices::UserLocationCache& LocationServices::cache()
{
    static UserLocationCache cache;
    return cache;
}

void LocationServices::resetCacheForTesting()
{
    cache() = {};
}

LocationServices::LocationServices(Dependencies deps)
    : m_deps(std::move(deps)), m_current(entry(kDetecting, kUnknown, kUnknownLocation, kNoCode))
{
    // Without an injected sleep, a real timer is used; tests can pass their own.
    if (!m_deps.sleep)
        m_deps.sleep = [](std::chrono::milliseconds delay) -> QCoro::Task<void> {
            co_await QCoro::sleepFor(delay);
        };

    // The lookup's own broadcasts.
    if (m_deps.lookupStream) {
        // Exceptions from handling a broadcast are logged and swallowed so that one bad update
        // does not escape the listener.
        m_locationSubscription = m_deps.lookupStream->listen([this](const LocationMap& update) {
            try {
                onLookupBroadcast(update);
            } catch (...) {
                AppLogger::warning(QStringLiteral("LocationServices.stream: ") +
                                       describeException(std::current_exception()),
                                   kCategory);
            }
        });
    }
    m_vpnStateSubscription =
        m_deps.vpnStateStore.stream().listen([this](const VpnConnectionSnapshot& snapshot) {
            handleConnectionStateChange(snapshot.connectionState);
        });
    // Once a frame has been drawn, the state the store already holds is applied, not only the
    // later changes delivered through the stream.
    m_deps.frames.addPostFrameCallback([this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.lock())
            handleConnectionStateChange(storedState());
    });
    m_switchStartedSubscription = m_deps.bus.subscribeToVpnServerSwitchStarted(
        [this](const VpnServerSwitchStartedEvent& event) {
            try {
                onSwitchStarted(event);
            } catch (...) {
            }
        });
    m_switchCompletedSubscription = m_deps.bus.subscribeToVpnServerSwitchCompleted(
        [this](const VpnServerSwitchCompletedEvent& event) {
            try {
                onSwitchCompleted(event);
            } catch (...) {
            }
        });
    // A selection change only moves the display while the store or the runtime reports connected;
    // otherwise the shown location stays.
    m_selectionSubscription =
        m_deps.bus.subscribeToType<ServerSelectionEvent>([this](const ServerSelectionEvent&) {
            try {
                if (storedState() == VpnConnectionState::connected ||
                    m_deps.runtimeState() == VpnConnectionState::connected)
                    showVpnServerLocation();
            } catch (...) {
            }
        });

    m_deps.frames.addPostFrameCallback([this, alive = std::weak_ptr<bool>(m_alive)] {
        if (!alive.lock())
            return;
        // Set before start-up, so from here on updateLocationDisplay no longer defers its work.
        m_firstFrameDone = true;
        startDetached(waitForVpnInitializationAndRestoreCache(),
                      QStringLiteral("LocationServices start-up"));
    });
}

LocationServices::~LocationServices()
{
    *m_alive = false;
    // Cancels all five subscriptions, so no listener calls into the object after it is destroyed.
    dispose();
}

void LocationServices::dispose()
{
    m_locationSubscription.cancel();
    m_vpnStateSubscription.cancel();
    m_switchStartedSubscription.cancel();
    m_switchCompletedSubscription.cancel();
    m_selectionSubscription.cancel();
}

VpnConnectionState LocationServices::storedState() const
{
    return m_deps.vpnStateStore.snapshot().connectionState;
}

bool LocationServices::userDisconnected() const
{
    return isUserOrigin(m_deps.lastDisconnectOrigin());
}

void LocationServices::setLoading(bool loading)
{
    // The flag change is deferred to the UI update and dropped if the object is gone by then.
    m_deps.scheduleUiUpdate([this, loading, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.lock())
            m_loading = loading;
    });
}

// ---- Publishing

void LocationServices::updateLocationDisplay(const LocationMap& map)
{
    // Before the first frame, the update is queued again as a post-frame callback that carries a
    // copy of the map.
    if (!m_firstFrameDone) {
        m_deps.frames.addPostFrameCallback([this, map, alive = std::weak_ptr<bool>(m_alive)] {
            if (alive.lock())
                updateLocationDisplay(map);
        });
        return;
    }

    LocationMap copy = map;
    // Only city and country are repaired; ip and code pass through unchanged.
    copy[kCity] = TextEncodingUtils::repairUtf8Mojibake(map.value(kCity));
    copy[kCountry] = TextEncodingUtils::repairUtf8Mojibake(map.value(kCountry));
    m_deps.scheduleUiUpdate([this, copy, alive = std::weak_ptr<bool>(m_alive)] {
        if (!alive.lock())
            return;
        m_current = copy;
        m_loading = false;
    });

    const QString city = copy.value(kCity);
    const QString country = copy.value(kCountry);
    const QString ip = copy.value(kIp, kUnknown);
    const QString cityText = localizedCity(city);
    const QString countryText = localizedCountry(country);

    // Transient means a placeholder rather than a looked-up address, for example "Protected" or
    // "Connecting..."; such entries show the country alone and are never cached.
    const bool transient = ip == kProtected || ip.contains(QStringLiteral("Connecting")) ||
                           ip.contains(QStringLiteral("Detecting"));
    QString locationText = countryText;
    // The city is prefixed only when it is real: city "Berlin" and country "Germany" give "Berlin,
    // Germany", while city "Unknown" gives "Germany".
    if (!transient && city != kUnknown && city != kVpnServer && !city.isEmpty())
        locationText = cityText + QStringLiteral(", ") + countryText;

    const QString rawCode = copy.value(kCode);
    const QString code = rawCode.isEmpty() ? kNoCode : rawCode;
    // A flag URL is built only for a real two-letter code; "XX", an empty code or a three-letter
    // code give an empty URL.
    const QString flagUrl =
        code.size() == 2 && code != kNoCode ? AppConstants::getFlagUrl(code) : QString();

    if (!transient)
        saveCacheIfReal(copy, locationText);

    // The provider gets the localized IP, the raw code and location text that is already
    // localized.
    m_deps.stateProvider.updateLocationData(
        {.countryCode = code, .flagUrl = flagUrl, .ip = localizedIp(ip), .location = locationText});
}

void LocationServices::saveCacheIfReal(const LocationMap& map, const QString& locationText)
{
    try {
        const QString city = map.value(kCity);
        const QString country = map.value(kCountry);
        // Nothing is cached while connected, during a switch that gates the display, or for any
        // placeholder country, so the cache only holds a looked-up location.
        if (storedState() == VpnConnectionState::connected || country == kVpnConnected ||
            city == kVpnServer || isSwitchGatingLocation() || country == kUnknownLocation ||
            country == kDetecting || country == kCheckConnection)
            return;
        auto& saved = cache();
        saved.location = locationText;
        saved.ip = map.value(kIp);
        saved.countryCode = map.value(kCode, kNoCode);
        AppLogger::info(QStringLiteral("Location cache saved: ") + locationText, kCategory);
    } catch (...) {
        AppLogger::error(QStringLiteral("Error in cache logic: ") +
                             describeException(std::current_exception()),
                         kCategory);
    }
}

// ---- Localization

QString LocationServices::localizedIp(const QString& raw) const
{
    const AppLocalizations& l10n = m_deps.l10n();
    if (raw == kDetecting)
        return l10n.detecting();
    if (raw == kProtected)
        return l10n.protected_();
    if (raw == kConnecting)
        return l10n.connecting();
    if (raw == kUnknown || raw.isEmpty())
        return l10n.unknown();
    if (raw == kUnableToDetect)
        return l10n.unableToDetect();
    // An IP shown as an em dash is replaced by the localized unknown-IP text.
    if (raw == QStringLiteral("—"))
        return l10n.ipUnknown();
    return raw;
}

QString LocationServices::localizedCountry(const QString& raw) const
{
    const AppLocalizations& l10n = m_deps.l10n();
    if (raw == kDetecting)
        return l10n.detecting();
    if (raw == kConnecting)
        return l10n.connecting();
    if (raw == kVpnConnected)
        return l10n.vpnConnected();
    if (raw == kVpnServer)
        return l10n.vpnServer();
    if (raw == kUnknownLocation)
        return l10n.unknownLocation();
    if (raw == kCheckConnection)
        return l10n.checkConnection();
    // The "Connecting to " prefix is translated and the name after it is kept: "Connecting to
    // Japan" becomes the localized prefix, a space and "Japan".
    if (raw.startsWith(kConnectingTo))
        return l10n.connectingTo() + QLatin1Char(' ') + raw.mid(kConnectingTo.size());
    return raw;
}

QString LocationServices::localizedCity(const QString& raw) const
{
    // An unknown or empty city gives empty text.
    if (raw == kUnknown || raw.isEmpty())
        return {};
    if (raw == kVpnServer)
        return m_deps.l10n().vpnServer();
    return raw;
}

QString LocationServices::repairedCache(const QString& text)
{
    // Empty text is returned as it is, without calling the repair.
    return text.isEmpty() ? text : TextEncodingUtils::repairUtf8Mojibake(text);
}

// ---- Targets and servers

bool LocationServices::isSwitchGatingLocation(std::optional<VpnConnectionState> state) const
{
    // Only a switch in progress can gate the display; the lock service is passed to the store's
    // check.
    if (!m_deps.switchStore.isInProgress(m_deps.locks))
        return false;
    try {
        // Without a given state, the stored one is used.
        const VpnConnectionState effective = state.value_or(storedState());
        // A user's own disconnect ends the switch's claim on the display.
        return !(effective == VpnConnectionState::disconnected && userDisconnected());
    } catch (...) {
        // If reading the state throws, the switch is assumed to still hold the display.
        return true;
    }
}

std::optional<QString> LocationServices::pendingTargetServerId() const
{
    return m_deps.switchStore.pendingTargetId();
}

std::optional<Server> LocationServices::pendingTarget() const
{
    const auto id = pendingTargetServerId();
    // An empty id, or no server lookup bound, means there is no target.
    if (!id || id->isEmpty() || !m_deps.serverById)
        return std::nullopt;
    const auto server = m_deps.serverById(*id);
    if (!server)
        return std::nullopt;
    return convertVpnServerToCoreServer(*server);
}

void LocationServices::showTarget(bool connectingWhenNone)
{
    auto target = pendingTarget();
    // With no pending switch target, the connected server is used as the target.
    if (!target)
        target = m_deps.connectedServer();
    // connectingWhenNone decides whether a missing target shows the generic connecting entry or
    // leaves the display as it is.
    if (target)
        updateConnectingToTargetCountry(target->countryCode.value_or(QString()), target->country);
    else if (connectingWhenNone)
        updateLocationDisplay(connectingEntry());
}

Server LocationServices::convertVpnServerToCoreServer(const VpnServer& server)
{
    return VpnServerMapper::toServer(server);
}

QString LocationServices::inferCountryCodeFromServerName(const QString& serverName)
{
    // Example: "de-fra-01" gives "DE" when the country table knows it; a name shorter than two
    // characters, or an unknown prefix, gives "XX".
    if (serverName.size() < 2)
        return kNoCode;
    const QString code = serverName.left(2).toUpper();
    return CountryUtils::getCountryNameFromCode(code) == kUnknownLocation ? kNoCode : code;
}

void LocationServices::showVpnServerLocation()
{
    try {
        // The connected server is tried first, then the manager's selection; an exception from
        // either falls through to the generic protected entry.
        if (const auto server = m_deps.connectedServer()) {
            updateLocationFromServer(*server);
            return;
        }
        if (m_deps.selectedServer) {
            if (const auto selected = m_deps.selectedServer()) {
                updateLocationFromServer(convertVpnServerToCoreServer(*selected));
                return;
            }
        }
    } catch (...) {
    }
    updateLocationDisplay(entry(kProtected, kVpnServer, kVpnConnected, kNoCode));
}

void LocationServices::updateLocationFromServer(const Server& server)
{
    const QString rawCode = server.countryCode.value_or(QString());
    QString code = kNoCode;
    // The server's own code wins, upper-cased; otherwise the code is derived from the country
    // name; otherwise it stays "XX".
    if (!rawCode.isEmpty())
        code = rawCode.toUpper();
    else if (!server.country.isEmpty())
        code = CountryUtils::getCountryCodeFromName(server.country);
    QString country = server.country;
    // Without a country name, one is derived from the code, or "VPN Server" is used when there is
    // no code.
    if (country.isEmpty())
        country = code == kNoCode ? kVpnServer : CountryUtils::getCountryNameFromCode(code);
    const QString city = server.city.value_or(QString()).isEmpty() ? kVpnServer : *server.city;
    updateLocationDisplay(entry(kProtected, city, country, code));
}

void LocationServices::updateConnectingToTargetCountry(const QString& countryCode,
                                                       const QString& countryName)
{
    const QString name = countryName.isEmpty() ? kVpnServer : countryName;
    // A code that is not exactly two characters becomes "XX", so no flag is shown.
    const QString code = countryCode.size() == 2 ? countryCode.toUpper() : kNoCode;
    // The country text carries the English prefix, which localizedCountry translates later.
    updateLocationDisplay(entry(kConnecting, {}, kConnectingTo + name, code));
}

// ---- Lookups

void LocationServices::startLookup()
{
    startDetached(getCurrentLocation(), QStringLiteral("LocationServices lookup"));
}

QCoro::Task<void> LocationServices::getCurrentLocation()
{
    const VpnConnectionState state = storedState();
    // A gating switch shows its target unless the state is already disconnected; in that case the
    // normal handling below runs.
    if (isSwitchGatingLocation(state) && state != VpnConnectionState::disconnected) {
        showTarget(false);
        co_return;
    }
    switch (state) {
    case VpnConnectionState::connected:
        showVpnServerLocation();
        co_return;
    case VpnConnectionState::connecting:
    case VpnConnectionState::preparing:
    case VpnConnectionState::waitingConnection:
    case VpnConnectionState::authenticating:
        showTarget(false);
        co_return;
    default:
        break;
    }
    // A lookup already loading, or no lookup bound, skips the request.
    if (m_loading || !m_deps.lookup)
        co_return;

    std::weak_ptr<bool> alive = m_alive;
    bool failed = false;
    try {
        setLoading(true);
        co_await m_deps.lookup();
        // The object can be destroyed during the await; nothing is touched after that.
        if (!alive.lock())
            co_return;
        const QString location = m_deps.lookupLocation();
        const QString ip = m_deps.lookupIp();
        const QString code = m_deps.lookupCountryCode();

        const QStringList parts = location.split(QLatin1Char(','));
        // A place without a comma is a country alone; taking it for the city as well would
        // show it twice.
        QString city = parts.size() > 1 ? parts.first().trimmed() : kUnknown;
        // Example: "Paris, Île-de-France, France" gives city "Paris" and country "Île-de-France,
        // France"; "France" gives city "Unknown" and country "France".
        QString country =
            parts.size() > 1 ? parts.mid(1).join(QLatin1Char(',')).trimmed() : location.trimmed();
        if (city.isEmpty())
            city = kUnknown;
        if (country.isEmpty())
            country = kUnknownLocation;
        updateLocationDisplay(entry(ip, city, country, code));
    } catch (...) {
        failed = true;
    }
    // Success, or destruction during the lookup, ends here; only a failure while the object is
    // alive continues.
    if (!failed || !alive.lock())
        co_return;

    const QString shown = m_current.value(kCountry);
    // The error entry replaces only a placeholder, and only when nothing has been cached; a real
    // earlier location stays on screen.
    if (cache().location.isEmpty() && (shown == kDetecting || shown == kConnecting ||
                                       shown == kCheckConnection || shown == kUnknownLocation)) {
        updateLocationDisplay(entry(kUnableToDetect, kUnknown, kCheckConnection, kNoCode));
    } else {
        AppLogger::info(QStringLiteral("Location refresh failed, but keeping valid display: ") +
                            shown,
                        kCategory);
    }
    // On failure the loading flag is cleared here; on success, updateLocationDisplay has already
    // cleared it.
    setLoading(false);
}

QCoro::Task<void> LocationServices::refreshAfter(std::chrono::milliseconds delay)
{
    std::weak_ptr<bool> alive = m_alive;
    co_await m_deps.sleep(delay);
    // The object may have been destroyed during the sleep, so the lookup is skipped then.
    if (!alive.lock())
        co_return;
    co_await getCurrentLocation();
}

QCoro::Task<void> LocationServices::waitForVpnInitializationAndRestoreCache()
{
    std::weak_ptr<bool> alive = m_alive;
    try {
        const bool connected = storedState() == VpnConnectionState::connected ||
                               m_deps.runtimeState() == VpnConnectionState::connected;
        // A connected server is shown at once, before waiting for the VPN's initial sync.
        if (m_deps.connectedServer() && connected)
            showVpnServerLocation();
        // Polls up to startupPollSteps times, startupPollStep apart, and leaves early once the
        // initial sync completes; for example, 10 steps of 300 ms wait at most 3 seconds.
        for (int step = 0; step < m_deps.timings.startupPollSteps; ++step) {
            if (m_deps.initialSyncComplete())
                break;
            co_await m_deps.sleep(m_deps.timings.startupPollStep);
            if (!alive.lock())
                co_return;
        }
    } catch (...) {
    }
    if (!alive.lock())
        co_return;
    // After the wait, a connected tunnel shows its server; otherwise a fresh lookup runs.
    if (storedState() == VpnConnectionState::connected ||
        m_deps.runtimeState() == VpnConnectionState::connected)
        showVpnServerLocation();
    else
        co_await getCurrentLocation();
}

// ---- VPN state and events

void LocationServices::handleConnectionStateChange(VpnConnectionState state)
{
    switch (state) {
    case VpnConnectionState::connected:
        showVpnServerLocation();
        return;
    case VpnConnectionState::disconnected:
    case VpnConnectionState::disconnecting:
        // After the user's own disconnect, the cached location is shown at once, or the detecting
        // entry when there is none, and a lookup follows after userDisconnectRefreshDelay.
        if (userDisconnected()) {
            const auto& saved = cache();
            if (!saved.location.isEmpty()) {
                AppLogger::info(QStringLiteral("Restoring cached location: ") + saved.location,
                                kCategory);
                updateLocationDisplay(entry(
                    saved.ip.isEmpty() ? kDetecting : saved.ip, {}, repairedCache(saved.location),
                    saved.countryCode.isEmpty() ? kNoCode : saved.countryCode));
            } else {
                updateLocationDisplay(detectingEntry());
            }
            startDetached(refreshAfter(m_deps.timings.userDisconnectRefreshDelay),
                          QStringLiteral("LocationServices refresh after disconnect"));
            return;
        }
        // A disconnect caused by a switch keeps showing the target, or the connecting entry when
        // there is no target.
        if (m_deps.locks.isOperationActive(QStringLiteral("switch_server")) ||
            isSwitchGatingLocation(state)) {
            AppLogger::info(QStringLiteral("LocationServices: Disconnected during server switch "
                                           "→ keep target server display"),
                            kCategory);
            showTarget(true);
            return;
        }
        // Any other disconnect shows the detecting entry and looks up the new location.
        updateLocationDisplay(detectingEntry());
        startLookup();
        return;
    case VpnConnectionState::error:
        // An error during a switch keeps showing the target unless the user disconnected.
        if (!userDisconnected() &&
            (m_deps.locks.isOperationActive(QStringLiteral("switch_server")) ||
             isSwitchGatingLocation(state))) {
            showTarget(true);
            return;
        }
        updateLocationDisplay(detectingEntry());
        startLookup();
        return;
    // Other states leave the display unchanged.
    default:
        return;
    }
}

void LocationServices::onLookupBroadcast(const LocationMap& update)
{
    AppLogger::info(QStringLiteral("LocationServices.stream: received update ") + mapText(update),
                    kCategory);
    const VpnConnectionState state = storedState();
    // Broadcasts are ignored while connected or connecting, because the display then shows the
    // server or the target.
    switch (state) {
    case VpnConnectionState::connected:
    case VpnConnectionState::connecting:
    case VpnConnectionState::authenticating:
    case VpnConnectionState::preparing:
    case VpnConnectionState::waitingConnection:
        return;
    default:
        break;
    }
    const QString ip = update.value(kIp, kUnknown);
    // While disconnected, broadcasts carrying a placeholder IP from the tunnel phase are dropped.
    if (state == VpnConnectionState::disconnected &&
        (ip == kProtected || ip.contains(QStringLiteral("Connecting"))))
        return;
    if (isSwitchGatingLocation(state))
        return;
    // This broadcast carries one combined "location" value instead of separate city and country
    // keys.
    const QString location = update.value(QStringLiteral("location"), kUnknown);
    // Split on ", ": "Oslo, Norway" gives city "Oslo" and country "Norway"; for "A, B, C" the
    // third part is dropped.
    const QStringList parts = location.split(QStringLiteral(", "));
    updateLocationDisplay(entry(ip, parts.size() >= 2 ? parts.first() : kUnknown,
                                parts.size() >= 2 ? parts.at(1) : location,
                                update.value(kCode, kNoCode)));
}

void LocationServices::onSwitchStarted(const VpnServerSwitchStartedEvent& event)
{
    // Kept for onSwitchCompleted, which may no longer find the target in the switch store.
    m_lastStartedTarget = event.to();
    // A known server gives its own country; otherwise the code is guessed from the target's name.
    if (const auto target = m_deps.serverById ? m_deps.serverById(event.to()) : std::nullopt) {
        updateConnectingToTargetCountry(target->countryCode.value_or(QString()), target->country);
        return;
    }
    const QString code = inferCountryCodeFromServerName(event.toName());
    updateConnectingToTargetCountry(code, CountryUtils::getCountryNameFromCode(code));
}

void LocationServices::onSwitchCompleted(const VpnServerSwitchCompletedEvent& event)
{
    // The switch store forgets its target inside publish, before this listener runs, so the
    // target of the last started switch stands in for it.
    const auto pending = pendingTargetServerId() ? pendingTargetServerId() : m_lastStartedTarget;
    if (event.success()) {
        // A completion for a server other than the pending one is ignored, so the display keeps
        // the current target.
        if (pending && event.newServerId() != pending)
            return;
        m_lastStartedTarget.reset();
        const QString id = event.newServerId().value_or(QString());
        const auto server =
            !id.isEmpty() && m_deps.serverById ? m_deps.serverById(id) : std::nullopt;
        if (server)
            updateLocationFromServer(convertVpnServerToCoreServer(*server));
        else
            showVpnServerLocation();
        return;
    }
    // On failure the remembered target is dropped, and a lookup runs unless the store still
    // reports connected.
    m_lastStartedTarget.reset();
    if (storedState() != VpnConnectionState::connected)
        startLookup();
}

} // namespace velmo
