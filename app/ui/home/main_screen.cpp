/*
 * The home screen resolves each collaborator from its injected dependencies, else the current
 * AppContext, else a process-wide instance. It then wires the bootstrap's components into a
 * connect service, an initializer and an event coordinator, and lays out the desktop server panel.
 * A shared alive flag, cleared first in the destructor, is what every coroutine, listener and
 * adapter surface that can outlive the screen checks before touching it. Provider changes are
 * filtered through panel and home UI keys, so only the part whose key changed is rebuilt. The
 * constructor must run wire() before the event coordinator's setup, and initial setup is deferred
 * until after the first frame.
 */
#include "ui/home/main_screen.h"

#include "ui/home/animation_manager.h"
#include "ui/home/connect_surfaces.h"
#include "ui/home/main_screen_tap_dialogs.h"
#include "ui/home/root_home_navigator.h"
#include "ui/home/server_selection_bottom_sheet.h"
#include "ui/home/server_selection_presenter.h"
#include "ui/home/vpn_status_overlay.h"
#include "ui/navigation/named_page_route.h"
#include "ui/navigation/overlay_host.h"
#include "ui/navigation/root_navigator.h"
#include "ui/navigation/snack_host.h"
#include "ui/root/app_context.h"
#include "ui/root/repaint_frames.h"
#include "ui/screens/auth/unified_login_screen.h"
#include "ui/screens/support/billing_contact_support.h"
#include "ui/screens/support/support_ticket_detail_screen.h"

#include "core/error_handling/error_catalog.h"
#include "core/events/app_event_bus.h"
#include "core/managers/unified_lock_service.h"
#include "core/models/vpn_platform_stage.h"
#include "core/models/vpn_server_mapper.h"
#include "core/services/account/account_auth_service.h"
#include "core/services/auth/auth_service.h"
#include "core/services/auth/auth_state_store.h"
#include "core/services/auth/desktop_owner_tunnel_bootstrap.h"
#include "core/services/cache/app_cache_service.h"
#include "core/services/catalog/flag_image_cache.h"
#include "core/services/catalog/server_list_store.h"
#include "core/services/catalog/standardized_server_list_cache_service.h"
#include "core/services/home/home_screen_warmup.h"
#include "core/services/home/main_screen_lifecycle.h"
#include "core/services/home/velmo_joke_catalog.h"
#include "core/services/promos/in_app_promo_ui_binder.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "core/services/vpn/vpn_auth_failure_handler.h"
#include "core/state/loading_state_manager.h"
#include "core/state/server_switch_state_store.h"
#include "core/utils/async_utils.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"
#include "l10n/app_localizations.h"
#include "platform/app_lifecycle.h"
#include "platform/preferences_store.h"

#include <QVBoxLayout>
#include <QVariantAnimation>

#include <tuple>

namespace velmo {

namespace {

// Preferences key under which saveSelectedServer stores the picked server's id.
const QString kLastSelectedServerKey = QStringLiteral("last_selected_server_id");

// Resolves a service in three steps: the injected pointer, else the given member function of the
// current AppContext, else the process-wide accessor. For example, with m_deps.auth null and a
// context present, the AuthService comes from context->authService().
template <class T>
T& orContext(T* given, T& (AppContext::*fromContext)(), T& (*processWide)())
{
    if (given)
        return *given;
    if (AppContext* context = AppContext::current())
        return (context->*fromContext)();
    return processWide();
}

// Same order as orContext, but the last resort is a function-local static host for "en", built on
// first use and shared by every screen that reaches it.
LocalizationHost& rootLocalization(LocalizationHost* given)
{
    if (given)
        return *given;
    if (AppContext* context = AppContext::current())
        return context->localization();
    static LocalizationHost fallback(QStringLiteral("en"));
    return fallback;
}

// A context whose state object is not a MainScreenStateProvider yields null from the dynamic_cast,
// just as a missing context does; the constructor then builds its own provider.
MainScreenStateProvider* contextProvider(MainScreenStateProvider* given)
{
    if (given)
        return given;
    if (AppContext* context = AppContext::current())
        return dynamic_cast<MainScreenStateProvider*>(context->mainScreenState());
    return nullptr;
}

// Default for hasAccountBearer: a non-empty account token or a valid owner session. It decides
// whether navigateToLogin ensures the owner tunnel or replaces the home with sign-in.
bool processHasAccountBearer()
{
    const AccountAuthService& account = AccountAuthService::instance();
    const auto token = account.accountToken();
    return (token && !token->isEmpty()) || account.hasValidOwnerSession();
}

// The readiness result is dropped; the caller only needs the attempt to finish.
QCoro::Task<void> ensureOwnerTunnelFor(AuthService& auth)
{
    const bool ready = co_await DesktopOwnerTunnelBootstrap::instance().ensureForConnect(auth);
    Q_UNUSED(ready);
}

// Adapts nextFrame's bool result to the void task that endOfFrame returns.
QCoro::Task<void> afterNextFrame(QObject* guard)
{
    const bool shown = co_await nextFrame(guard);
    Q_UNUSED(shown);
}

// The presenter lives until its sheet closes.
QCoro::Task<void> showPicker(std::shared_ptr<ServerSelectionPresenter> presenter, bool focusSearch,
                             bool openFavorites)
{
    // The shared_ptr parameter is copied into the coroutine frame, which is what holds the
    // presenter while show is awaited.
    co_await presenter->show(focusSearch, openFavorites);
}

// The home screen's surfaces for its connect, reached only while the screen is shown: a
// connect runs on after its screen is gone.
class MainScreenConnectSurfaces final : public HomeConnectSurfaces {
public:
    // The screen is held through a QPointer, so it reads as null once the widget is destroyed; the
    // alive flag is the same object the screen clears in its destructor.
    MainScreenConnectSurfaces(MainScreen& screen, std::shared_ptr<bool> alive,
                              LocalizationHost& localization)
        : m_screen(&screen), m_alive(std::move(alive)), m_localization(localization)
    {
    }

