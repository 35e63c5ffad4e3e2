#include "ui/frame/desktop_window_button.h"
#include "ui/navigation/live_widget.h"
#include "ui/navigation/overlay_host.h"
#include "ui/navigation/root_navigator.h"
#include "ui/navigation/snack_host.h"
#include "ui/notifications/promotional_push_handler.h"
#include "ui/root/provider_locator.h"
#include "ui/root/repaint_frames.h"
#include "ui/root/velmo_vpn_app.h"
#include "ui/screens/vpn_profiles/shared_vpn_credentials_password_screen.h"
#include "ui/screens/vpn_profiles/vpn_profiles_settings_screen.h"
#include "ui/screens/settings/faq_screen.h"
#include "ui/screens/logs/logs_screen.h"
#include "ui/screens/notifications/notifications_screen.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/update/mandatory_update_gate.h"

#include "core/http/service_endpoints.h"
#include "core/services/auth/auth_service.h"
#include "core/services/bootstrap/bootstrap_api_service.h"
#include "core/services/bootstrap/bootstrap_state_store.h"
#include "core/services/locale/locale_provider.h"
#include "core/services/push/promotional_push_payload.h"
#include "core/services/settings_fixture.h"
#include "core/services/update/app_update_block_coordinator.h"
#include "core/services/update/desktop_update_service.h"
#include "core/services/update/update_fixture.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "core/state/frame_scheduler.h"
#include "support/capture.h"
#include "support/event_loop_waits.h"
#include "support/run_task.h"
#include "support/test_log_folders.h"

#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace velmo {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

const QRgb kCoverBlue = qRgb(0x00, 0x5C, 0xE5);

// Screens for review go where VELMO_SCREENS_DIR says; without it they are only checked.
void keepScreen(const QImage& image, const QString& name)
{
    const QString folder = qEnvironmentVariable("VELMO_SCREENS_DIR");
    if (!folder.isEmpty()) {
        EXPECT_TRUE(image.save(QDir(folder).filePath(name)));
    }
}

// A home that draws text, as the entry gate's splash does, and counts its paints.
class PaintCountingHome : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++paints;
        QPainter(this).drawText(rect(), Qt::AlignCenter, QStringLiteral("VelmoVPN"));
    }
};

class VelmoVPNAppTest : public test::UserPrefsFixture {
protected:
    VelmoVPNAppTest() { view.resize(420, 842); }

    RootDependencies dependencies()
    {
        RootDependencies dependencies;
        dependencies.context.makeLocaleProvider = [this] {
            return std::make_unique<LocaleProvider>(*appCache,
                                                    [this] { return QStringList{language}; });
        };
        dependencies.onFirstFrame = [this] { view.show(); };
        return dependencies;
    }

    QWidget view;
    QString language = QStringLiteral("en");
};

TEST_F(VelmoVPNAppTest, TheFirstFrameEndsOnceItIsPaintedUnderTheCover)
{
    FrameScheduler& scheduler = FrameScheduler::instance();
    ASSERT_EQ(scheduler.phase(), FrameScheduler::Phase::idle);
    bool frameOpenAtFirstFrame = false;
    int paintsBeforeAfterFrameWork = -1;
    VelmoVPNApp* created = nullptr;
    auto dependencies = this->dependencies();
    dependencies.splash.hold = 1h;
    dependencies.onFirstFrame = [&] {
        frameOpenAtFirstFrame = scheduler.phase() != FrameScheduler::Phase::idle;
        view.show();
        scheduler.addPostFrameCallback(
            [&] { paintsBeforeAfterFrameWork = created ? created->frames().paintedFrames() : 0; });
    };
    auto root = createRoot(&view, std::move(dependencies));
    created = root.get();
    EXPECT_TRUE(frameOpenAtFirstFrame);
    ASSERT_TRUE(waitUntil([&] { return paintsBeforeAfterFrameWork >= 0; }));
    EXPECT_EQ(paintsBeforeAfterFrameWork, 1) << "work after the first frame ran before its paint";
    EXPECT_EQ(scheduler.phase(), FrameScheduler::Phase::idle);

    const QImage first = root->grab().toImage();
    keepScreen(first, QStringLiteral("root_first_frame.png"));
    EXPECT_EQ(first.pixel(first.width() / 2, first.height() / 2), kCoverBlue);
    EXPECT_EQ(first.pixel(first.width() / 2, 420), kCoverBlue);
    // The caption's buttons stay above the cover.
    const QRect close = root->frame()->closeButton()->geometry();
    EXPECT_NE(first.pixel(close.center()), kCoverBlue);

    root->update();
    ASSERT_TRUE(waitUntil([&] { return root->frames().paintedFrames() >= 2; }))
        << "a repaint was no frame";
}

