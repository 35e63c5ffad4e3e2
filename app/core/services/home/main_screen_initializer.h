#pragma once

#include "core/models/vpn_connection_state.h"
#include "core/models/vpn_server.h"
#include "core/services/home/home_setup_ports.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace velmo {

class MainScreenServerCoordinator;
class MainScreenStateProvider;

// The home screen's one-time setup after its first frame: the cached fleet and selection,
// tunnel-session monitoring, the TAP check, the launch location lookup, the fleet load,
// profile preloading and resuming a connect that waited for a sign-in.
class MainScreenInitializer {
public:
    struct Dependencies {
        MainScreenServerCoordinator& serverCoordinator;
        MainScreenStateProvider& stateProvider;
        std::shared_ptr<HomeSetupScreen> screen;
        std::shared_ptr<HomeSetupAccount> account;
        std::shared_ptr<HomeLaunchServices> launch;
    };

    static constexpr int kFallbackPreloadCount = 5;

    explicit MainScreenInitializer(Dependencies deps);
    ~MainScreenInitializer();
    MainScreenInitializer(const MainScreenInitializer&) = delete;
    MainScreenInitializer& operator=(const MainScreenInitializer&) = delete;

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
    MainScreenServerCoordinator& m_servers;
    MainScreenStateProvider& m_state;
    HomeSetupScreen& m_screen;
    HomeSetupAccount& m_account;
    HomeLaunchServices& m_launch;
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
