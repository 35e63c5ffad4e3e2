/*
 * Wraps the application's content and, while the block coordinator reports blocking, covers it
 * with a full-window overlay that holds one update gate. Every change from the coordinator, the
 * desktop update service or the bootstrap store runs refresh. refresh opens or closes the overlay
 * and switches between the desktop gate and the bootstrap gate. The services come from the
 * dependencies or from the process instances. With runChecks set, it also starts a cold-start
 * check after the first frame and tells the service each time the application becomes active.
 */
#include "ui/update/app_update_listener.h"

#include "ui/navigation/overlay_host.h"
#include "ui/update/desktop_mandatory_update_gate.h"
#include "ui/update/mandatory_update_gate.h"
#include "ui/update/overlay_update_presenter.h"

#include "core/services/bootstrap/bootstrap_state_store.h"
#include "core/services/update/app_update_block_coordinator.h"
#include "core/services/update/desktop_update_service.h"
#include "core/state/frame_scheduler.h"
#include "core/utils/async_utils.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace velmo {

namespace {

// Holds the gate over the whole content and swallows every way back.
class BlockingOverlay : public QWidget {
public:
    // Strong focus and a zero-margin layout: the gate fills the overlay and keys reach it or the
    // overlay.
    BlockingOverlay()
    {
        setObjectName(QStringLiteral("appUpdateBlockingOverlay"));
        setFocusPolicy(Qt::StrongFocus);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }

    // The layout reparents the gate into the overlay; focus moves to it so keys go there and not
    // to the covered content.
    void setGate(QWidget* gate)
    {
        layout()->addWidget(gate);
        gate->show();
        gate->setFocus(Qt::OtherFocusReason);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Escape and Back are accepted and dropped so they do not reach the widgets beneath; other
        // keys take the default path.
        if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }
};

// Hidden and detached from the overlay at once so the next gate can take its place, but deleted
// only later.
void dropGate(QWidget* gate)
{
    if (!gate)
        return;
    // Later: a store notification may be on its way through the gate.
    gate->hide();
    gate->setParent(nullptr);
    gate->deleteLater();
}

} // namespace

// Each of these is read once in the constructor, which then keeps the returned reference.
AppUpdateBlockCoordinator& AppUpdateListenerDependencies::coordinatorOrInstance() const
{
    return coordinator ? *coordinator : AppUpdateBlockCoordinator::instance();
}

DesktopUpdateService& AppUpdateListenerDependencies::desktopOrInstance() const
{
    return desktop ? *desktop : DesktopUpdateService::instance();
}

BootstrapStateStore& AppUpdateListenerDependencies::bootstrapOrInstance() const
{
    return bootstrap ? *bootstrap : BootstrapStateStore::instance();
}

// The service pointers stay null, so the listener uses the process instances.
AppUpdateListenerDependencies AppUpdateListenerDependencies::processWide()
{
    AppUpdateListenerDependencies dependencies;
    dependencies.presenter = std::make_shared<OverlayUpdatePresenter>();
    dependencies.runChecks = true;
    return dependencies;
}

// m_coordinator, m_desktop and m_bootstrap are built from m_dependencies, so it must stay declared
// before them in the class.
AppUpdateListener::AppUpdateListener(QWidget* child, LocalizationHost& localization,
                                     Dependencies dependencies, QWidget* parent)
    : QWidget(parent), m_child(child), m_localization(localization),
      m_dependencies(std::move(dependencies)),
      m_coordinator(m_dependencies.coordinatorOrInstance()),
      m_desktop(m_dependencies.desktopOrInstance()),
      m_bootstrap(m_dependencies.bootstrapOrInstance())
{
    setObjectName(QStringLiteral("appUpdateListener"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);

    m_coordinator.bind();
    // The three listener ids are kept for the destructor, which removes them.
    m_coordinatorListener = m_coordinator.addListener([this] { refresh(); });
    m_desktopListener = m_desktop.addListener([this] { refresh(); });
    m_bootstrapListener = m_bootstrap.addListener([this] { refresh(); });
    if (m_dependencies.presenter)
        m_desktop.setPresenter(m_dependencies.presenter);
    if (m_dependencies.runChecks) {
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) { onApplicationStateChanged(state); });
        // The post-frame callback may run after this widget is gone; the QPointer turns that into
        // a no-op.
        const QPointer<AppUpdateListener> self(this);
        FrameScheduler::instance().addPostFrameCallback([self] {
            if (self)
                startDetached(self->m_desktop.checkForUpdateOnColdStart(),
                              QStringLiteral("cold-start update check"));
        });
    }
    // Covers a block already in force before any notification arrives.
    refresh();
}

