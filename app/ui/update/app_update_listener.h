#pragma once

#include "ui/update/desktop_mandatory_update_gate.h"
#include "ui/update/mandatory_update_gate.h"

#include "core/state/change_notifier.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace velmo {

class AppUpdateBlockCoordinator;
class BootstrapStateStore;
class DesktopUpdateService;
class LocalizationHost;
class OverlayHost;
class UpdatePresenter;
class UrlLauncher;

// The process's instances where a pointer is null.
struct AppUpdateListenerDependencies {
    AppUpdateBlockCoordinator* coordinator = nullptr;
    DesktopUpdateService* desktop = nullptr;
    BootstrapStateStore* bootstrap = nullptr;
    // The store button's browser; the desktop's when not set.
    std::shared_ptr<UrlLauncher> urlLauncher;
    // Where the blocking screen opens; the live root's overlay host when not set.
    std::function<OverlayHost*()> overlays;
    // Handed to the update service at creation when set.
    std::shared_ptr<UpdatePresenter> presenter;
    // The cold-start check after the first frame and a check on every return to the
    // foreground.
    bool runChecks = false;

    AppUpdateBlockCoordinator& coordinatorOrInstance() const;
    DesktopUpdateService& desktopOrInstance() const;
    BootstrapStateStore& bootstrapOrInstance() const;

    // The process's services, the overlay presenter and the checks.
    static AppUpdateListenerDependencies processWide();
};

// Wraps the application's content. While an update is required, a blocking screen covers the
// whole content and refuses every way back: the desktop gate when a mandatory desktop update
// is known, else the bootstrap's gate. It goes when the requirement ends.
class AppUpdateListener : public QWidget {
public:
    using Dependencies = AppUpdateListenerDependencies;

    AppUpdateListener(QWidget* child, LocalizationHost& localization,
                      Dependencies dependencies = {}, QWidget* parent = nullptr);
    ~AppUpdateListener() override;

    QWidget* child() const { return m_child; }
    // The blocking screen while one is open, else null.
    QWidget* blockingOverlay() const { return m_overlay; }
    DesktopMandatoryUpdateGate* desktopGate() const { return m_desktopGate; }
    MandatoryUpdateGate* bootstrapGate() const { return m_bootstrapGate; }

private:
    void refresh();
    void openOverlay();
    void closeOverlay();
    void showDesktopGate();
    void showBootstrapGate();
    void onApplicationStateChanged(Qt::ApplicationState state);

    QWidget* m_child;
    LocalizationHost& m_localization;
    Dependencies m_dependencies;
    AppUpdateBlockCoordinator& m_coordinator;
    DesktopUpdateService& m_desktop;
    BootstrapStateStore& m_bootstrap;
    ChangeNotifier::Id m_coordinatorListener = 0;
    ChangeNotifier::Id m_desktopListener = 0;
    ChangeNotifier::Id m_bootstrapListener = 0;
    QPointer<OverlayHost> m_host;
    QPointer<QWidget> m_overlay;
    QPointer<DesktopMandatoryUpdateGate> m_desktopGate;
    QPointer<MandatoryUpdateGate> m_bootstrapGate;
};

} // namespace velmo