TEST_F(VelmoVPNAppTest, APromotionTappedBeforeTheRootIsDeliveredAfterItsFirstFrame)
{
    LiveWidget<RootNavigator>::set(nullptr);
    PromotionalPushHandler::resetForTests();
    PromotionalPushPayload promotion;
    promotion.title = QStringLiteral("Sale");
    promotion.body = QStringLiteral("Half price");
    promotion.deepLink = QStringLiteral("velmo://offers");
    PromotionalPushHandler::handleNotificationTap(promotion.toPayloadText());

    std::optional<QStringList> routesAtFirstFrame;
    auto dependencies = this->dependencies();
    dependencies.onFirstFrame = [&] {
        RootNavigator* navigator = RootNavigator::current();
        navigator->setNamedRoute(QStringLiteral("page"), [] { return new QWidget; });
        navigator->pushNamed(QStringLiteral("page"));
        routesAtFirstFrame = navigator->routeNames();
        view.show();
    };
    auto root = createRoot(&view, std::move(dependencies));
    EXPECT_EQ(routesAtFirstFrame, (QStringList{"home", "page"}));
    // A link that is not one of ours leads home.
    ASSERT_TRUE(
        waitUntil([] { return RootNavigator::current()->routeNames() == QStringList{"home"}; }));
    EXPECT_EQ(PromotionalPushHandler::pendingTap(), std::nullopt);
}

TEST_F(VelmoVPNAppTest, AWindowThatIsNotShownEndsTheFirstFrameAtOnce)
{
    auto dependencies = this->dependencies();
    dependencies.onFirstFrame = nullptr;
    auto root = createRoot(&view, std::move(dependencies));
    EXPECT_EQ(FrameScheduler::instance().phase(), FrameScheduler::Phase::idle);
}

// As the host starts: the root is made in a hidden window, the host grabs the view for its
// first frame and only then shows the window. The work after the first frame (the entry gate's
// decision among it) waits for the shown window's paint, which is the cover. Those frames draw
// the cover alone and lay out no text, so the fonts are set up after them.
TEST_F(VelmoVPNAppTest, AWindowTheHostShowsEndsTheFirstFrameWithItsFirstPaintOnScreen)
{
    FrameScheduler& scheduler = FrameScheduler::instance();
    for (const char* name : {"en", "ar"}) {
        SCOPED_TRACE(name);
        language = QString::fromLatin1(name);
        auto dependencies = this->dependencies();
        dependencies.onFirstFrame = nullptr;
        dependencies.windowShownByHost = true;
        dependencies.splash.hold = 1h;
        std::optional<bool> shownWhenWorkRan;
        std::optional<int> homePaintsWhenWorkRan;
        QStringList textsWhenWorkRan;
        VelmoVPNApp* created = nullptr;
        PaintCountingHome* built = nullptr;
        dependencies.buildHome = [&] {
            auto* home = built = new PaintCountingHome;
            afterFrame(home, [&, home] {
                shownWhenWorkRan = home->isVisible();
                homePaintsWhenWorkRan = home->paints;
                for (const QLabel* label : created->findChildren<QLabel*>())
                    textsWhenWorkRan
                        << QStringLiteral("a label in ") + label->parentWidget()->objectName();
                for (const QAbstractButton* button : created->findChildren<QAbstractButton*>())
                    if (!button->text().isEmpty())
                        textsWhenWorkRan << button->text();
            });
            return home;
        };
        auto root = createRoot(&view, std::move(dependencies));
        created = root.get();
        EXPECT_NE(scheduler.phase(), FrameScheduler::Phase::idle);

        const QImage grabbed = view.grab().toImage();
        EXPECT_EQ(grabbed.pixel(grabbed.width() / 2, grabbed.height() / 2), kCoverBlue);
        test::drainEvents();
        EXPECT_EQ(shownWhenWorkRan, std::nullopt) << "a grab of the hidden window ended the frame";
        EXPECT_EQ(root->frames().paintedFrames(), 0);

        view.show();
        ASSERT_TRUE(waitUntil([&] { return shownWhenWorkRan.has_value(); }));
        EXPECT_EQ(shownWhenWorkRan, true);
        EXPECT_EQ(root->frames().paintedFrames(), 1);
        EXPECT_EQ(scheduler.phase(), FrameScheduler::Phase::idle);
        EXPECT_EQ(homePaintsWhenWorkRan, 0) << "the first frames drew below the opaque cover";
        EXPECT_EQ(textsWhenWorkRan, QStringList()) << "the first frames laid out text";
        EXPECT_EQ(built->layoutDirection(), language == "ar" ? Qt::RightToLeft : Qt::LeftToRight);
        root.reset();
        view.hide();
        test::drainEvents();
    }
}