    bool isMounted() const override { return *m_alive; }
    const AppLocalizations& l10n() const override { return m_localization.l10n(); }
    QCoro::Task<void> endOfFrame() override { return afterNextFrame(m_screen.data()); }

    // Each surface that reaches the screen checks the alive flag first and does nothing once it is
    // false.
    void showErrorDialog(const QString& message) override
    {
        if (*m_alive)
            m_screen->showErrorDialog(message);
    }

    void openServerPicker() override
    {
        if (*m_alive)
            m_screen->showServerSelectionBottomSheet(false, false);
    }

    // Uses a root presenter rather than the screen, so this path needs no alive check and still
    // works after the screen is gone.
    QCoro::Task<void> showAuthFailure(VpnAuthFailure failure, Reconnect reconnect) override
    {
        RootVpnAuthFailurePresenter presenter;
        co_await VpnAuthFailureHandler::showConnectFailure(presenter, std::move(failure),
                                                           std::move(reconnect));
    }

    // The sheet goes to the root surface host and runs detached; the screen is not involved.
    void showSessionLimitReached(VelmoSessionActionResult result) override
    {
        startDetached(showSessionLimitReachedSheet(ConnectSurfaceHost::root(), std::move(result)),
                      QStringLiteral("session limit sheet"));
    }

    // Clears any snacks first so this one replaces them; with no current snack host nothing is
    // shown.
    void showFloatingSnack(const QString& text, std::chrono::milliseconds duration) override
    {
        SnackHost* snacks = SnackHost::current();
        if (!snacks)
            return;
        snacks->clearSnackBars();
        snacks->showText(text, duration);
    }

private:
    QPointer<MainScreen> m_screen;
    std::shared_ptr<bool> m_alive;
    LocalizationHost& m_localization;
};

// The home screen for its one-time setup, which the screen owns.
class MainScreenSetupScreen final : public HomeSetupScreen {
public:
    // Unlike the connect surfaces this holds the screen by plain reference; it shares the connect
    // service, so connectToVpn reaches the same service as the screen's connect click.
    MainScreenSetupScreen(MainScreen& screen, std::shared_ptr<bool> alive,
                          std::shared_ptr<MainScreenConnectService> connect)
        : m_screen(screen), m_alive(std::move(alive)), m_connect(std::move(connect))
    {
    }

    bool isMounted() const override { return *m_alive; }
    void setLoadingServers(bool loading) override { m_screen.setLoadingServers(loading); }
    QCoro::Task<void> checkTapAdapterOnResume() override
    {
        return m_screen.checkTapAdapterOnResume();
    }
    QCoro::Task<void> connectToVpn(std::optional<VpnServer> preferredServer) override
    {
        return m_connect->connectToVpn(std::move(preferredServer));
    }
    void openServerPicker(bool focusSearch, bool openFavorites) override
    {
        m_screen.showServerSelectionBottomSheet(focusSearch, openFavorites);
    }
    void handleError(const QString& label, const QString& error) override
    {
        m_screen.handleError(label, error);
    }
    // The mounted check is a lambda over a copy of the alive flag, so the warmup can stop once the
    // screen is gone; the screen's device pixel ratio is passed along with the favourites and
    // fleet.
    QCoro::Task<void> precachePriorityFlags(QStringList favoriteIds, QString locationFlagUrl,
                                            std::optional<VpnServer> selected,
                                            QList<VpnServer> fleet) override
    {
        return HomeScreenWarmup::precachePriorityFlags(
            FlagImageCache::shared().loader(), [alive = m_alive] { return *alive; },
            m_screen.devicePixelRatioF(), std::move(favoriteIds), std::move(locationFlagUrl),
            std::move(selected), std::move(fleet));
    }

private:
    MainScreen& m_screen;
    std::shared_ptr<bool> m_alive;
    std::shared_ptr<MainScreenConnectService> m_connect;
};

// The home screen as the application's events drive it; the screen owns the coordinator.
class MainScreenEventScreen final : public HomeEventScreen {
public:
    // The animation handler is copied out of the visuals at construction, so later changes to the
    // visuals do not reach it.
    MainScreenEventScreen(MainScreen& screen, std::shared_ptr<bool> alive,
                          MainScreenInitializerHolder& initializer,
                          const MainScreenVisuals& visuals)
        : m_screen(screen), m_alive(std::move(alive)), m_initializer(initializer),
          m_animationStateChange(visuals.handleAnimationStateChange)
    {
    }

