#pragma once

#include <QCoroTask>
#include <QSize>

#include <functional>

namespace velmo {

// What the application asks of its one window before the first show.
struct WindowOptions {
    QSize size{420, 842};
    QSize minimumSize{420, 842};
    QSize maximumSize{420, 842};
    bool center = true;
    bool transparentBackground = true;
    bool skipTaskbar = false;
    bool titleBarHidden = true;
};

// Hears the window's requests that the application decides on.
class WindowListener {
public:
    virtual ~WindowListener() = default;
    virtual void onWindowClose() {}
    virtual void onWindowResize() {}
    virtual void onWindowMaximize() {}
};

// The application's one top-level window. Operations may fail (no window, a platform that
// refuses); a failure is thrown from the task. Where the platform cannot do something
// (position, stay-on-top and focus on Wayland) the operation does nothing.
class WindowManager {
public:
    virtual ~WindowManager() = default;

    virtual QCoro::Task<void> ensureInitialized() = 0;
    // Applies the options now and runs `ready` once the window is first shown (at once when
    // it is shown already).
    virtual void waitUntilReadyToShow(WindowOptions options, std::function<void()> ready) = 0;

    virtual QCoro::Task<void> setTitleBarHidden(bool windowButtonsVisible) = 0;
    virtual QCoro::Task<void> setResizable(bool resizable) = 0;
    virtual QCoro::Task<void> setMinimumSize(QSize size) = 0;
    virtual QCoro::Task<void> setMaximumSize(QSize size) = 0;
    virtual QCoro::Task<void> setSize(QSize size) = 0;
    virtual QCoro::Task<bool> isMaximized() = 0;
    virtual QCoro::Task<void> unmaximize() = 0;
    virtual QCoro::Task<bool> isVisible() = 0;
    // While set, a close request reaches the listeners instead of closing the window.
    virtual QCoro::Task<void> setPreventClose(bool prevent) = 0;
    virtual QCoro::Task<void> hide() = 0;
    // Restores a minimised window, shows it active and raises it.
    virtual QCoro::Task<void> show() = 0;
    virtual QCoro::Task<void> focus() = 0;
    virtual QCoro::Task<void> minimize() = 0;
    // A hidden window has no taskbar entry; callers hide first, so this has nothing to do
    // beyond what hide and show already do.
    virtual QCoro::Task<void> setSkipTaskbar(bool skip) = 0;
    virtual QCoro::Task<void> setAlwaysOnTop(bool onTop) = 0;
    // Closes the window for good, past any close prevention.
    virtual QCoro::Task<void> destroy() = 0;

    // For the application's own caption: a close request as the frame's button would make
    // it, and a move that follows the pointer while its button is held.
    virtual void requestClose() = 0;
    virtual void startSystemMove() = 0;

    virtual void addListener(WindowListener* listener) = 0;
    virtual void removeListener(WindowListener* listener) = 0;
};

} // namespace velmo