TEST_F(VelmoVPNAppTest, TheFadingCoverShowsTheHomeBelowIt)
{
    auto dependencies = this->dependencies();
    dependencies.splash = {.hold = 1ms, .fade = 1h};
    PaintCountingHome* home = nullptr;
    dependencies.buildHome = [&home] { return home = new PaintCountingHome; };
    auto root = createRoot(&view, std::move(dependencies));
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !root->splash()->isCoverVisible(); }));
    const int paintsBeforeTheFade = home->paints;
    ASSERT_TRUE(waitUntil([&] { return home->paints > paintsBeforeTheFade; }))
        << "the fade showed nothing below the cover";
    EXPECT_GT(root->splash()->coverOpacity(), 0.0);
}

// Each phase of the cover is held for as long as the test looks: the opaque hold, the fade
// and the end, each reached by a state, never by a timer racing the click.
TEST_F(VelmoVPNAppTest, ClicksReachTheHomeThroughTheCoverAndItsFade)
{
    struct Case {
        const char* name;
        SplashTransitionTimings timings;
        // The phase the click is made in.
        std::function<bool(const SplashTransitionGuard&)> reached;
        // What the middle of the window shows then, where it is settled.
        std::optional<QRgb> middle;
    };
    const Case cases[] = {
        {"opaque cover",
         {.hold = 1h, .fade = 300ms},
         [](const SplashTransitionGuard& cover) {
             return cover.isCoverVisible() && cover.coverOpacity() == 1.0;
         },
         kCoverBlue},
        {"fading cover",
         {.hold = 1ms, .fade = 1h},
         [](const SplashTransitionGuard& cover) {
             return !cover.isCoverVisible() && cover.coverOpacity() > 0.0;
         },
         std::nullopt},
        {"faded cover",
         {.hold = 1ms, .fade = 1ms},
         [](const SplashTransitionGuard& cover) { return cover.coverOpacity() == 0.0; },
         qRgb(0x22, 0xC5, 0x5E)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int clicks = 0;
        auto dependencies = this->dependencies();
        dependencies.buildHome = [&] {
            auto* button = new QPushButton(QStringLiteral("Connect"));
            button->setStyleSheet(QStringLiteral("background: #22C55E; border: none;"));
            QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
            return button;
        };
        dependencies.splash = c.timings;
        auto root = createRoot(&view, std::move(dependencies));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        ASSERT_TRUE(waitUntil([&] { return c.reached(*root->splash()); }));
        const QPoint middle(view.width() / 2, view.height() / 2);
        QTest::mouseClick(view.windowHandle(), Qt::LeftButton, {}, middle);
        EXPECT_EQ(clicks, 1) << "the cover took the click";
        if (c.middle) {
            EXPECT_EQ(root->grab().toImage().pixel(middle), *c.middle);
        }
        root.reset();
        view.hide();
        test::drainEvents();
    }
}

TEST_F(VelmoVPNAppTest, AfterTheFadeTheEmptyHomeSitsInTheFrame)
{
    auto dependencies = this->dependencies();
    dependencies.splash = {.hold = 10ms, .fade = 40ms};
    auto root = createRoot(&view, std::move(dependencies));
    ASSERT_TRUE(waitUntil([&] { return root->splash()->coverOpacity() == 0.0; }));
    EXPECT_EQ(root->navigator()->currentRouteName(), "home");
    EXPECT_EQ(root->navigator()->currentWidget()->objectName(), "emptyHome");
    const QImage after = root->grab().toImage();
    keepScreen(after, QStringLiteral("root_after_fade.png"));
    EXPECT_EQ(after.size(), QSize(420, 842));
}

TEST_F(VelmoVPNAppTest, StartStepsRunInTurnFailAloneAndTheKeptServicesAreDisposed)
{
    test::LogCapture logs;
    QStringList steps;
    Completer<void> windowGate;
    auto dependencies = this->dependencies();
    dependencies.installCatalogServerRemovedPresenter = [&] { steps << "presenter"; };
    dependencies.bindInAppPromo = [&] { steps << "promotion"; };
    dependencies.refreshBootstrap = [&]() -> QCoro::Task<void> {
        steps << "bootstrap";
        throw std::runtime_error("offline");
        co_return;
    };
    dependencies.startAsyncOperations = [&] { steps << "operations"; };
    dependencies.initializeWindowService = [&]() -> QCoro::Task<void> {
        steps << "window";
        co_await windowGate.wait();
    };
    dependencies.initializeTrayService = [&]() -> QCoro::Task<void> {
        steps << "tray";
        co_return;
    };
    dependencies.disposeWindowService = [&]() -> QCoro::Task<void> {
        steps << "dispose window";
        co_return;
    };
    dependencies.disposeTrayService = [&]() -> QCoro::Task<void> {
        steps << "dispose tray";
        co_return;
    };

    auto root = createRoot(&view, std::move(dependencies));
    EXPECT_EQ(steps, (QStringList{"presenter", "promotion", "bootstrap", "operations", "window"}));
    EXPECT_TRUE(logs.contains("Bootstrap refresh failed"));
    EXPECT_TRUE(root->keepsWindowService());
    EXPECT_FALSE(root->keepsTrayService()) << "the tray started before the window was up";

    windowGate.fail(std::make_exception_ptr(std::runtime_error("no display")));
    EXPECT_TRUE(logs.contains("Desktop services initialization failed"));
    EXPECT_FALSE(logs.contains("Desktop services initialized"));
    EXPECT_TRUE(logs.contains("System tray service initialized"));
    EXPECT_EQ(steps.mid(5), (QStringList{"tray"}));
    EXPECT_TRUE(root->keepsTrayService());

    root.reset();
    ASSERT_TRUE(waitUntil([&] { return logs.contains("Services disposed"); }));
    EXPECT_EQ(steps.mid(6), (QStringList{"dispose tray", "dispose window"}));
}

TEST_F(VelmoVPNAppTest, AServiceNeverStartedIsNotDisposed)
{
    test::LogCapture logs;
    int disposals = 0;
    auto dependencies = this->dependencies();
    dependencies.disposeWindowService = [&]() -> QCoro::Task<void> {
        ++disposals;
        co_return;
    };
    auto root = createRoot(&view, std::move(dependencies));
    EXPECT_FALSE(root->keepsWindowService());
    root.reset();
    ASSERT_TRUE(waitUntil([&] { return logs.contains("Services disposed"); }));
    EXPECT_EQ(disposals, 0);
}

TEST_F(VelmoVPNAppTest, ALanguageChangeRebuildsIntoItsTextsAndDirection)
{
    auto root = createRoot(&view, dependencies());
    LocalizationHost& localization = root->context().localization();
    EXPECT_EQ(localization.languageCode(), "en");
    EXPECT_EQ(view.windowTitle(), "VelmoVPN");

    test::runTask(root->context().localeProvider().changeLanguage("ar"));
    EXPECT_EQ(localization.languageCode(), "ar");
    EXPECT_EQ(root->navigator()->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(root->frame()->caption()->layoutDirection(), Qt::LeftToRight);
    EXPECT_GT(root->frame()->closeButton()->x(), root->frame()->minimiseButton()->x());
    EXPECT_EQ(view.windowTitle(), "VelmoVPN");
}

TEST_F(VelmoVPNAppTest, CodeWithoutAWidgetReachesTheLiveRootsPieces)
{
    {
        auto root = createRoot(&view, dependencies());
        EXPECT_EQ(RootNavigator::current(), root->navigator());
        EXPECT_EQ(OverlayHost::current(), root->overlays());
        EXPECT_EQ(SnackHost::current(), root->snacks());
        EXPECT_EQ(RepaintFrames::current(), &root->frames());
        // The application and the frame outside it both wear the dark theme.
        EXPECT_TRUE(PremiumUiTokens::isDark(root->navigator()));
        EXPECT_TRUE(PremiumUiTokens::isDark(root->frame()->caption()));
        EXPECT_EQ(ProviderLocator::tryAuthService(), &root->context().authService());
        // No registry is up here, so the screens get the bootstrapped VPN service.
        EXPECT_EQ(&root->context().vpnService(), &UnifiedVpnService::bootstrap());
        EXPECT_NE(root->context().serverSwitchState(), nullptr);

        EXPECT_TRUE(RootNavigator::current()->pushNamed("main"));
        EXPECT_EQ(root->navigator()->routeNames(), (QStringList{"home", "main"}));
        // The failure handler and the settings screen open these by name alone.
        for (const QString& name : {VpnProfilesSettingsScreen::routeName,
                                    SharedVpnCredentialsPasswordScreen::routeName}) {
            ASSERT_TRUE(RootNavigator::current()->pushNamed(name));
            EXPECT_EQ(root->navigator()->currentRouteName(), name);
            root->navigator()->pop();
        }
        // The pages the home screen's navigation opens by name.
        EXPECT_TRUE(RootNavigator::current()->pushNamed("settings_faq"));
        EXPECT_NE(dynamic_cast<FaqScreen*>(root->navigator()->currentWidget()), nullptr);
        EXPECT_TRUE(RootNavigator::current()->pushNamed("notifications"));
        EXPECT_NE(dynamic_cast<NotificationsScreen*>(root->navigator()->currentWidget()), nullptr);
    }
    EXPECT_EQ(RootNavigator::current(), nullptr);
    EXPECT_EQ(OverlayHost::current(), nullptr);
    EXPECT_EQ(SnackHost::current(), nullptr);
    EXPECT_EQ(RepaintFrames::current(), nullptr);
    EXPECT_EQ(ProviderLocator::tryAuthService(), nullptr);
    EXPECT_EQ(&ProviderLocator::authServiceOrNew(), &AuthService::instance());
}

TEST_F(VelmoVPNAppTest, TheLogsRouteOpensTheLogsScreen)
{
    QTemporaryDir logFolders;
    AppLogger::setFileEnvironment(
        {}, test::logFoldersIn(logFolders.filePath("logs"), logFolders.filePath("profiles")));
    {
        auto root = createRoot(&view, dependencies());
        ASSERT_TRUE(root->navigator()->pushNamed(QString::fromLatin1(LogsScreen::routeName)));
        auto* screen = dynamic_cast<LogsScreen*>(root->navigator()->currentWidget());
        ASSERT_NE(screen, nullptr);
        EXPECT_TRUE(waitUntil([screen] { return screen->isPathPrepared(); }));
    }
    AppLogger::setFileEnvironment({}, {});
}

TEST_F(VelmoVPNAppTest, AForcedUpdateIsTheHomeUntilTheServiceLiftsItAndThePagesAboveStay)
{
    test::ApiStandIn standIn;
    test::UpdateServiceStandIn service(standIn);
    ServiceEndpoints::setApiBaseOverride(standIn.apiBase());
    test::SignedOutAccount account;
    BootstrapStateStore bootstrap(std::make_shared<BootstrapApiService>(
        &account, nullptr, [] { return QStringLiteral("1.0.1"); }));
    DesktopUpdateService desktop;
    AppUpdateBlockCoordinator coordinator(&bootstrap, &desktop);
    auto dependencies = this->dependencies();
    dependencies.updates.bootstrap = &bootstrap;
    dependencies.updates.desktop = &desktop;
    dependencies.updates.coordinator = &coordinator;
    dependencies.refreshBootstrap = [&]() -> QCoro::Task<void> {
        const auto result = co_await bootstrap.refreshOnColdStart();
        Q_UNUSED(result);
    };
    service.bootstrapData = {{"update", {{"is_mandatory", true}}}};

    {
        auto root = createRoot(&view, std::move(dependencies));
        EXPECT_EQ(root->navigator()->currentWidget()->objectName(), "emptyHome");
        ASSERT_TRUE(waitUntil([&] { return bootstrap.mustForceUpdate(); }));
        EXPECT_EQ(standIn.hits("GET", test::UpdateServiceStandIn::bootstrapPath()), 1);
        EXPECT_EQ(root->navigator()->currentWidget()->objectName(), "mandatoryUpdateGate");
        EXPECT_NE(root->updateListener()->bootstrapGate(), nullptr) << "no blocking screen";
        EXPECT_EQ(root->overlays()->count(), 1);

        ASSERT_TRUE(root->navigator()->pushNamed("main"));
        EXPECT_EQ(root->navigator()->currentWidget()->objectName(), "emptyHome")
            << "a named route built the gate";
        service.bootstrapData = {{"config", {{"maintenance", false}}}};
        test::runTask(bootstrap.refreshOnColdStart());
        EXPECT_EQ(root->navigator()->routeNames(), (QStringList{"home", "main"}));
        EXPECT_EQ(root->navigator()->widget(0)->objectName(), "emptyHome");
        EXPECT_EQ(root->overlays()->count(), 0);
    }
    // The dropped pages hold this test's store until they are deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ServiceEndpoints::setApiBaseOverride(std::nullopt);
}

} // namespace
} // namespace velmo
