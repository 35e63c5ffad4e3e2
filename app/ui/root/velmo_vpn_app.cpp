/*
 * Assembles the application root. It makes the repaint frames and the AppContext current, builds a
 * surface holding the root navigator with overlay and snack hosts above it, registers the named
 * routes, and hands the surface to the splash guard, a chain of link and notice listeners, the
 * update listener and the desktop frame that fills the root. A locale change reapplies the
 * language, title and direction; a bootstrap change may swap the home between the mandatory update
 * gate and the entry home. createRoot shows the root and calls start, which binds presenters and
 * runs the bootstrap refresh and service start-up as detached tasks; the destructor removes the
 * listeners, deletes the frame and disposes the services that were started.
 */
#include "ui/root/velmo_vpn_app.h"

#include "ui/home/connect_surfaces.h"
#include "ui/navigation/named_page_route.h"
#include "ui/navigation/overlay_host.h"
#include "ui/navigation/root_navigator.h"
#include "ui/navigation/snack_host.h"
#include "ui/notifications/promotional_push_link_listener.h"
#include "ui/promos/in_app_promo_campaign_dialog.h"
#include "ui/root/repaint_frames.h"
#include "ui/screens/logs/logs_screen.h"
#include "ui/screens/entry/entry_screens.h"
#include "ui/screens/entry/native_onboarding_entry_gate.h"
#include "ui/screens/notifications/notifications_screen.h"
#include "ui/screens/referrals/payout_requests_screen.h"
#include "ui/screens/referrals/referrals_settings_screen.h"
#include "ui/screens/settings/settings_screen.h"
#include "ui/screens/vpn_profiles/shared_vpn_credentials_password_screen.h"
#include "ui/screens/vpn_profiles/vpn_profiles_settings_screen.h"
#include "ui/screens/settings/faq_screen.h"
#include "ui/screens/support/support_tickets_screen.h"
#include "ui/screens/vpn_status/vpn_status_screen.h"
#include "ui/theme/app_themes.h"
#include "ui/update/mandatory_update_gate.h"
#include "ui/widgets/app_notification_listener.h"
#include "ui/widgets/email_verification_link_listener.h"

#include "core/managers/async_operation_manager.h"
#include "core/services/bootstrap/bootstrap_state_store.h"
#include "core/services/home/main_screen_state_provider.h"
#include "core/services/locale/locale_provider.h"
#include "core/state/frame_scheduler.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"

#include <QVBoxLayout>

