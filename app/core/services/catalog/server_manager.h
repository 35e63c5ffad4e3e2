#pragma once

#include "core/constants/server_list_sync_policy.h"
#include "core/models/vpn_server.h"
#include "core/utils/broadcast_stream.h"
#include "core/utils/clock.h"
#include "core/utils/tracked_tasks.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include "platform/json.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmo {

class AppEventBus;
class AuthService;
class LocationService;
class PreferencesStore;
class ServerListStore;
class StandardizedConfigCacheService;
class StandardizedServerListCacheService;
class UnifiedLockService;
class VpnServiceSurface;

struct ServerManagerTimings {
    // A failed load is tried once more after this long.
    std::chrono::milliseconds retryDelay = std::chrono::seconds(2);
    // How long the selection waits, in steps, for a geolocation lookup that is still running.
    std::chrono::milliseconds locationPollInterval = std::chrono::milliseconds(500);
    int locationPollAttempts = 10;
};

// The process-wide owner of the fleet the client works with and of the selected server. It
// takes the fleet from the server-list cache, refreshes it when the sync policy says so,
// applies each fetched fleet (difference, profile-cache sync, events, profile preloading),
// keeps ServerListStore in step and keeps the selection usable: inside the fleet, away from
// demoted servers, and never picked by itself on a client that has not connected yet.
class ServerManager {
public:
    struct Collaborators {
        UnifiedLockService& lockService;
        AuthService& authService;
        StandardizedServerListCacheService& serverListCache;
        StandardizedConfigCacheService& configCache;
        AppEventBus& eventBus;
        LocationService& location;
        ServerListStore& store;
        std::function<std::shared_ptr<PreferencesStore>()> preferences;
        const Clock& clock = Clock::system();
        // Turns the onboarding choices into favourites once the fleet is known; none does
        // nothing.
        std::function<QCoro::Task<void>(QList<VpnServer>)> hydrateOnboardingFavorites = {};
    };

    explicit ServerManager(Collaborators parts, ServerManagerTimings timings = {});
    ~ServerManager();
    ServerManager(const ServerManager&) = delete;
    ServerManager& operator=(const ServerManager&) = delete;

    static ServerManager& instance();

    // Stores the id as the last selected server and at the front of the recent servers, each
    // id once, at most `maxRecent`. Throws PreferencesStoreError when a write fails.
    static void rememberSelectedServer(PreferencesStore& preferences, const QString& serverId,
                                       int maxRecent);

    void configure(VpnServiceSurface& vpnService) { m_vpnService = &vpnService; }

    using ErrorCallback = std::function<void(const QString&)>;
    using LoadingCallback = std::function<void(bool)>;
    using ServersCallback = std::function<void(const QList<VpnServer>&)>;
    using SelectionCallback = std::function<void(const std::optional<VpnServer>&)>;
    void initialize(ErrorCallback onError, LoadingCallback onLoadingChanged,
                    ServersCallback onServersUpdated, SelectionCallback onServerSelected);

    // A forced load; never fails.
    QCoro::Task<void> loadServerList();
    QCoro::Task<void> refreshIfStale(QString reason);
    void notifyAppPaused();
    void notifyAppResumed();

    QCoro::Task<void> startIntelligentPreloading();
    QCoro::Task<void> preloadSpecificServers(QStringList serverIds);
    // The profiles worth having first: the selection, fast or popular servers, then the rest.
    QList<VpnServer> prioritizedServerList() const;

    std::optional<VpnServer> getServerById(const QString& id) const;
    nlohmann::ordered_json getCacheStats();

    const QList<VpnServer>& servers() const { return m_servers; }
    const std::optional<VpnServer>& selectedServer() const { return m_selected; }

    // Selection.
    void selectServer(const VpnServer& server, bool saveToPreferences = true);
    // Whether a usable selection is in place for a connect.
    QCoro::Task<bool> guardSelectedServerForConnect();
    QCoro::Task<void> ensureInitialSelection();
    QCoro::Task<void> applyOnboardingFavoriteLocations(QStringList countryCodes);
    // Hides a failing server for the rest of this run.
    void applyLocalDemotion(const QString& serverId);

    // No retry, preload or stream update of this manager is running.
    bool isIdle() const { return m_background.running() == 0; }

private:
    VpnServiceSurface& vpn() const;
    bool deferServerAutoSelection() const;
    bool isLiveVpnSessionActive() const;
    bool shouldPreserveLiveSessionSelection(const std::optional<VpnServer>& server) const;
    bool serverSwitchInProgress() const;

    void syncStore(std::optional<bool> isLoading = std::nullopt, bool clearSelected = false);
    void startBackground(QCoro::Task<void> task, const QString& context);

    QCoro::Task<void> applyStreamList(QList<VpnServer> servers);
    QCoro::Task<void> loadServerListInternal(bool force, int retryCount, QString reason);
    QCoro::Task<void> retryLoadAfterDelay(bool force);
    QCoro::Task<void> performServerLoad(bool force, QString reason);
    QCoro::Task<void> applyFetchedServerList(bool force, QList<VpnServer> previous,
                                             QList<VpnServer> fetched);
    QCoro::Task<void> maybeHydrateOnboardingFavorites(QList<VpnServer> fleet);

    bool guardSelectedServerInFleet(bool allowAutoSelect, const QString& reason);
    QCoro::Task<void> handleInitialServerSelection();
    bool selectByCountry(const QString& code);
    bool restoreConnectedServerSelectionFromCache();
    void reconcileSelectionAfterDisconnect();
    bool autoSelectFirstFleetServer();
    void clearInvalidSelection(const QString& serverId, const QString& reason);
    void clearSelectedServerPreferences();
    void saveSelectedServerToPreferences(const QString& serverId);
    std::optional<VpnServer> resolveConnectEligibleSelection(const VpnServer& server) const;
    QCoro::Task<std::optional<QString>> getUserCountryCode();
    void syncFleetFromCacheIfAhead();

    Collaborators m_parts;
    ServerManagerTimings m_timings;
    ServerListSyncPolicy m_policy;
    VpnServiceSurface* m_vpnService = nullptr;

    QList<VpnServer> m_servers;
    std::optional<VpnServer> m_selected;
    Subscription m_streamSubscription;
    Subscription m_disconnectSubscription;
    // Monotonic readings, as the sync policy measures its gaps.
    std::optional<qint64> m_lastRefreshAttempt;
    std::optional<qint64> m_pausedAt;
    TrackedTasks m_background;

    ErrorCallback m_onError;
    LoadingCallback m_onLoadingChanged;
    ServersCallback m_onServersUpdated;
    SelectionCallback m_onServerSelected;
};

} // namespace velmo