AppUpdateListener::~AppUpdateListener()
{
    // Listeners go first so no refresh runs on a half-destroyed widget while the overlay closes.
    m_coordinator.removeListener(m_coordinatorListener);
    m_desktop.removeListener(m_desktopListener);
    m_bootstrap.removeListener(m_bootstrapListener);
    closeOverlay();
}

void AppUpdateListener::onApplicationStateChanged(Qt::ApplicationState state)
{
    // Also the window coming back from the tray.
    if (state == Qt::ApplicationActive)
        m_desktop.onForeground();
}

// Runs on every notification, so each step has to be repeatable: opening and showing a gate do
// nothing when they are already done.
void AppUpdateListener::refresh()
{
    if (!m_coordinator.isBlocking()) {
        closeOverlay();
        return;
    }
    openOverlay();
    // Without an overlay host nothing opens; a later notification tries again.
    if (!m_overlay)
        return;
    // The desktop gate wins: it can lead to the download.
    if (m_desktop.mandatoryUpdate())
        showDesktopGate();
    else
        showBootstrapGate();
}

void AppUpdateListener::openOverlay()
{
    // One overlay at a time; later refreshes only change the gate inside it.
    if (m_overlay)
        return;
    OverlayHost* host =
        m_dependencies.overlays ? m_dependencies.overlays() : OverlayHost::current();
    if (!host)
        return;
    m_host = host;
    // Created without a parent and handed to the host; the open task runs detached, and failures
    // get the given label.
    auto* overlay = new BlockingOverlay;
    m_overlay = overlay;
    OverlayOptions options;
    options.kind = OverlayKind::fullWindow;
    options.barrierDismissible = false;
    startDetached(host->open(overlay, options), QStringLiteral("update blocking screen"));
}

void AppUpdateListener::closeOverlay()
{
    // Closed through the host only while both still exist; the pointers are reset either way so
    // the next block opens a fresh overlay.
    if (m_overlay && m_host)
        m_host->close(m_overlay);
    m_overlay = nullptr;
    m_desktopGate = nullptr;
    m_bootstrapGate = nullptr;
}

void AppUpdateListener::showDesktopGate()
{
    // refresh only calls this after mandatoryUpdate() returned a value, so the dereference has
    // one.
    const UpdateInfo& update = *m_desktop.mandatoryUpdate();
    // An existing desktop gate takes the new record in place and keeps its busy and opened state.
    if (m_desktopGate) {
        m_desktopGate->apply(update);
        return;
    }
    dropGate(m_bootstrapGate);
    m_bootstrapGate = nullptr;
    m_desktopGate = new DesktopMandatoryUpdateGate(update, m_localization, m_desktop);
    // The cast holds because m_overlay is only ever set to a BlockingOverlay in openOverlay.
    static_cast<BlockingOverlay*>(m_overlay.data())->setGate(m_desktopGate);
}

void AppUpdateListener::showBootstrapGate()
{
    // The bootstrap gate is passed the store and needs no record, so an existing one stays as it
    // is.
    if (m_bootstrapGate)
        return;
    dropGate(m_desktopGate);
    m_desktopGate = nullptr;
    m_bootstrapGate =
        new MandatoryUpdateGate(m_localization, m_bootstrap, m_dependencies.urlLauncher);
    static_cast<BlockingOverlay*>(m_overlay.data())->setGate(m_bootstrapGate);
}

} // namespace velmo
