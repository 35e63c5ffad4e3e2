#pragma once

#include "core/models/server.h"
#include "core/models/vpn_connection_state.h"
#include "core/models/vpn_server.h"
#include "core/utils/broadcast_stream.h"

#include <QCoroTask>
#include <QMap>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmo {

class AppEventBus;
class AppLocalizations;
class FrameScheduler;
class LocationService;
class MainScreenStateProvider;
class ServerManager;
class ServerSwitchStateStore;
class UnifiedLockService;
class UnifiedVpnService;
class VpnConnectionStateStore;
class VpnServerSwitchCompletedEvent;
class VpnServerSwitchStartedEvent;

struct LocationServicesTimings {
    // The start-up refresh waits for the VPN service's first state sync in these steps.
    std::chrono::milliseconds startupPollStep{100};
    int startupPollSteps = 50;
    // After a user disconnect the cached location shows this long before a fresh lookup.
    std::chrono::milliseconds userDisconnectRefreshDelay{1500};
};

// The home screen's visible location: the user's own public location while no tunnel is up,
// the target country while a connect or switch runs, the server's location while connected.
// Publishes four display values into the home state and keeps the last real location of the
// user for the whole process, so a user disconnect shows it at once.
class LocationServices {
public:
    // Keys "ip", "city", "country" and "countryCode"; placeholders stay raw until publishing.
    using LocationMap = QMap<QString, QString>;

    struct Dependencies {
        std::function<const AppLocalizations&()> l10n;
        UnifiedLockService& locks;
        MainScreenStateProvider& stateProvider;
        VpnConnectionStateStore& vpnStateStore;
        ServerSwitchStateStore& switchStore;
        AppEventBus& bus;
        FrameScheduler& frames;
        // Runs the update after the current frame while the screen is shown, then notifies.
        std::function<void(std::function<void()>)> scheduleUiUpdate;

        // The VPN service's runtime record: see bindVpnService.
        std::function<VpnConnectionState()> runtimeState = {};
        std::function<std::optional<Server>()> connectedServer = {};
        std::function<std::optional<QString>()> lastDisconnectOrigin = {};
        std::function<bool()> initialSyncComplete = {};

        // The lookup service: see bindLocationService.
        std::function<QCoro::Task<void>()> lookup = {};
        std::function<QString()> lookupLocation = {};
        std::function<QString()> lookupIp = {};
        std::function<QString()> lookupCountryCode = {};
        BroadcastStream<QMap<QString, QString>>* lookupStream = nullptr;

        // The fleet: see bindServerManager.
        std::function<std::optional<VpnServer>(const QString&)> serverById = {};
        std::function<std::optional<VpnServer>()> selectedServer = {};

        std::function<QCoro::Task<void>(std::chrono::milliseconds)> sleep = {};
        LocationServicesTimings timings = {};
    };

    static void bindVpnService(Dependencies& deps, UnifiedVpnService& vpn);
    static void bindLocationService(Dependencies& deps, LocationService& service);
    static void bindServerManager(Dependencies& deps, ServerManager& servers);

    explicit LocationServices(Dependencies deps);
    ~LocationServices();
    LocationServices(const LocationServices&) = delete;
    LocationServices& operator=(const LocationServices&) = delete;

    // Refreshes the display for the present state; never throws.
    QCoro::Task<void> getCurrentLocation();
    void updateLocationDisplay(const LocationMap& map);
    void showVpnServerLocation();
    void updateLocationFromServer(const Server& server);
    void updateConnectingToTargetCountry(const QString& countryCode, const QString& countryName);
    static Server convertVpnServerToCoreServer(const VpnServer& server);
    static QString inferCountryCodeFromServerName(const QString& serverName);
    void handleConnectionStateChange(VpnConnectionState state);

    QString localizedIp(const QString& raw) const;
    QString localizedCountry(const QString& raw) const;
    QString localizedCity(const QString& raw) const;
    static QString repairedCache(const QString& text);

    bool isSwitchGatingLocation(std::optional<VpnConnectionState> state = std::nullopt) const;
    std::optional<QString> pendingTargetServerId() const;

    const LocationMap& currentLocation() const { return m_current; }
    bool isLoading() const { return m_loading; }

    // Cancels the subscriptions; the process-wide cache stays.
    void dispose();

    // The process-wide cache of the user's last real location.
    struct UserLocationCache {
        QString location;
        QString ip;
        QString countryCode;
    };
    static UserLocationCache& cache();
    static void resetCacheForTesting();

private:
    VpnConnectionState storedState() const;
    bool userDisconnected() const;
    void showTarget(bool connectingWhenNone);
    std::optional<Server> pendingTarget() const;
    void setLoading(bool loading);
    void saveCacheIfReal(const LocationMap& map, const QString& locationText);
    void onLookupBroadcast(const LocationMap& update);
    void onSwitchStarted(const VpnServerSwitchStartedEvent& event);
    void onSwitchCompleted(const VpnServerSwitchCompletedEvent& event);
    QCoro::Task<void> waitForVpnInitializationAndRestoreCache();
    QCoro::Task<void> refreshAfter(std::chrono::milliseconds delay);
    void startLookup();

    Dependencies m_deps;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    Subscription m_locationSubscription;
    Subscription m_vpnStateSubscription;
    Subscription m_switchStartedSubscription;
    Subscription m_switchCompletedSubscription;
    Subscription m_selectionSubscription;
    std::optional<QString> m_lastStartedTarget;
    LocationMap m_current;
    bool m_loading = false;
    bool m_firstFrameDone = false;
};

} // namespace velmo
