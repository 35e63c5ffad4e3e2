#pragma once

#include "core/models/vpn_connection_state.h"
#include "core/models/vpn_server.h"
#include "core/services/auth_intent_store.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace velmo {

class AuthService;
class MainScreenServerCoordinator;
class MainScreenStateProvider;
class PreferencesStore;
class ServerListStore;
class ServerManager;

// The home screen's one-time setup after its first frame: the cached fleet and selection,
// tunnel-session monitoring, the TAP check, the launch location lookup, the fleet load,
// profile preloading and resuming a connect that waited for a sign-in.
class MainScreenInitializer {
public:
    struct Dependencies {
        std::function<bool()> isMounted;
        MainScreenServerCoordinator& serverCoordinator;
        std::function<MainScreenStateProvider&()> stateProvider;
        std::function<void(bool loading)> setLoadingServers;
        std::function<QCoro::Task<void>()> checkTapAdapterOnResume;
        std::function<QCoro::Task<void>(std::optional<VpnServer>)> connectToVpn;
        std::function<void(bool focusSearch, bool openFavorites)> openServerPicker;
        // Leads to sign-in when the error says so.
        std::function<void(const QString& label, const QString& error)> handleError;

        // The account: see bindAuthService.
        std::function<QCoro::Task<void>()> initializeAuth = {};
        std::function<void()> scheduleTunnelSessionMonitoring = {};
        // Session data exists and is valid for operations.
        std::function<QCoro::Task<bool>()> hasUsableTunnelSession = {};
        std::function<QCoro::Task<bool>()> canFetchServerConfig = {};

        // The catalog side; the process's warm-up, stores and services when unset.
        std::function<void()> applyCachedServerList = {};
        std::function<QCoro::Task<void>()> restoreSelectedServerFromPrefs = {};
        std::function<bool()> hasAnySelection = {};
        std::function<VpnConnectionState()> vpnConnectionState = {};
        std::function<void()> requestLaunchLocationRefresh = {};
        std::function<QCoro::Task<std::optional<ActionIntent>>()> peekIntent = {};
        std::function<QCoro::Task<std::optional<ActionIntent>>()> takeIntent = {};
        std::function<std::shared_ptr<PreferencesStore>()> preferences = {};
        std::function<QCoro::Task<void>(QList<VpnServer>)> preloadConfigs = {};
        std::function<QCoro::Task<QStringList>()> favoriteServerIds = {};
        // Takes the countries chosen during onboarding into the server selection.
        std::function<QCoro::Task<void>(QStringList countryCodes)>
            applyOnboardingFavoriteLocations = {};
        // Warms the flag images: favourites, the location's flag, the selection, the fleet.
        std::function<QCoro::Task<void>(QStringList favoriteIds, QString locationFlagUrl,
                                        std::optional<VpnServer> selected, QList<VpnServer> fleet)>
            precachePriorityFlags = {};
    };

    static constexpr int kFallbackPreloadCount = 5;

    explicit MainScreenInitializer(Dependencies deps);
    ~MainScreenInitializer();
    MainScreenInitializer(const MainScreenInitializer&) = delete;
    MainScreenInitializer& operator=(const MainScreenInitializer&) = delete;

    static void bindAuthService(Dependencies& deps, AuthService& auth);

    // Never throws: a failure outside the tolerated steps goes to handleError.
    QCoro::Task<void> performInitialSetup();
    QCoro::Task<void> resumePendingIntentIfAny();
    QCoro::Task<void> loadServerList();
    void triggerBackgroundPreloading(const QList<VpnServer>& fleet);
    QCoro::Task<void> performBackgroundPreloading(QList<VpnServer> fleet);
    void waitForVpnInitializationAndRefreshLocation();

private:
    QCoro::Task<void> setupSteps();
    QCoro::Task<void> precachePriorityFlags();
    QCoro::Task<void> applyOnboardingCountryCodes();
    bool mounted() const;
    void openPicker() const;

    Dependencies m_deps;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Reaches the initializer from collaborators built before it.
class MainScreenInitializerHolder {
public:
    void set(MainScreenInitializer* initializer) { m_initializer = initializer; }
    // Throws StateError while no initializer is set.
    MainScreenInitializer& get() const;

    QCoro::Task<void> loadServerList();
    void triggerBackgroundPreloading(const QList<VpnServer>& fleet);

private:
    MainScreenInitializer* m_initializer = nullptr;
};

} // namespace velmo
