#pragma once

#include "core/models/vpn_server.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace velmo {

class LoadingStateManager;
class MainScreenServerCoordinator;
class MainScreenStateProvider;
class OverlayHost;
class SwitchVpnPort;
class UnifiedLockService;

// What the picker sheet is made with.
struct ServerPickerSheetArgs {
    QList<VpnServer> servers;
    std::optional<VpnServer> selectedServer;
    bool isLoading = false;
    QString vpnState;
    UnifiedLockService* lockService = nullptr;
    MainScreenStateProvider* stateProvider = nullptr;
    bool focusSearch = false;
    bool openFavorites = false;
    std::function<void(const VpnServer&)> onServerSelected;
    // Reloads the fleet, handing the new list to the setter; fails with the load's failure.
    std::function<QCoro::Task<void>(std::function<void(QList<VpnServer>)> setServers,
                                    std::function<void(bool)> setLoading)>
        onRefresh;
    std::function<void()> onDisconnect;
};

using ServerPickerSheetFactory = std::function<QWidget*(ServerPickerSheetArgs)>;

// Opens the server picker on the overlay host and wires its callbacks to the home screen.
// Made anew for every opening; holds nothing between them.
class ServerSelectionPresenter {
public:
    static constexpr auto route = "server_picker";
    static constexpr double heightFactor = 0.88;

    struct Dependencies {
        OverlayHost& overlayHost;
        MainScreenServerCoordinator& coordinator;
        LoadingStateManager& loading;
        UnifiedLockService& locks;
        SwitchVpnPort& vpn;
        std::function<MainScreenStateProvider&()> stateProvider;
        std::function<void(bool)> setLoadingServers;
        std::function<void(const VpnServer&)> selectServer;
        ServerPickerSheetFactory makeSheet;
        // What the references above point into when the screen owns it: a fleet load or a
        // disconnect from the sheet may run on after the screen.
        std::shared_ptr<void> keepAlive = {};
    };

    explicit ServerSelectionPresenter(Dependencies deps);

    // Nothing under the picker lock or while a picker is already open. Completes when the
    // sheet closes.
    QCoro::Task<void> show(bool focusSearch = false, bool openFavorites = false);

private:
    void startFleetLoadWhenEmpty();
    void disconnectFromPicker();

    Dependencies m_deps;
};

} // namespace velmo