    bool isMounted() const override { return *m_alive; }
    MainScreenStateProvider& stateProvider() override { return m_screen.stateProvider(); }
    // Does nothing when the visuals carry no handler.
    void handleAnimationStateChange(const QString& stage) override
    {
        if (m_animationStateChange)
            m_animationStateChange(stage);
    }
    void openServerPicker(bool focusSearch, bool openFavorites) override
    {
        m_screen.showServerSelectionBottomSheet(focusSearch, openFavorites);
    }
    // Runs the same path as a picker selection, detached, so the event source does not wait for
    // the switch or connect.
    void selectServer(const VpnServer& server) override
    {
        startDetached(m_screen.handleServerSelection(server), QStringLiteral("home selection"));
    }
    // Goes through the holder, which points at the initializer from wire() until the destructor
    // clears it.
    QCoro::Task<void> loadServerList() override { return m_initializer.loadServerList(); }
    void clearSnackBars() override
    {
        if (SnackHost* snacks = SnackHost::current())
            snacks->clearSnackBars();
    }
    // The desktop home shows no banner.
    void removeCurrentBanner() override {}
    // Shows the billing contact dialog detached, in the screen's localization.
    void showContactSupport(const QString& message) override
    {
        startDetached(BillingContactSupport::show(m_screen.localization(), message),
                      QStringLiteral("contact support dialog"));
    }
    void scheduleAfterVpnConnectPromo() override { InAppPromoUiBinder::scheduleAfterVpnConnect(); }

private:
    MainScreen& m_screen;
    std::shared_ptr<bool> m_alive;
    MainScreenInitializerHolder& m_initializer;
    std::function<void(const QString&)> m_animationStateChange;
};

} // namespace

// m_ownProvider is created only when neither an injected nor a context provider exists, and
// m_provider then binds to it. For example, with no stateProvider in the dependencies and no
// AppContext, contextProvider returns null, a provider is built on m_loading, and m_provider
// refers to that one. The VPN facade follows the same order, ending at
// UnifiedVpnService::bootstrap().
MainScreen::MainScreen(MainScreenDependencies dependencies, QWidget* parent)
    : QWidget(parent), m_deps(std::move(dependencies)),
      m_localization(rootLocalization(m_deps.localization)),
      m_auth(orContext<AuthService>(m_deps.auth, &AppContext::authService, &AuthService::instance)),
      m_locks(orContext<UnifiedLockService>(m_deps.locks, &AppContext::lockService,
                                            &UnifiedLockService::instance)),
      m_loading(orContext<LoadingStateManager>(m_deps.loading, &AppContext::loadingState,
                                               &LoadingStateManager::instance)),
      m_vpn(m_deps.vpn ? *m_deps.vpn
                       : (AppContext::current() ? AppContext::current()->vpnService()
                                                : UnifiedVpnService::bootstrap())),
      m_ownProvider(contextProvider(m_deps.stateProvider)
                        ? nullptr
                        : std::make_shared<MainScreenStateProvider>(m_loading)),
      m_provider(m_ownProvider ? *m_ownProvider : *contextProvider(m_deps.stateProvider)),
      m_bus(m_deps.bus ? *m_deps.bus : AppEventBus::instance()),
      m_switchStore(m_deps.switchStore ? *m_deps.switchStore : ServerSwitchStateStore::instance()),
      m_serverList(m_deps.serverList ? *m_deps.serverList : ServerListStore::instance())
{
    // The page colour is applied through the palette's Window role, with auto-fill on so the
    // background is painted.
    setObjectName(QStringLiteral("mainScreen"));
    setAutoFillBackground(true);
    QPalette page = palette();
    page.setColor(QPalette::Window, pageColour);
    setPalette(page);

    AppLifecycle& lifecycle = m_deps.lifecycle ? *m_deps.lifecycle : AppLifecycle::instance();
    // Resume notifies the server coordinator and starts a TAP check; pause only notifies. Both
    // callbacks check the alive flag, which the destructor clears before it resets this binding.
    m_lifecycle = std::make_unique<MainScreenLifecycleBinding>(
        lifecycle,
        [this, alive = m_alive] {
            if (!*alive)
                return;
            m_components.serverCoordinator->notifyAppResumed();
            startDetached(checkTapAdapterOnResume(), QStringLiteral("TAP check on resume"));
        },
        [this, alive = m_alive] {
            if (*alive)
                m_components.serverCoordinator->notifyAppPaused();
        });
    // A new joke is picked each time a home screen is built.
    VelmoJokeCatalog::pickNew();

    // The tap dialog host is set only when overlays were injected; otherwise it stays empty for
    // MainScreenTapDialogs to handle.
    const std::function<bool()> isMounted = [alive = m_alive] { return *alive; };
    std::function<ConnectSurfaceHost()> tapDialogHost;
    if (m_deps.overlays)
        tapDialogHost = [overlays = QPointer<OverlayHost>(m_deps.overlays),
                         localization = &m_localization] {
            return ConnectSurfaceHost{overlays, SnackHost::current(), localization};
        };
    m_tapDialogs = std::make_unique<MainScreenTapDialogs>(MainScreenTapDialogs::Parts{
        .mounted = isMounted,
        .host = std::move(tapDialogHost),
        .ensure = {},
    });
    // Default hooks are filled in only where the dependencies left them empty, so injected hooks
    // take precedence.
    if (!m_deps.hasAccountBearer)
        m_deps.hasAccountBearer = processHasAccountBearer;
    if (!m_deps.ensureOwnerTunnel)
        m_deps.ensureOwnerTunnel = [&auth = m_auth] { return ensureOwnerTunnelFor(auth); };
    // Replaces the root navigator's home with the login route; without a current navigator nothing
    // happens.
    if (!m_deps.replaceWithSignIn)
        m_deps.replaceWithSignIn = [&localization = m_localization] {
            if (RootNavigator* navigator = RootNavigator::current())
                navigator->setHome(namedPageRoute(QStringLiteral("auth_login"), [&localization] {
                    return new UnifiedLoginScreen(localization);
                }));
        };
    // The default navigator opens support ticket detail screens that load the account's tickets.
    if (!m_deps.navigator)
        m_deps.navigator =
            std::make_shared<RootHomeNavigator>([&localization = m_localization](QString ticket) {
                return new SupportTicketDetailScreen(std::move(ticket), localization,
                                                     SupportTicketRequests::ofAccount());
            });

    // wire() creates m_events, so it has to run before setup is called on it.
    wire();
    m_events->setup();

    // Initial setup waits until the screen has drawn its first frame, then runs detached.
    afterFrame(this,
               [this] { startDetached(initialSetup(), QStringLiteral("home initial setup")); });
}

MainScreen::~MainScreen()
{
    *m_alive = false;
    // A picker over a screen that is gone would pick for nothing; it slides away holding what
    // it reads.
    if (m_picker)
        OverlayHost::closeHolding(m_picker);
    // Listeners are removed first so neither the provider nor the view model calls back into a
    // screen being torn down.
    m_provider.removeListener(m_providerListener);
    if (m_components.viewModel)
        m_components.viewModel->removeListener(m_viewModelListener);
    // The event coordinator, animation manager, animation controller and location services are
    // disposed while the objects they use still exist.
    m_events->dispose();
    if (m_animationManager)
        m_animationManager->dispose();
    // The cast relies on keepAlive holding the MainScreenAnimationController built in makeVisuals.
    if (m_components.visuals.keepAlive)
        static_cast<MainScreenAnimationController*>(m_components.visuals.keepAlive.get())
            ->dispose();
    if (m_components.locationServices)
        m_components.locationServices->dispose();
    // Dropping the binding stops the resume and pause callbacks for good.
    m_lifecycle.reset();
    // The layout goes before the components it reads; the pulse last.
    delete m_panel;
    m_panel = nullptr;
    // Teardown order: the events, then the initializer, then the holder's pointer to it, then the
    // connect service.
    m_events.reset();
    m_initializer.reset();
    m_holder.set(nullptr);
    m_connectService.reset();
    // Members end in reverse order: the view model first, the pulse last.
    MainScreenComponents ending = std::move(m_components);
}

void MainScreen::wire()
{
    const std::function<bool()> isMounted = [alive = m_alive] { return *alive; };

    // The bootstrap gets hooks rather than the screen itself; each hook that can fire after the
    // screen is gone checks the alive flag.
    MainScreenBootstrapInput input{
        .locks = m_locks,
        .vpn = m_vpn,
        .stateProvider = m_provider,
        .loading = m_loading,
        .l10n = [this]() -> const AppLocalizations& { return l10n(); },
        .isMounted = isMounted,
        .isConnectedState = &MainScreen::isConnectedOrPausedState,
        // The coordinator may outlive the screen inside a switch or a connect.
        .navigateToSignIn =
            [this, alive = m_alive] {
                // The sign-in fallback starts only while the screen is mounted.
                if (*alive)
                    startDetached(navigateToLogin(), QStringLiteral("sign-in fallback"));
            },
        .saveSelectedServer = &MainScreen::saveSelectedServer,
        .preloadConfigs =
            [holder = &m_holder, alive = m_alive](const QList<VpnServer>& fleet) {
                // The holder forwards to the initializer, and the alive check skips preloading
                // once the screen is gone.
                if (*alive)
                    holder->triggerBackgroundPreloading(fleet);
            },
        .makeVisuals =
            [this] {
                // The raw manager pointer is kept for uiSources' pulse and for dispose in the
                // destructor; ownership stays with the shared_ptr inside the visuals.
                auto manager = std::make_shared<AnimationManager>();
                manager->initializeAnimations();
                m_animationManager = manager.get();
                auto controller = std::make_shared<MainScreenAnimationController>();
                controller->initialize(manager.get());
                AnimationManager* raw = manager.get();
                // The handler captures the raw manager; the same visuals hold the shared_ptr that
                // keeps the manager alive.
                return MainScreenVisuals{
                    manager,
                    [raw](const QString& stage) { raw->handleAnimationStateChange(stage); },
                    controller};
            },
        .makeUiBuilder = [this](PulseAnimationPort&) -> std::shared_ptr<void> {
            // The builder is a widget Qt may already have destroyed through its parent. Deleting
            // through the QPointer then deletes null, which is a no-op, instead of a second
            // delete. m_builder records it for the panel and for rebuilds.
            auto* builder = new MainScreenUIBuilder(uiSources());
            m_builder = builder;
            return std::shared_ptr<void>(
                builder, [guard = QPointer<QWidget>(builder)](void*) { delete guard.data(); });
        },
        .bus = &m_bus,
        .frames = m_deps.frames,
        .vpnStateStore = m_deps.vpnStateStore,
        .switchStore = &m_switchStore,
        .serverListStore = &m_serverList,
        .stateProviderOwner = m_ownProvider,
    };
    // The adjust hook can change any bootstrap input before the components are made.
    if (m_deps.adjustBootstrap)
        m_deps.adjustBootstrap(input);
    m_components = MainScreenBootstrap::initialize(std::move(input));

    // Any view-model change triggers a full redraw of the panel and home, but only while the
    // screen is mounted.
    m_viewModelListener = m_components.viewModel->addListener([this] {
        if (mounted())
            redraw();
    });

    // A connect runs on after the screen: what it reads lives as long as it does, and the
    // screen's own surfaces are reached only while the screen is shown.
    MainScreenConnectService::Dependencies connecting{
        .serverCoordinator = *m_components.serverCoordinator,
        .stateProvider = m_provider,
        .vpn = std::make_shared<FacadeVpnConnectPort>(m_vpn, m_locks),
        .gate = std::make_shared<ProcessConnectGate>(this),
        .surfaces = std::make_shared<MainScreenConnectSurfaces>(*this, m_alive, m_localization),
        .catalogFeedback = std::make_shared<ProcessCatalogFailureFeedback>(),
        .locks = &m_locks,
        .collaborators = std::make_shared<
            std::tuple<std::shared_ptr<MainScreenServerCoordinator>, std::shared_ptr<void>>>(
            m_components.serverCoordinator, m_ownProvider),
    };
    // The adjust hook sees the finished dependencies and can replace any of them before the
    // service is created.
    if (m_deps.adjustConnect)
        m_deps.adjustConnect(connecting);
    // The service takes a reference to the coordinator, so it has to follow the bootstrap; the
    // setup screen below needs the service, so it also has to come first.
    m_connectService = MainScreenConnectService::create(std::move(connecting));

    MainScreenInitializer::Dependencies setup{
        .serverCoordinator = *m_components.serverCoordinator,
        .stateProvider = m_provider,
        .screen = std::make_shared<MainScreenSetupScreen>(*this, m_alive, m_connectService),
        .account = std::make_shared<AuthServiceSetupAccount>(m_auth),
        .launch = std::make_shared<ProcessHomeLaunchServices>(),
    };
    if (m_deps.adjustInitializer)
        m_deps.adjustInitializer(setup);
    m_initializer = std::make_unique<MainScreenInitializer>(std::move(setup));
    // The holder lets the event screen and preloadConfigs reach the initializer without owning it.
    m_holder.set(m_initializer.get());

    MainScreenEventCoordinator::Dependencies events{
        .eventBus = m_bus,
        .lockService = m_locks,
        .navigator = *m_deps.navigator,
        .locationServices = m_components.locationServices.get(),
        .serverCoordinator = *m_components.serverCoordinator,
        .screen =
            std::make_shared<MainScreenEventScreen>(*this, m_alive, m_holder, m_components.visuals),
        .switchTracking =
            std::make_shared<ServiceSwitchTracking>(m_vpn, m_switchStore, m_locks, m_provider),
    };
    if (m_deps.adjustEvents)
        m_deps.adjustEvents(events);
    // Built last, because it reads the coordinator, the location services and the holder that are
    // set up above.
    m_events = std::make_unique<MainScreenEventCoordinator>(std::move(events));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The panel exists only when the bootstrap called makeUiBuilder. Both keys are captured before
    // the first rebuild, so the next provider change is compared against the state now shown.
    if (m_builder) {
        m_panel =
            new DesktopServerPanel(m_builder, panelInputs(), pickerSources(), m_deps.panelTimings);
        layout->addWidget(m_panel);
        m_panelKey = m_provider.panelUiKey();
        m_homeKey = m_provider.homeUiKey();
        m_builder->rebuild();
    }
    // The provider listener is added after the keys are set, so its first call compares against
    // real values.
    m_providerListener = m_provider.addListener([this] { onProviderChanged(); });
}

// Every lambda here captures the screen, so these sources are valid only while it lives.
MainScreenUiSources MainScreen::uiSources()
{
    MainScreenUiSources s;
    s.localization = &m_localization;
    s.status = [this] {
        return HomeStatusSources::read(m_provider, m_locks, m_vpn, m_switchStore, l10n());
    };
    s.displayServer = [this] { return getDisplayServer(); };
    s.selectedServer = [this] { return selectedServer(); };
    s.countryCode = [this] { return m_provider.countryCode(); };
    s.openPicker = [this] { showServerSelectionBottomSheet(false, false); };
    s.connect = [this] { startDetached(connectClick(), QStringLiteral("connect click")); };
    s.cancel = [this] { startDetached(cancelConnection(), QStringLiteral("connect cancel")); };
    s.duration = ConnectionDurationSource::of(m_vpn);
    s.pulse = m_animationManager;
    s.header.bus = &m_bus;
    // The auth state follows the same order as the services: injected, else the context's store,
    // else the process store.
    s.header.authState = m_deps.authState ? m_deps.authState
                         : AppContext::current()
                             ? static_cast<ChangeNotifier*>(&AppContext::current()->authState())
                             : &AuthStateStore::instance();
    s.bottom.provider = &m_provider;
    s.bottom.servers = &m_serverList;
    s.bottom.bus = &m_bus;
    // The adjust hook can replace any source before the builder receives them.
    if (m_deps.adjustUi)
        m_deps.adjustUi(s);
    return s;
}

DesktopServerPanel::Inputs MainScreen::panelInputs()
{
    // Paused counts as connected for the panel, and connecting is true while either the facade is
    // connecting or the provider holds a connect intent.
    const VpnConnectionState state = m_vpn.connectionState();
    return DesktopServerPanel::Inputs{
        .servers = m_components.serverCoordinator->serverList(),
        .selectedServer = m_components.serverCoordinator->selectedServer(),
        .vpnState = vpnState(),
        .onServerSelected =
            [this, alive = m_alive](const VpnServer& server) {
                // Side panel picks are ignored once the screen is gone.
                if (*alive)
                    selectFromSidePanel(server);
            },
        .isConnected =
            state == VpnConnectionState::connected || state == VpnConnectionState::paused,
        .isConnecting = m_vpn.isConnecting() || m_provider.getIsConnectingIntent(),
    };
}

void MainScreen::selectFromSidePanel(const VpnServer& server)
{
    // Picks are dropped while the provider disables the server list.
    if (serverListDisabled())
        return;
    // Errors from the selection are swallowed here, so a failed side-panel pick never reaches the
    // detached runner.
    startDetached(ignoringErrors(handleServerSelection(server)),
                  QStringLiteral("side panel selection"));
}

ServerPickerSources MainScreen::pickerSources()
{
    // The favourites adapter is created once and shared by every picker this screen opens.
    if (!m_favorites)
        m_favorites = std::make_shared<AppCacheFavorites>(AppCacheService::instance());
    ServerPickerSources s;
    s.bus = &m_bus;
    s.state = &m_provider;
    s.switchStore = &m_switchStore;
    s.locks = &m_locks;
    s.vpn = m_components.switchVpn.get();
    s.vpnChanges = &m_vpn.changes();
    s.favorites = m_favorites.get();
    s.localization = &m_localization;
    s.cachedServerList = [] {
        return StandardizedServerListCacheService::instance().cachedServerList();
    };
    s.fetchServerList = [] {
        return StandardizedServerListCacheService::instance().getServerList(false);
    };
    s.serverListStream = &StandardizedServerListCacheService::instance().serverListStream();
    // The tuple keeps the switch port, the screen's own provider and the favourites alive for as
    // long as the picker holds its sources.
    s.keepAlive = std::make_shared<
        std::tuple<std::shared_ptr<UnifiedVpnSwitchPort>, std::shared_ptr<MainScreenStateProvider>,
                   std::shared_ptr<PickerFavorites>>>(m_components.switchVpn, m_ownProvider,
                                                      m_favorites);
    if (m_deps.adjustPicker)
        m_deps.adjustPicker(s);
    return s;
}

// Each key is compared separately. For example, a change that alters only the home key rebuilds
// the builder but leaves the panel's inputs untouched.
void MainScreen::onProviderChanged()
{
    if (!mounted() || !m_panel)
        return;
    const MainScreenPanelUiKey panelKey = m_provider.panelUiKey();
    if (panelKey != m_panelKey) {
        m_panelKey = panelKey;
        applyPanel();
    }
    const MainScreenHomeUiKey homeKey = m_provider.homeUiKey();
    if (homeKey != m_homeKey) {
        m_homeKey = homeKey;
        applyHome();
    }
}

// Refreshes both keys and rebuilds both parts unconditionally, so the next provider change is
// compared against what was just drawn.
void MainScreen::redraw()
{
    if (!m_panel)
        return;
    m_panelKey = m_provider.panelUiKey();
    m_homeKey = m_provider.homeUiKey();
    applyPanel();
    applyHome();
}

void MainScreen::applyPanel()
{
    // The counters count rebuilds of each part.
    ++m_panelBuilds;
    m_panel->setInputs(panelInputs());
}

void MainScreen::applyHome()
{
    ++m_homeBuilds;
    if (m_builder)
        m_builder->rebuild();
}

const AppLocalizations& MainScreen::l10n() const
{
    return m_localization.l10n();
}

QCoro::Task<void> MainScreen::initialSetup()
{
    const std::weak_ptr<bool> alive = m_alive;
    // An initialization failure is logged and not rethrown; setup still runs.
    if (!m_vpn.isInitialized()) {
        try {
            co_await m_vpn.initialize();
        } catch (...) {
            AppLogger::warning(QStringLiteral("VPN service initialization failed at home start: ") +
                                   describeException(std::current_exception()),
                               QStringLiteral("vpn"));
        }
    }
    // Copies of the alive flag can outlive the screen, so the weak pointer may still lock; the
    // flag's value must also be checked.
    const auto still = alive.lock();
    if (!still || !*still)
        co_return;
    co_await m_initializer->performInitialSetup();
}

QCoro::Task<void> MainScreen::saveSelectedServer(VpnServer server)
{
    // With no shared preferences store nothing is saved, and the task still completes.
    try {
        if (auto preferences = PreferencesStore::shared())
            preferences->setString(kLastSelectedServerKey, server.id);
    } catch (...) {
        // Remembering the choice is a convenience; the selection itself stands.
    }
    co_return;
}

QCoro::Task<void> MainScreen::connectClick()
{
    MainScreenViewModel& viewModel = *m_components.viewModel;
    // Whether the list has servers and whether one is selected are read before the await, and the
    // view model decides between connecting and opening the picker.
    const bool listNotEmpty = !m_serverList.servers().isEmpty();
    const bool hasSelection = m_components.serverCoordinator->selectedServer().has_value();
    std::shared_ptr<MainScreenConnectService> service = m_connectService;
    const std::weak_ptr<bool> alive = m_alive;
    // Named, not temporaries of the awaited call: g++ 12 destroys those too early.
    std::function<QCoro::Task<void>()> connect = [service] { return service->connectToVpn(); };
    // The picker callback opens the sheet only if the screen is still alive when the view model
    // calls it.
    std::function<void()> openPicker = [this, alive] {
        const auto still = alive.lock();
        if (still && *still)
            showServerSelectionBottomSheet(false, false);
    };
    co_await viewModel.handleConnectClick(m_provider, listNotEmpty, hasSelection,
                                          std::move(connect), std::move(openPicker));
}

QCoro::Task<void> MainScreen::cancelConnection()
{
    const std::optional<QString> origin = QStringLiteral("user_cancel");
    // A user cancel passes "user_cancel" as the disconnect's origin.
    co_await m_vpn.disconnectVpn(true, origin);
}

QCoro::Task<void> MainScreen::handleServerSelection(VpnServer server)
{
    if (serverListDisabled())
        co_return;
    const std::weak_ptr<bool> alive = m_alive;
    const auto gone = [&alive] {
        const auto still = alive.lock();
        return !still || !*still;
    };
    // Only a disconnected or errored tunnel switches and connects here; in any other state the
    // view model handles the pick.
    const VpnConnectionState state = m_vpn.currentState().state;
    if (state == VpnConnectionState::disconnected || state == VpnConnectionState::error) {
        try {
            // Connection-category locks are released before the switch.
            m_locks.releaseCategoryLocks(OperationCategory::connection);
        } catch (...) {
            // A lock that cannot be released does not stop the pick.
        }
        co_await m_components.serverCoordinator->switchToServer(server);
        // The screen is checked after every await, since the switch or preflight can outlive it.
        if (gone())
            co_return;
        AppLogger::vpn(QStringLiteral("Server picker: selection applied for ") + server.id +
                           QStringLiteral(" — running connect preflight (not switch-server "
                                          "initial-connect)"),
                       true);
        const std::shared_ptr<MainScreenConnectService> service = m_connectService;
        // The preflight has three outcomes: joining a preflight already running leaves the connect
        // to it, ready connects to the picked server, and anything else goes to failure
        // resolution.
        const ConnectPreflightResult result = co_await service->ensureReadyForConnect(true);
        if (gone())
            co_return;
        if (result.joinedInFlight) {
            AppLogger::vpn(
                QStringLiteral("Server picker: joined in-flight connect preflight — waiting"),
                true);
            co_return;
        }
        if (result.ready) {
            AppLogger::vpn(
                QStringLiteral("Server picker: preflight ready — connecting via ConnectFacade"),
                true);
            co_await service->connectToVpn(server, true);
            co_return;
        }
        AppLogger::vpn(QStringLiteral("Server picker: connect preflight not ready — aborting"),
                       true, true);
        co_await service->resolveConnectPreflightFailure(result);
        co_return;
    }
    // Both message callbacks check the alive flag; errors clear the snack queue before showing,
    // and info does not.
    MainScreenViewModel::Message info = [this, alive](const QString& text) {
        const auto still = alive.lock();
        if (still && *still)
            showSnack(text, false);
    };
    MainScreenViewModel::Message error = [this, alive](const QString& text) {
        const auto still = alive.lock();
        if (still && *still)
            showSnack(text, true);
    };
    // Localizations are read through the host at call time.
    MainScreenViewModel::Localizations texts = [&localization =
                                                    m_localization]() -> const AppLocalizations& {
        return localization.l10n();
    };
    co_await m_components.viewModel->handleServerSelection(
        std::move(server), m_provider, std::move(texts), std::move(info), std::move(error));
}

void MainScreen::showSnack(const QString& text, bool error)
{
    SnackHost* snacks = SnackHost::current();
    if (!snacks)
        return;
    // An error replaces any queued snacks, while info joins them.
    if (error)
        snacks->clearSnackBars();
    snacks->showText(text);
}

void MainScreen::showServerSelectionBottomSheet(bool focusSearch, bool openFavorites)
{
    if (!mounted())
        return;
    // Injected overlays come first, else the current host; with neither, no picker opens.
    OverlayHost* overlays = m_deps.overlays ? m_deps.overlays : OverlayHost::current();
    if (!overlays)
        return;
    // An injected factory overrides the default bottom sheet, and both receive freshly built
    // picker sources.
    ServerPickerSheetFactory make = m_deps.sheetFactory
                                        ? m_deps.sheetFactory(pickerSources())
                                        : ServerSelectionBottomSheet::factory(pickerSources());
    auto presenter =
        std::make_shared<ServerSelectionPresenter>(ServerSelectionPresenter::Dependencies{
            .overlayHost = *overlays,
            .coordinator = *m_components.serverCoordinator,
            .loading = m_loading,
            .locks = m_locks,
            .vpn = *m_components.switchVpn,
            .stateProvider = [&provider = m_provider]() -> MainScreenStateProvider& {
                return provider;
            },
            .setLoadingServers =
                [this, alive = m_alive, &loading = m_loading, &provider = m_provider](bool on) {
                    // While mounted, the screen's own setter also sets the loading message.
                    if (*alive) {
                        setLoadingServers(on);
                        return;
                    }
                    // A fleet load that ends after the screen still ends its loading state.
                    if (!on) {
                        loading.stopLoadingServers();
                        provider.updateLoadingServers(false);
                    }
                },
            .selectServer =
                [this, alive = m_alive](const VpnServer& server) {
                    if (*alive)
                        startDetached(handleServerSelection(server),
                                      QStringLiteral("picker selection"));
                },
            .makeSheet =
                [this, alive = m_alive, make = std::move(make)](ServerPickerSheetArgs args) {
                    QWidget* sheet = make(std::move(args));
                    // The sheet is recorded only while the screen lives, so the destructor can
                    // close it.
                    if (*alive)
                        m_picker = sheet;
                    return sheet;
                },
            .keepAlive = std::make_shared<std::tuple<std::shared_ptr<MainScreenServerCoordinator>,
                                                     std::shared_ptr<UnifiedVpnSwitchPort>,
                                                     std::shared_ptr<MainScreenStateProvider>>>(
                m_components.serverCoordinator, m_components.switchVpn, m_ownProvider),
        });
    startDetached(showPicker(std::move(presenter), focusSearch, openFavorites),
                  QStringLiteral("server picker"));
}

void MainScreen::setLoadingServers(bool loading)
{
    // Starting shows the localized "loading servers" text; the provider flag is updated either
    // way.
    if (loading)
        m_loading.startLoadingServers(l10n().loadingServers());
    else
        m_loading.stopLoadingServers();
    m_provider.updateLoadingServers(loading);
}

QString MainScreen::vpnState() const
{
    return m_vpn.vpnState();
}

// Paused counts as connected here, unlike isConnectedState.
bool MainScreen::isConnectedOrPausedState(const QString& stage)
{
    return stage == VpnStage::connected || stage == VpnStage::paused;
}

bool MainScreen::isConnectedState(const QString& stage)
{
    return stage == VpnStage::connected;
}

bool MainScreen::isConnectingState() const
{
    return m_vpn.isConnecting();
}

std::optional<VpnServer> MainScreen::coordinatorSelection() const
{
    // The layout is made inside the bootstrap, before the coordinator is handed over.
    if (!m_components.serverCoordinator)
        return std::nullopt;
    return m_components.serverCoordinator->selectedServer();
}

std::optional<VpnServer> MainScreen::selectedServer() const
{
    // Falls back to the fleet's first server when the coordinator has no selection, and to none
    // when the list is empty.
    if (auto selected = coordinatorSelection())
        return selected;
    const QList<VpnServer> fleet = m_serverList.servers();
    if (!fleet.isEmpty())
        return fleet.first();
    return std::nullopt;
}

std::optional<Server> MainScreen::getDisplayServer() const
{
    const std::optional<VpnServer> selection = coordinatorSelection();
    try {
        std::optional<VpnServer> inHand = selection;
        // With no selection a connected server is returned as is, without the switch-target
        // override below.
        if (!inHand) {
            if (m_vpn.connectedServer())
                return m_vpn.connectedServer();
            const QList<VpnServer> fleet = m_serverList.servers();
            if (!fleet.isEmpty())
                inHand = fleet.first();
        }
        if (!inHand)
            return std::nullopt;
        // A switch target found in the list replaces the server in hand. For example, with
        // selection A and target B present, B is shown; if B is missing from the list, A is shown.
        if (const auto& target = m_provider.switchingTargetServerId()) {
            for (const VpnServer& server : m_serverList.servers())
                if (server.id == *target) {
                    inHand = server;
                    break;
                }
        }
        return VpnServerMapper::toServer(*inHand);
    } catch (...) {
        if (selection)
            return VpnServerMapper::toServer(*selection);
        return m_vpn.connectedServer();
    }
}

bool MainScreen::serverListDisabled() const
{
    return m_provider.serverListDisabled();
}

MainScreen::ErrorDialogText MainScreen::errorDialogText(const QString& message,
                                                        const AppLocalizations& l10n)
{
    // Only an exact match of the "select a server first" text gets the generic error title plus a
    // catalog code; every other message uses the connection-failed title.
    if (message == l10n.pleaseSelectServerFirst())
        return {l10n.error(), ErrorCatalog::withGenericCode(message, QStringLiteral("#002"))};
    return {l10n.notificationVpnConnectionFailedTitle(), message};
}

void MainScreen::showErrorDialog(const QString& message)
{
    if (!mounted())
        return;
    const ErrorDialogText text = errorDialogText(message, l10n());
    startDetached(VpnConnectionFailedDialog::show(text.message, text.title),
                  QStringLiteral("connect error dialog"));
}

void MainScreen::handleError(const QString& message, const QString& error,
                             bool shouldNavigateToLogin)
{
    Q_UNUSED(message);
    // The message is not used; navigation happens when the caller asks for it or the error text
    // contains "Not authenticated".
    if (shouldNavigateToLogin || error.contains(QStringLiteral("Not authenticated")))
        startDetached(navigateToLogin(), QStringLiteral("sign-in fallback"));
}

QCoro::Task<void> MainScreen::navigateToLogin()
{
    // With an account bearer the screen stays on the home and only ensures the owner tunnel;
    // without one it replaces the home with sign-in.
    if (m_deps.hasAccountBearer()) {
        // The hook is copied so the call does not go through m_deps while it is awaited.
        const auto ensure = m_deps.ensureOwnerTunnel;
        try {
            co_await ensure();
        } catch (...) {
            // The home stays either way; the next connect asks again.
        }
        co_return;
    }
    if (mounted())
        m_deps.replaceWithSignIn();
}

QCoro::Task<void> MainScreen::checkTapAdapterOnResume()
{
    // The flag stops checks from overlapping; it is reset only when the screen is still alive
    // after the check.
    if (m_tapCheckRunning)
        co_return;
    m_tapCheckRunning = true;
    const std::weak_ptr<bool> alive = m_alive;
    const std::optional<QString> message = co_await m_components.viewModel->checkTapAdapter();
    const auto still = alive.lock();
    if (!still || !*still)
        co_return;
    m_tapCheckRunning = false;
    // A dialog appears only when the check returns a message.
    if (message)
        m_tapDialogs->showTapAdapterMissingDialog(*message);
}

} // namespace velmo
