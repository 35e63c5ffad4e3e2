/*
 * Runs the application inside the window: each time the window is created, a fresh view controller
 * starts the engine, the plugins and both channels are attached to that engine, and the view is
 * embedded and watched for presses. The window stays hidden until the engine reports its next
 * frame, and a second frame callback then logs the first paint. Recreation, closing and
 * destruction all go through release.
 */
#include "host/app_view_window.h"

#include "embedding/engine.h"
#include "embedding/view_controller.h"
#include "host/device_channel.h"
#include "host/drag_strip.h"
#include "host/host_diagnostics.h"
#include "host/host_plugins.h"
#include "host/kill_switch_channel.h"

#include <QMouseEvent>
#include <QWindow>

#include <cmath>

namespace velmo {

AppViewWindow::AppViewWindow(AppProject project, Services services)
    : m_project(std::move(project)), m_services(std::move(services))
{
}

AppViewWindow::~AppViewWindow()
{
    release();
}

Engine* AppViewWindow::engine() const
{
    return m_controller ? m_controller->engine() : nullptr;
}

bool AppViewWindow::onWindowCreated()
{
    if (!HostWindow::onWindowCreated())
        return false;
    // The window may be opened again while a controller still exists; releasing first keeps one
    // engine and one set of channels at a time.
    release();
    m_controller =
        std::make_unique<ViewController>(clientArea().size(), m_project, m_services.tracker);
    Engine* engine = m_controller->engine();
    QWidget* view = m_controller->view();
    // Either being null means the application did not start; the controller is kept until the next
    // release, and the window counts as unusable.
    if (!engine || !view) {
        writeHostDiagnostic(
            QStringLiteral("the application did not start: %1").arg(m_controller->startError()));
        return false;
    }
    registerPlugins(*engine);
    m_killSwitchChannel = std::make_unique<KillSwitchChannel>(*engine, m_services.killSwitch);
    m_deviceChannel = std::make_unique<DeviceChannel>(*engine, m_services.machineIdReader);
    embedChild(view);
    view->installEventFilter(this);
    engine->addNextFrameCallback([this] {
        showWindow();
        writeHostDiagnostic(QStringLiteral("window shown after the first frame: \"%1\" %2x%3")
                                .arg(windowTitle())
                                .arg(width())
                                .arg(height()));
        // The next frame is the first one painted into the shown window.
        if (Engine* shown = this->engine())
            shown->addNextFrameCallback(
                [] { writeHostDiagnostic(QStringLiteral("first frame painted")); });
    });
    // Asks for a frame at once so the next-frame callback runs and the hidden window is shown.
    m_controller->forceRedraw();
    return true;
}

void AppViewWindow::onWindowDestroyed()
{
    release();
    HostWindow::onWindowDestroyed();
}

void AppViewWindow::release()
{
    // The channels leave the engine's messenger before the engine goes.
    m_killSwitchChannel.reset();
    m_deviceChannel.reset();
    m_controller.reset();
}

bool AppViewWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Presses reach the view only when the application's widgets left them alone.
    if (m_controller && watched == m_controller->view() &&
        event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        // Press positions are logical pixels while the strip is physical, so they are scaled and
        // floored: at scale 1.5 a press at y 40.4 becomes row 60, still inside the strip.
        const qreal scale = devicePixelRatioF();
        const QPoint physical(int(std::floor(press->position().x() * scale)),
                              int(std::floor(press->position().y() * scale)));
        const int rightEdge = int(std::floor(clientArea().width() * scale));
        if (press->button() == Qt::LeftButton && isInDragStrip(physical, rightEdge) &&
            windowHandle()) {
            windowHandle()->startSystemMove();
            return true;
        }
    }
    return HostWindow::eventFilter(watched, event);
}

} // namespace velmo
