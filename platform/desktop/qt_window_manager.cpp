/*
 * Drives the top-level window that holds a given view widget, found again by track() since the
 * view can be reparented. Events are filtered on the view, to notice reparenting, and on the
 * window. On the window the filter vetoes close, passes resize, maximize and close to listeners,
 * and fires the deferred ready callback on show. Every window operation goes through window(),
 * which throws when there is no top-level. On Wayland, centering, activation and stay-on-top are
 * skipped.
 */
#include "platform/desktop/qt_window_manager.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <stdexcept>

namespace velmo {

QtWindowManager::QtWindowManager(QWidget* view)
    : m_view(view), m_wayland(QGuiApplication::platformName().startsWith(QStringLiteral("wayland")))
{
    if (m_view)
        m_view->installEventFilter(this);
    track();
}

void QtWindowManager::track()
{
    QWidget* top = m_view ? m_view->window() : nullptr;
    if (top == m_window)
        return;
    // When the view is its own top-level, the view's own filter must stay, so it is not removed
    // here.
    if (m_window && m_window != m_view)
        m_window->removeEventFilter(this);
    m_window = top;
    if (m_window && m_window != m_view)
        m_window->installEventFilter(this);
}

QtWindowManager::~QtWindowManager()
{
    if (m_window)
        m_window->removeEventFilter(this);
    if (m_view)
        m_view->removeEventFilter(this);
}

QWidget& QtWindowManager::window()
{
    track();
    if (!m_window)
        throw std::runtime_error("the application has no window");
    return *m_window;
}

void QtWindowManager::setFlag(Qt::WindowType flag, bool on)
{
    QWidget& target = window();
    // An unchanged flag returns early, so repeated calls cost no window work.
    if (target.windowFlags().testFlag(flag) == on)
        return;
    const Qt::WindowFlags flags = on ? target.windowFlags() | flag : target.windowFlags() & ~flag;
    // A window that exists takes the flags in place: setting them on the widget would destroy
    // and remake the native window, a visible flicker and a new window for the desktop.
    if (QWindow* native = target.windowHandle()) {
        target.overrideWindowFlags(flags);
        native->setFlags(flags);
        return;
    }
    target.setWindowFlags(flags);
}

QCoro::Task<void> QtWindowManager::ensureInitialized()
{
    // Only checks that a window exists, throwing otherwise.
    window();
    co_return;
}

void QtWindowManager::waitUntilReadyToShow(WindowOptions options, std::function<void()> ready)
{
    QWidget& target = window();
    target.setMinimumSize(options.minimumSize);
    target.setMaximumSize(options.maximumSize);
    target.resize(options.size);
    target.setAttribute(Qt::WA_TranslucentBackground, options.transparentBackground);
    if (options.titleBarHidden)
        setFlag(Qt::FramelessWindowHint, true);
    // Centers the requested size, not the frame: 800x600 on an area centered at (960, 520) moves
    // the top-left to (561, 221).
    if (options.center && !m_wayland) {
        if (QScreen* screen =
                target.screen() ? target.screen() : QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(), options.size);
            frame.moveCenter(screen->availableGeometry().center());
            target.move(frame.topLeft());
        }
    }
    // A visible window runs ready on the next event-loop turn; a hidden one waits for its Show
    // event in eventFilter, and only the latest callback is kept.
    if (target.isVisible())
        QTimer::singleShot(0, this, std::move(ready));
    else
        m_ready = std::move(ready);
}

QCoro::Task<void> QtWindowManager::setTitleBarHidden(bool /*windowButtonsVisible*/)
{
    // The application draws its own caption with its own buttons.
    setFlag(Qt::FramelessWindowHint, true);
    co_return;
}

QCoro::Task<void> QtWindowManager::setResizable(bool resizable)
{
    QWidget& target = window();
    // Fixes the current size; passing true changes nothing.
    if (!resizable)
        target.setFixedSize(target.size());
    co_return;
}

QCoro::Task<void> QtWindowManager::setMinimumSize(QSize size)
{
    window().setMinimumSize(size);
    co_return;
}

