/*
 * Answers the window manager's close, resize and maximise events by starting a detached task for
 * each. Resizes and maximises lead to a pass that pins the window at kWindowSize, with a hidden
 * title bar and no resizing. A close goes to the tray, to the tray's Exit or to a minimise,
 * depending on what the tray lookup gave at initialisation. The listener is added in
 * initialisation and removed on disposal, on a failed start and in the destructor. m_applying
 * stops passes from overlapping, and m_lastConstraintsMs lets the resizes a pass causes itself be
 * ignored.
 */
#include "core/services/desktop/desktop_window_service.h"

#include "core/exceptions/app_exceptions.h"
#include "core/services/desktop/desktop_ports.h"
#include "core/services/desktop/system_tray_service.h"
#include "core/utils/application_scope.h"
#include "core/utils/async_utils.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"
#include "platform/app_lifecycle.h"

namespace velmo {

namespace {

const QString desktopCategory = QStringLiteral("desktop");

} // namespace

DesktopWindowService::DesktopWindowService(WindowManager& windows,
                                           std::function<SystemTrayService*()> tray,
                                           const Clock& clock)
    : BaseManagedService(QStringLiteral("DesktopWindowService"), ServicePriority::low,
                         TypeKey::of<DesktopWindowService>()),
      m_windows(windows), m_trayLookup(std::move(tray)), m_clock(clock)
{
}

DesktopWindowService::~DesktopWindowService()
{
    // Only an initialised service is still registered, because both a failed initialisation and
    // disposal have already removed the listener.
    if (m_initialized)
        m_windows.removeListener(this);
}

DesktopWindowService& DesktopWindowService::instance()
{
    WindowManager* windows = DesktopPorts::windowManager();
    if (!windows)
        throw ServiceException(QStringLiteral("No application window"));
    // The lookup given to the service finds the tray service only when a tray port is installed,
    // so without one m_tray stays null and a close minimises the window.
    return ApplicationScope::single<DesktopWindowService>([windows] {
        return std::make_unique<DesktopWindowService>(*windows, [] {
            return DesktopPorts::systemTray() ? &SystemTrayService::instance() : nullptr;
        });
    });
}

QCoro::Task<ServiceHealth> DesktopWindowService::checkHealth()
{
    // Before initialisation the state is reported as unknown, not as a failure.
    co_return m_initialized ? ServiceHealth::healthy : ServiceHealth::unknown;
}

QCoro::Task<void> DesktopWindowService::performInitialization()
{
    // A second initialisation would add this listener again, so it is skipped.
    if (m_initialized) {
        AppLogger::info(QStringLiteral("DesktopWindowService already initialized; skipping"),
                        desktopCategory);
        co_return;
    }
    try {
        AppLogger::info(QStringLiteral("Initializing DesktopWindowService"), desktopCategory);
        // The listener is added before the awaits, and the catch removes it again, so a failed
        // start leaves no listener behind.
        m_windows.addListener(this);
        co_await m_windows.setPreventClose(true);
        // The tray is looked up here rather than at construction, so this is the tray service as
        // it is when the window starts. A lookup that throws fails the initialisation.
        m_tray = m_trayLookup ? m_trayLookup() : nullptr;
        m_initialized = true;
        AppLogger::info(QStringLiteral("DesktopWindowService initialized"), desktopCategory);
    } catch (...) {
        m_windows.removeListener(this);
        AppLogger::error(QStringLiteral("Failed to initialize DesktopWindowService: ") +
                             describeException(std::current_exception()),
                         desktopCategory);
        throw;
    }
}

QCoro::Task<void> DesktopWindowService::performDisposal()
{
    if (!m_initialized)
        co_return;
    m_windows.removeListener(this);
    m_initialized = false;
}

QCoro::Task<void> DesktopWindowService::applyFixedWindowConstraints()
{
    if (m_applying)
        co_return;
    // This is set before the first await, so a resize event raised by these same calls in the
    // middle of the pass is dropped instead of starting a second pass.
    m_applying = true;
    try {
        co_await m_windows.setTitleBarHidden(true);
        co_await m_windows.setResizable(false);
        // Minimum and maximum both equal the size, 420 by 842, so dragging cannot change it.
        co_await m_windows.setMinimumSize(kWindowSize);
        co_await m_windows.setMaximumSize(kWindowSize);
        co_await m_windows.setSize(kWindowSize);
        const bool maximized = co_await m_windows.isMaximized();
        if (maximized)
            co_await m_windows.unmaximize();
        // The stamp is taken only when every step succeeds. A failed pass keeps the old stamp, so
        // the next resize runs a new pass.
        m_lastConstraintsMs = m_clock.monotonicMs();
    } catch (...) {
        AppLogger::error(QStringLiteral("Failed to apply window constraints: ") +
                             describeException(std::current_exception()),
                         desktopCategory);
    }
    // This is cleared outside the try, so a failed pass does not block every later one.
    m_applying = false;
}

QCoro::Task<void> DesktopWindowService::handleWindowResize()
{
    // Example: a pass that ends at 10000 ms makes a resize at 10200 ms its own echo, which is
    // ignored, while a resize at 10300 ms runs a new pass. Before any complete pass, every resize
    // runs one.
    if (m_lastConstraintsMs && m_clock.monotonicMs() - *m_lastConstraintsMs < kOwnResizeMs)
        co_return;
    co_await applyFixedWindowConstraints();
}

QCoro::Task<void> DesktopWindowService::handleWindowMaximize()
{
    try {
        co_await m_windows.unmaximize();
    } catch (...) {
        // The pass below unmaximises again and logs what fails.
    }
    co_await applyFixedWindowConstraints();
}

QCoro::Task<void> DesktopWindowService::handleWindowClose()
{
    // Failures are swallowed because this runs detached from a window event and has no caller to
    // report to.
    try {
        // The window goes to the tray only when a tray service exists and has finished
        // initialising.
        const bool toTray = m_tray && m_tray->isInitialized();
        if (!toTray && m_tray) {
            // Hidden with no tray icon the window could never be brought back, and the tray's
            // Exit would be out of reach: closing is the way out.
            AppLogger::info(QStringLiteral("Intercepting window close; no system tray, exiting"),
                            desktopCategory);
            co_await m_tray->exitApplication();
            co_return;
        }
        // No tray service was found, so the window is only minimised, not hidden.
        if (!toTray) {
            AppLogger::info(QStringLiteral("Intercepting window close; no system tray, minimizing"),
                            desktopCategory);
            co_await m_windows.minimize();
            co_return;
        }
        AppLogger::info(QStringLiteral("Intercepting window close; minimizing to tray"),
                        desktopCategory);
        // The window is hidden first; the tray then drops it from the taskbar and logs its notice.
        co_await m_windows.hide();
        co_await m_tray->minimizeToTray();
        AppLogger::info(QStringLiteral("Window minimized to tray"), desktopCategory);
    } catch (...) {
    }
}

QCoro::Task<void> DesktopWindowService::showMainWindowFromTray()
{
    try {
        co_await m_windows.show();
        co_await m_windows.focus();
        co_await m_windows.setSkipTaskbar(false);
        // The constraint pass runs after the show, so the restored window comes back at the fixed
        // size.
        co_await applyFixedWindowConstraints();
        // Back from the tray counts as resumed: screens reload what may have changed.
        AppLifecycle::instance().raiseResumed();
    } catch (...) {
    }
}

void DesktopWindowService::onWindowClose()
{
    // The listener callback returns at once, and the work goes on as a detached task.
    startDetached(handleWindowClose(), QStringLiteral("window close"));
}

void DesktopWindowService::onWindowResize()
{
    startDetached(handleWindowResize(), QStringLiteral("window resize"));
}

void DesktopWindowService::onWindowMaximize()
{
    startDetached(handleWindowMaximize(), QStringLiteral("window maximise"));
}

} // namespace velmo
