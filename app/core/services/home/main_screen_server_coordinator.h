#pragma once

#include "core/models/vpn_server.h"
#include "core/services/vpn/switching/switch_home_screen.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmo {

class ServerListStore;
class ServerManager;

// What the home screen uses of the catalog's server manager.
class HomeServerCatalog {
public:
    virtual ~HomeServerCatalog() = default;

    // Selection, fleet and load errors each call `changed`.
    virtual void initialize(std::function<void()> changed) = 0;
    virtual std::optional<VpnServer> currentServer() const = 0;
    // Refuses a server demoted for this run.
    virtual QCoro::Task<void> selectServer(VpnServer server) = 0;
    virtual QCoro::Task<bool> guardSelectedServerForConnect() = 0;
    virtual QCoro::Task<void> loadServerList() = 0;
    virtual QCoro::Task<void> refreshIfStale(QString reason) = 0;
    virtual QCoro::Task<void> startIntelligentPreloading() = 0;
    virtual QCoro::Task<void> ensureInitialSelection() = 0;
    virtual void notifyAppResumed() = 0;
    virtual void notifyAppPaused() = 0;
};

// The catalog over the process's server manager.
std::unique_ptr<HomeServerCatalog> makeServerManagerCatalog(ServerManager& manager);

struct MainScreenServerCoordinatorTimings {
    // Between two attempts of a failing fleet load.
    std::chrono::milliseconds retryDelay = std::chrono::seconds(2);
    int maxRetries = 3;
};

// The home screen's view of the server catalog: the selection, applying one, the server to
// connect to (never one demoted for this run), and loading the fleet with retries.
class MainScreenServerCoordinator final : public MainScreenServerPort {
public:
    struct Callbacks {
        std::function<void()> onSelectionChanged;
        std::function<void()> onNotAuthenticated;
        std::function<void(const QList<VpnServer>&)> preloadConfigs;
    };

    // The process's server manager and list store when left out.
    MainScreenServerCoordinator(Callbacks callbacks,
                                std::unique_ptr<HomeServerCatalog> catalog = nullptr,
                                ServerListStore* store = nullptr,
                                MainScreenServerCoordinatorTimings timings = {});

    std::optional<VpnServer> selectedServer() const override;
    QList<VpnServer> serverList() const;

    QCoro::Task<void> switchToServer(VpnServer server) override;
    QCoro::Task<std::optional<VpnServer>>
    ensureSelectedForConnect(std::optional<VpnServer> preferred = std::nullopt);
    QCoro::Task<bool> ensureSelectionValidForConnect();
    // Four attempts at most, retryDelay apart; "Not authenticated" fails at once.
    QCoro::Task<void> loadServerList(bool force, int retryCount = 0);
    QCoro::Task<void> refreshIfStale(QString reason);
    QCoro::Task<void> startIntelligentPreloading();
    QCoro::Task<void> ensureInitialSelection();
    void notifyAppResumed();
    void notifyAppPaused();

private:
    void selectionChanged() const;
    bool isDemoted(const std::optional<VpnServer>& server) const;
    QString idOf(const std::optional<VpnServer>& server) const;
    QCoro::Task<std::optional<VpnServer>> guardedSelection();

    Callbacks m_callbacks;
    std::unique_ptr<HomeServerCatalog> m_catalog;
    ServerListStore& m_store;
    MainScreenServerCoordinatorTimings m_timings;
};

} // namespace velmo
