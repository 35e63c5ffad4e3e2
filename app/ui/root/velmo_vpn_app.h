#pragma once

#include "ui/frame/desktop_layout.h"
#include "ui/root/app_context.h"
#include "ui/root/splash_transition_guard.h"
#include "ui/update/app_update_listener.h"

#include "core/utils/async_utils.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>

namespace velmo {

class OverlayHost;
class RepaintFrames;
class RootNavigator;
class SnackHost;

// What the root needs of the world around it. Each start-up and disposal hook that is not set
// is skipped.
struct RootDependencies {
    AppContextSources context;
    CaptionActions caption;
    SplashTransitionTimings splash;
    // The page under the named routes "home" and "main"; an empty page when not set. The
    // bootstrap's update gate takes the home's place while the service forces an update.
    std::function<QWidget*()> buildHome;
    // The update gates over the content; their bootstrap store also picks the home.
    AppUpdateListenerDependencies updates;
    // Called once the first frame is built, before it is painted: the window shows now.
    std::function<void()> onFirstFrame;
    // The host shows the still hidden window by itself once the view has drawn: the first
    // frame then stays open until the shown window paints it, so the work after it (the entry
    // gate's decision among it) follows the first pixels on screen.
    bool windowShownByHost = false;

    std::function<void()> installCatalogServerRemovedPresenter;
    std::function<void()> bindInAppPromo;
    std::function<QCoro::Task<void>()> refreshBootstrap;
    std::function<void()> startAsyncOperations;
    std::function<QCoro::Task<void>()> initializeWindowService;
    std::function<QCoro::Task<void>()> disposeWindowService;
    std::function<QCoro::Task<void>()> initializeTrayService;
    std::function<QCoro::Task<void>()> disposeTrayService;

    // The hooks that already exist in the process: the operation manager's start, the
    // bootstrap refresh and the update checks. The kill switch's start-up disarm is not among
    // them: it belongs to the clean-up after an earlier run, which a connect waits for and
    // the start runs after its first frame (startRootView).
    static RootDependencies processWide();
};

// The root of the user interface: the window frame around the application, the pages, the
// overlays and notice bars, and the services and state holders every screen reads. On start
// it brings up the UI-side services without waiting for them; on its end it disposes the
// ones it brought up.
class VelmoVPNApp : public QWidget {
public:
    using Dependencies = RootDependencies;

    VelmoVPNApp(Dependencies dependencies, QWidget* parent);
    ~VelmoVPNApp() override;

    // The start steps, each started and not awaited.
    void start();

    AppContext& context() { return *m_context; }
    DesktopLayout* frame() const { return m_frame; }
    SplashTransitionGuard* splash() const { return m_splash; }
    RootNavigator* navigator() const { return m_navigator; }
    OverlayHost* overlays() const { return m_overlays; }
    SnackHost* snacks() const { return m_snacks; }
    AppUpdateListener* updateListener() const { return m_updateListener; }
    RepaintFrames& frames() { return *m_frames; }
    // The start steps' disposal targets: set once their initialisation was started.
    bool keepsWindowService() const { return m_keepsWindowService; }
    bool keepsTrayService() const { return m_keepsTrayService; }

private:
    QWidget* buildEntryHome();
    QWidget* buildHome();
    void followBootstrap();
    void rebuild();
    QCoro::Task<void> initializeServices();

    Dependencies m_dependencies;
    std::unique_ptr<AppContext> m_context;
    RepaintFrames* m_frames;
    DesktopLayout* m_frame = nullptr;
    SplashTransitionGuard* m_splash = nullptr;
    QWidget* m_surface = nullptr;
    RootNavigator* m_navigator = nullptr;
    OverlayHost* m_overlays = nullptr;
    SnackHost* m_snacks = nullptr;
    AppUpdateListener* m_updateListener = nullptr;
    quint64 m_localeListener = 0;
    quint64 m_bootstrapListener = 0;
    bool m_homeIsUpdateGate = false;
    bool m_keepsWindowService = false;
    bool m_keepsTrayService = false;
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

// Makes the root inside `view` (the host's content), fills it, runs its first frame and its
// start steps.
std::unique_ptr<VelmoVPNApp> createRoot(QWidget* view, VelmoVPNApp::Dependencies dependencies);

} // namespace velmo