QCoro::Task<void> QtWindowManager::setMaximumSize(QSize size)
{
    window().setMaximumSize(size);
    co_return;
}

QCoro::Task<void> QtWindowManager::setSize(QSize size)
{
    window().resize(size);
    co_return;
}

QCoro::Task<bool> QtWindowManager::isMaximized()
{
    co_return window().isMaximized();
}

QCoro::Task<void> QtWindowManager::unmaximize()
{
    QWidget& target = window();
    // Clears only the maximized bit and keeps any other state bits.
    target.setWindowState(target.windowState() & ~Qt::WindowMaximized);
    co_return;
}

QCoro::Task<bool> QtWindowManager::isVisible()
{
    QWidget& target = window();
    // A minimized window counts as not visible.
    co_return target.isVisible() && !target.isMinimized();
}

QCoro::Task<void> QtWindowManager::setPreventClose(bool prevent)
{
    window();
    // eventFilter applies it on the next Close event.
    m_preventClose = prevent;
    co_return;
}

QCoro::Task<void> QtWindowManager::hide()
{
    window().hide();
    co_return;
}

QCoro::Task<void> QtWindowManager::show()
{
    QWidget& target = window();
    // A minimized window is restored with showNormal, since show alone leaves it minimized.
    if (target.isMinimized())
        target.showNormal();
    else
        target.show();
    target.raise();
    if (!m_wayland)
        target.activateWindow();
    co_return;
}

QCoro::Task<void> QtWindowManager::focus()
{
    QWidget& target = window();
    if (!m_wayland)
        target.activateWindow();
    co_return;
}

QCoro::Task<void> QtWindowManager::minimize()
{
    window().showMinimized();
    co_return;
}

QCoro::Task<void> QtWindowManager::setSkipTaskbar(bool /*skip*/)
{
    // A hidden window has no taskbar entry and a shown one has its entry: callers hide first.
    window();
    co_return;
}

QCoro::Task<void> QtWindowManager::setAlwaysOnTop(bool onTop)
{
    if (!m_wayland)
        setFlag(Qt::WindowStaysOnTopHint, onTop);
    co_return;
}

QCoro::Task<void> QtWindowManager::destroy()
{
    QWidget& target = window();
    // Clears the veto first so the filter lets this close through.
    m_preventClose = false;
    target.close();
    co_return;
}

void QtWindowManager::requestClose()
{
    track();
    if (m_window)
        m_window->close();
}

void QtWindowManager::startSystemMove()
{
    track();
    if (m_window && m_window->windowHandle())
        m_window->windowHandle()->startSystemMove();
}

void QtWindowManager::addListener(WindowListener* listener)
{
    // A listener added twice is kept once, so it hears each event once.
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void QtWindowManager::removeListener(WindowListener* listener)
{
    std::erase(m_listeners, listener);
}

template <typename Call>
void QtWindowManager::notify(Call call)
{
    // A listener may remove itself while it hears the event.
    const auto listeners = m_listeners;
    // Iterates a copy and rechecks membership, so a listener removed during the loop is skipped.
    for (WindowListener* listener : listeners)
        if (std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end())
            call(*listener);
}

bool QtWindowManager::eventFilter(QObject* watched, QEvent* event)
{
    // Reparenting may move the view into another top-level, so the window is updated before the
    // check below.
    if (watched == m_view && event->type() == QEvent::ParentChange)
        track();
    if (watched != m_window)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Close:
        if (m_preventClose) {
            // Ignored and consumed; listeners hear onWindowClose instead.
            event->ignore();
            notify([](WindowListener& listener) { listener.onWindowClose(); });
            return true;
        }
        break;
    case QEvent::Resize:
        notify([](WindowListener& listener) { listener.onWindowResize(); });
        break;
    case QEvent::WindowStateChange:
        // Only entering the maximized state is reported.
        if (m_window->isMaximized())
            notify([](WindowListener& listener) { listener.onWindowMaximize(); });
        break;
    case QEvent::Show:
        if (m_ready)
            QTimer::singleShot(0, this, std::exchange(m_ready, {}));
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace velmo