namespace velmo {

namespace {

const QString kHomeRoute = QStringLiteral("home");
const QString kMainRoute = QStringLiteral("main");

// Catches anything the refresh throws, so the detached task ends by logging it instead of
// propagating.
QCoro::Task<void> refreshBootstrapDeferred(std::function<QCoro::Task<void>()> refresh)
{
    try {
        co_await refresh();
    } catch (...) {
        AppLogger::error(QStringLiteral("Bootstrap refresh failed"), QStringLiteral("bootstrap"),
                         describeException(std::current_exception()));
    }
}

// The tray is disposed before the window service, each only when its hook is set; both share one
// try block, so a throw from the tray hook skips the window hook.
QCoro::Task<void> disposeServices(std::function<QCoro::Task<void>()> disposeTray,
                                  std::function<QCoro::Task<void>()> disposeWindow)
{
    AppLogger::system(QStringLiteral("Disposing services"));
    try {
        if (disposeTray)
            co_await disposeTray();
        if (disposeWindow)
            co_await disposeWindow();
        AppLogger::system(QStringLiteral("Services disposed"));
    } catch (...) {
        AppLogger::error(QStringLiteral("Error during service disposal"), QStringLiteral("system"),
                         describeException(std::current_exception()));
    }
}

// One guarded start-up step: its failure is logged and the next step still runs.
QCoro::Task<void> initializeStep(const std::function<QCoro::Task<void>()>& initialize,
                                 QString doneMessage, QString failureMessage)
{
    try {
        co_await initialize();
        AppLogger::system(doneMessage);
    } catch (...) {
        AppLogger::error(failureMessage, QStringLiteral("system"),
                         describeException(std::current_exception()));
    }
}

// Fills `surface` edge to edge with `content` through a zero-margin, zero-spacing vertical layout;
// adding the widget to the layout reparents it to `surface`.
void coverSurface(QWidget& surface, QWidget& content)
{
    auto* layout = new QVBoxLayout(&surface);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(&content);
}

} // namespace

// Wires each hook to a process-wide singleton; hooks not set here keep their default values.
RootDependencies RootDependencies::processWide()
{
    RootDependencies dependencies;
    dependencies.refreshBootstrap = []() -> QCoro::Task<void> {
        // The result is dropped; refreshBootstrapDeferred only cares whether the refresh completes
        // or throws.
        const auto result = co_await BootstrapStateStore::instance().refreshOnColdStart();
        Q_UNUSED(result);
    };
    dependencies.updates = AppUpdateListenerDependencies::processWide();
    dependencies.buildHome = [] { return new NativeOnboardingEntryGate; };
    dependencies.startAsyncOperations = [] { AsyncOperationManager::instance().start(); };
    dependencies.installCatalogServerRemovedPresenter = [] {
        CatalogServerRemovedUiBinder::bind();
    };
    dependencies.bindInAppPromo = [] {
        // The binder's surface is assigned before bind is called, and it is built with the default
        // host source.
        InAppPromoUiBinder::surface = inAppPromoRootSurface();
        InAppPromoUiBinder::bind();
    };
    // The root lives once per process, so this is the one home state.
    dependencies.context.makeMainScreenState = [](LoadingStateManager& loading) {
        // Upcast to the ChangeNotifier pointer type that AppContext stores.
        return std::unique_ptr<ChangeNotifier>(std::make_unique<MainScreenStateProvider>(loading));
    };
    return dependencies;
}

VelmoVPNApp::VelmoVPNApp(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), m_dependencies(std::move(dependencies)),
      m_frames(new RepaintFrames(*this, FrameScheduler::instance()))
{
    setObjectName(QStringLiteral("velmoVpnApp"));
    // Made current first, so afterFrame calls made while the tree is built land on this root's
    // frames.
    m_frames->makeCurrent();
    // The frame lies outside the application yet wears the same theme. The style sheet sits
    // here only: the surface ends up inside the frame, and a second copy would make Qt match
    // every rule twice for each widget of the application.
    AppThemes::theme().applyTo(*this);
    // The first frame stays open until it is painted, so work after it follows the pixels.
    m_frames->beginFrame();
    // Built after the first frame opens and before any screen, since the route builders, the
    // update listener and rebuild all read its localization.
    m_context = std::make_unique<AppContext>(m_dependencies.context);
    m_context->makeCurrent();

    // Created without a parent; the splash guard below reparents it under itself.
    m_surface = new QWidget;
    m_surface->setObjectName(QStringLiteral("appSurface"));
    AppThemes::theme().applyTo(*m_surface, AppTheme::Sheet::inherited);
    m_navigator = new RootNavigator;
    coverSurface(*m_surface, *m_navigator);
    // The overlay and snack hosts are children of the surface but not in its layout, so the layout
    // sizes only the navigator.
    m_overlays = new OverlayHost(m_surface);
    m_snacks = new SnackHost(m_surface);
    m_navigator->makeCurrent();
    m_overlays->makeCurrent();
    m_snacks->makeCurrent();

    // Both home and main go straight to the entry home, never through buildHome, so these names
    // never show the update gate.
    const auto entryHome = [this] { return buildEntryHome(); };
    m_navigator->setNamedRoute(kHomeRoute, entryHome);
    m_navigator->setNamedRoute(kMainRoute, entryHome);
    m_navigator->setNamedRoute(QString::fromLatin1(PayoutRequestsScreen::route), [this] {
        return new PayoutRequestsScreen(m_context->localization());
    });
    m_navigator->setNamedRoute(QString::fromLatin1(ReferralsSettingsScreen::routeName), [this] {
        return new ReferralsSettingsScreen(m_context->localization());
    });
    // Pushed by name from the settings screen and the tunnel sign-in's failure handler.
    m_navigator->setNamedRoute(VpnProfilesSettingsScreen::routeName, [this] {
        return new VpnProfilesSettingsScreen(m_context->localization(),
                                             VpnProfilesScreenServices::process());
    });
    m_navigator->setNamedRoute(SharedVpnCredentialsPasswordScreen::routeName, [this] {
        return new SharedVpnCredentialsPasswordScreen(
            m_context->localization(), SharedVpnCredentialsScreenServices::process());
    });
    // Routes that capture `texts` by reference rely on the context's LocalizationHost staying
    // alive as long as the navigator can build pages.
    LocalizationHost& texts = m_context->localization();
    m_navigator->setNamedRoute(QString::fromLatin1(SupportTicketsScreen::route),
                               [&texts] { return new SupportTicketsScreen(texts); });
    m_navigator->setNamedRoute(QString::fromLatin1(FaqScreen::route),
                               [&texts] { return new FaqScreen(texts); });
    m_navigator->setNamedRoute(QString::fromLatin1(LogsScreen::routeName),
                               [this] { return new LogsScreen(m_context->localization()); });
    // The settings hub, from the home screen's navigation request, and the pages it opens.
    m_navigator->setNamedRoute(QString::fromLatin1(SettingsScreen::routeName), [&texts] {
        return new SettingsScreen(texts, SettingsScreenServices::process());
    });
    m_navigator->setNamedRoute(QString::fromLatin1(VpnStatusScreen::routeName), [&texts] {
        VpnStatusScreenDependencies statusParts;
        statusParts.localization = &texts;
        return new VpnStatusScreen(std::move(statusParts));
    });
    // The sign-in page comes from EntryScreens::current() and takes nothing from the context.
    m_navigator->setNamedRoute(QStringLiteral("auth_login"),
                               [] { return EntryScreens::current().signIn(); });
    m_navigator->setNamedRoute(QString::fromLatin1(NotificationsScreen::route),
                               [&texts] { return new NotificationsScreen(texts); });
    // The home page goes through buildHome, which picks the update gate when the bootstrap forces
    // an update.
    m_navigator->setHome(namedPageRoute(kHomeRoute, [this] { return buildHome(); }));

    // Each wrapper below is given the widget made just before it, ending in the desktop frame,
    // which coverSurface then lays out to fill the root.
    m_splash = new SplashTransitionGuard(m_surface, nullptr, m_dependencies.splash);
    auto* promotionLinks = new PromotionalPushLinkListener(m_splash);
    auto* links = new EmailVerificationLinkListener(promotionLinks);
    auto* notices = new AppNotificationListener(links);
    m_updateListener =
        new AppUpdateListener(notices, m_context->localization(), m_dependencies.updates);
    m_frame = new DesktopLayout(m_updateListener, m_dependencies.caption);
    coverSurface(*this, *m_frame);

    // The locale listener only reapplies language, direction and title; the same work runs once
    // directly at the end of the constructor.
    m_localeListener = m_context->localeProvider().addListener([this] { rebuild(); });
    m_bootstrapListener =
        m_dependencies.updates.bootstrapOrInstance().addListener([this] { followBootstrap(); });
    rebuild();
}

// Listeners go first, so no locale or bootstrap callback reaches a root that is partly torn down.
VelmoVPNApp::~VelmoVPNApp()
{
    m_context->localeProvider().removeListener(m_localeListener);
    m_dependencies.updates.bootstrapOrInstance().removeListener(m_bootstrapListener);
    // Work after an unpainted frame runs now, while the root is still whole.
    m_frames->endFrameNow();
    // The screens are bound to the context's services, so they go first.
    delete m_frame;
    m_frame = nullptr;
    // Only services whose start-up began are disposed; the task is detached because the destructor
    // cannot wait for it.
    startDetached(
        disposeServices(m_keepsTrayService ? m_dependencies.disposeTrayService : nullptr,
                        m_keepsWindowService ? m_dependencies.disposeWindowService : nullptr),
        QStringLiteral("service disposal"));
}

void VelmoVPNApp::start()
{
    // Presenters are bound synchronously; the bootstrap refresh and service start-up then run as
    // detached tasks that start() does not wait for.
    if (m_dependencies.installCatalogServerRemovedPresenter)
        invokeGuarded(QStringLiteral("catalog-server-removed presenter"),
                      m_dependencies.installCatalogServerRemovedPresenter);
    if (m_dependencies.bindInAppPromo)
        invokeGuarded(QStringLiteral("in-app promotion binder"), m_dependencies.bindInAppPromo);
    if (m_dependencies.refreshBootstrap)
        startDetached(refreshBootstrapDeferred(m_dependencies.refreshBootstrap),
                      QStringLiteral("bootstrap refresh"));
    startDetached(initializeServices(), QStringLiteral("service initialization"));
}

QCoro::Task<void> VelmoVPNApp::initializeServices()
{
    // The root may be gone after any wait; only its copy of the hooks is used from here on.
    const Dependencies hooks = m_dependencies;
    // Expires once the root is destroyed, which the coroutine checks after its first wait.
    const std::weak_ptr<int> alive = m_lifetime;

    if (hooks.startAsyncOperations) {
        AppLogger::system(QStringLiteral("Initializing core services"));
        // startAsyncOperations is synchronous, so it gets its own try block instead of
        // initializeStep.
        try {
            hooks.startAsyncOperations();
        } catch (...) {
            AppLogger::error(QStringLiteral("Core service initialization failed"),
                             QStringLiteral("system"), describeException(std::current_exception()));
        }
    }
    if (hooks.initializeWindowService) {
        AppLogger::system(QStringLiteral("Initializing desktop services"));
        // Set before the await, so a root destroyed during this step still disposes the window
        // service.
        m_keepsWindowService = true;
        const QString done = QStringLiteral("Desktop services initialized");
        const QString failed = QStringLiteral("Desktop services initialization failed");
        co_await initializeStep(hooks.initializeWindowService, done, failed);
    }
    // A root that is gone would never dispose a tray started now.
    if (hooks.initializeTrayService && !alive.expired()) {
        AppLogger::system(QStringLiteral("Initializing system tray service"));
        m_keepsTrayService = true;
        const QString done = QStringLiteral("System tray service initialized");
        const QString failed = QStringLiteral("System tray service initialization failed");
        co_await initializeStep(hooks.initializeTrayService, done, failed);
    }
}

QWidget* VelmoVPNApp::buildHome()
{
    BootstrapStateStore& bootstrap = m_dependencies.updates.bootstrapOrInstance();
    // Records which home was built so followBootstrap can tell whether a change matters.
    m_homeIsUpdateGate = bootstrap.mustForceUpdate();
    if (m_homeIsUpdateGate)
        return new MandatoryUpdateGate(m_context->localization(), bootstrap,
                                       m_dependencies.updates.urlLauncher);
    return buildEntryHome();
}

void VelmoVPNApp::followBootstrap()
{
    // Only a change of the forced update changes the home; the pages above it stay.
    if (m_dependencies.updates.bootstrapOrInstance().mustForceUpdate() != m_homeIsUpdateGate)
        m_navigator->replaceHome(namedPageRoute(kHomeRoute, [this] { return buildHome(); }));
}

QWidget* VelmoVPNApp::buildEntryHome()
{
    // Without a buildHome hook an empty placeholder widget is the home.
    if (m_dependencies.buildHome)
        return m_dependencies.buildHome();
    auto* empty = new QWidget;
    empty->setObjectName(QStringLiteral("emptyHome"));
    return empty;
}

void VelmoVPNApp::rebuild()
{
    // The language change and the repaint request happen inside one FrameScope.
    FrameScope frame;
    LocalizationHost& localization = m_context->localization();
    try {
        localization.setLanguage(m_context->localeProvider().locale());
    } catch (...) {
        reportUncaughtError(std::current_exception(), QStringLiteral("language change"));
    }
    m_surface->setLayoutDirection(localization.l10n().layoutDirection());
    // Sets the title on the top-level window, which is the host view's window when the root is
    // embedded.
    window()->setWindowTitle(localization.l10n().appTitle());
    update();
}

std::unique_ptr<VelmoVPNApp> createRoot(QWidget* view, VelmoVPNApp::Dependencies dependencies)
{
    // Both values are copied out before `dependencies` is moved into the root.
    const auto onFirstFrame = dependencies.onFirstFrame;
    const bool shownByHost = dependencies.windowShownByHost;
    auto root = std::make_unique<VelmoVPNApp>(std::move(dependencies), view);
    if (view) {
        // A layout is created only when the view has none; the root is added to the view's layout
        // either way.
        if (!view->layout()) {
            auto* layout = new QVBoxLayout(view);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(0);
        }
        view->layout()->addWidget(root.get());
    }
    root->show();
    // Runs right after show and before start, through invokeGuarded.
    if (onFirstFrame)
        invokeGuarded(QStringLiteral("first frame"), onFirstFrame);
    root->start();
    // No repaint is coming for a window that nobody shows, so its first frame ends here.
    if (!root->isVisible() && !shownByHost)
        root->frames().endFrameNow();
    return root;
}

} // namespace velmo
