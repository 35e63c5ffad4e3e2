#pragma once

#include "core/models/server.h"
#include "core/models/vpn_connection_state.h"
#include "core/models/vpn_server.h"
#include "core/services/home/main_screen_bootstrap.h"
#include "core/services/home/main_screen_connect_service.h"
#include "core/services/home/main_screen_event_coordinator.h"
#include "core/services/home/main_screen_initializer.h"
#include "core/services/home/main_screen_state_provider.h"
#include "core/state/change_notifier.h"
#include "ui/home/desktop_server_panel.h"
#include "ui/home/main_screen_ui_builder.h"
#include "ui/home/server_selection_presenter.h"
#include "ui/home/server_picker_sources.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace velmo {

class AnimationManager;
class AppLifecycle;
class AuthService;
class LoadingStateManager;
class LocalizationHost;
class MainScreenLifecycleBinding;
class MainScreenTapDialogs;
class OverlayHost;
class UnifiedLockService;
class UnifiedVpnService;

// What the home screen is made with. A null pointer or an unset function is the live root's
// (or the process's) own; the adjusters let a test replace collaborators before they are made.
struct MainScreenDependencies {
    LocalizationHost* localization = nullptr;
    AuthService* auth = nullptr;
    UnifiedLockService* locks = nullptr;
    LoadingStateManager* loading = nullptr;
    UnifiedVpnService* vpn = nullptr;
    MainScreenStateProvider* stateProvider = nullptr;
    AppEventBus* bus = nullptr;
    AppLifecycle* lifecycle = nullptr;
    ServerSwitchStateStore* switchStore = nullptr;
    ServerListStore* serverList = nullptr;
    FrameScheduler* frames = nullptr;
    VpnConnectionStateStore* vpnStateStore = nullptr;
    ChangeNotifier* authState = nullptr;
    OverlayHost* overlays = nullptr;

    // An account token or a valid owner session.
    std::function<bool()> hasAccountBearer;
    // Re-establishes the owner's tunnel session; its outcome does not matter here.
    std::function<QCoro::Task<void>()> ensureOwnerTunnel;
    // Replaces the whole page stack with the sign-in screen.
    std::function<void()> replaceWithSignIn;
    // The navigator the event coordinator opens pages on.
    std::shared_ptr<HomeNavigatorPort> navigator;

    std::function<void(MainScreenBootstrapInput&)> adjustBootstrap;
    std::function<void(MainScreenConnectService::Dependencies&)> adjustConnect;
    std::function<void(MainScreenInitializer::Dependencies&)> adjustInitializer;
    std::function<void(MainScreenEventCoordinator::Dependencies&)> adjustEvents;
    std::function<void(MainScreenUiSources&)> adjustUi;
    std::function<void(ServerPickerSources&)> adjustPicker;
    // How the picker sheet is made; the bottom sheet's own factory when unset.
    std::function<ServerPickerSheetFactory(ServerPickerSources)> sheetFactory;
    DesktopServerPanelTimings panelTimings = {};
};

// The home screen: owns the home components, wires them to each other and to the layout, and
// redraws only the parts whose key changed on every notification of the home state.
class MainScreen : public QWidget {
public:
    static inline const QColor pageColour{0xFF122848u};

    explicit MainScreen(MainScreenDependencies dependencies = {}, QWidget* parent = nullptr);
    ~MainScreen() override;

    bool mounted() const { return *m_alive; }

    // The operations the home components call.
    QCoro::Task<void> connectClick();
    QCoro::Task<void> cancelConnection();
    QCoro::Task<void> handleServerSelection(VpnServer server);
    // The side panel's pick: nothing under the picker lock; failures are swallowed.
    void selectFromSidePanel(const VpnServer& server);
    void showServerSelectionBottomSheet(bool focusSearch = false, bool openFavorites = false);
    void setLoadingServers(bool loading);
    QString vpnState() const;
    static bool isConnectedOrPausedState(const QString& stage);
    static bool isConnectedState(const QString& stage);
    bool isConnectingState() const;
    std::optional<Server> getDisplayServer() const;
    bool serverListDisabled() const;
    void showErrorDialog(const QString& message);
    void handleError(const QString& message, const QString& error,
                     bool shouldNavigateToLogin = false);
    QCoro::Task<void> navigateToLogin();
    QCoro::Task<void> checkTapAdapterOnResume();

    MainScreenUIBuilder* uiBuilder() const { return m_builder; }
    DesktopServerPanel* serverPanel() const { return m_panel; }
    MainScreenStateProvider& stateProvider() const { return m_provider; }
    LocalizationHost& localization() const { return m_localization; }
    // How often each keyed part was brought up to date.
    int homeBuilds() const { return m_homeBuilds; }
    int panelBuilds() const { return m_panelBuilds; }

    // The error dialog's title and message for a connect error.
    struct ErrorDialogText {
        QString title;
        QString message;
    };
    static ErrorDialogText errorDialogText(const QString& message, const AppLocalizations& l10n);

private:
    void wire();
    MainScreenUiSources uiSources();
    DesktopServerPanel::Inputs panelInputs();
    ServerPickerSources pickerSources();
    void onProviderChanged();
    void redraw();
    void applyPanel();
    void applyHome();
    std::optional<VpnServer> selectedServer() const;
    std::optional<VpnServer> coordinatorSelection() const;
    QCoro::Task<void> initialSetup();
    // Needs no screen: a switch may call it after the screen is gone.
    static QCoro::Task<void> saveSelectedServer(VpnServer server);
    const AppLocalizations& l10n() const;
    void showSnack(const QString& text, bool error);

    MainScreenDependencies m_deps;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    LocalizationHost& m_localization;
    AuthService& m_auth;
    UnifiedLockService& m_locks;
    LoadingStateManager& m_loading;
    UnifiedVpnService& m_vpn;
    std::shared_ptr<MainScreenStateProvider> m_ownProvider;
    MainScreenStateProvider& m_provider;
    AppEventBus& m_bus;
    ServerSwitchStateStore& m_switchStore;
    ServerListStore& m_serverList;
    std::unique_ptr<MainScreenLifecycleBinding> m_lifecycle;
    std::unique_ptr<MainScreenTapDialogs> m_tapDialogs;
    // An adapter check runs; resumes meanwhile are answered by it.
    bool m_tapCheckRunning = false;
    std::shared_ptr<PickerFavorites> m_favorites;
    // The picker sheet this screen opened: it goes with the screen.
    QPointer<QWidget> m_picker;
    MainScreenInitializerHolder m_holder;
    MainScreenComponents m_components;
    AnimationManager* m_animationManager = nullptr;
    std::shared_ptr<MainScreenConnectService> m_connectService;
    std::unique_ptr<MainScreenInitializer> m_initializer;
    std::unique_ptr<MainScreenEventCoordinator> m_events;
    ChangeNotifier::Id m_providerListener = 0;
    ChangeNotifier::Id m_viewModelListener = 0;
    std::optional<MainScreenHomeUiKey> m_homeKey;
    std::optional<MainScreenPanelUiKey> m_panelKey;
    int m_homeBuilds = 0;
    int m_panelBuilds = 0;
    QPointer<MainScreenUIBuilder> m_builder;
    DesktopServerPanel* m_panel = nullptr;
};

} // namespace velmo
