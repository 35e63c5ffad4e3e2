/*
 * Declares the Qt window manager, which filters events on its view and on the view's current
 * top-level. It holds both in QPointers, so a deleted widget reads as null.
 */
#pragma once

#include "platform/window_manager.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace velmo {

// The window manager on the top-level widget that holds the application's view; the view
// may be put into its window after this is made.
class QtWindowManager final : public QObject, public WindowManager {
    Q_OBJECT

public:
    explicit QtWindowManager(QWidget* view);
    ~QtWindowManager() override;

    QCoro::Task<void> ensureInitialized() override;
    void waitUntilReadyToShow(WindowOptions options, std::function<void()> ready) override;
    QCoro::Task<void> setTitleBarHidden(bool windowButtonsVisible) override;
    QCoro::Task<void> setResizable(bool resizable) override;
    QCoro::Task<void> setMinimumSize(QSize size) override;
    QCoro::Task<void> setMaximumSize(QSize size) override;
    QCoro::Task<void> setSize(QSize size) override;
    QCoro::Task<bool> isMaximized() override;
    QCoro::Task<void> unmaximize() override;
    QCoro::Task<bool> isVisible() override;
    QCoro::Task<void> setPreventClose(bool prevent) override;
    QCoro::Task<void> hide() override;
    QCoro::Task<void> show() override;
    QCoro::Task<void> focus() override;
    QCoro::Task<void> minimize() override;
    QCoro::Task<void> setSkipTaskbar(bool skip) override;
    QCoro::Task<void> setAlwaysOnTop(bool onTop) override;
    QCoro::Task<void> destroy() override;
    void requestClose() override;
    void startSystemMove() override;
    void addListener(WindowListener* listener) override;
    void removeListener(WindowListener* listener) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Tracks first, then throws when there is no top-level.
    QWidget& window();
    // Follows the view into whichever top-level holds it.
    void track();
    // Changes one flag in place when a native window exists.
    void setFlag(Qt::WindowType flag, bool on);
    template <typename Call>
    void notify(Call call);

    QPointer<QWidget> m_view;
    QPointer<QWidget> m_window;
    // Set by setPreventClose and cleared by destroy; while it is set, close events are ignored and
    // reported.
    bool m_preventClose = false;
    bool m_wayland = false;
    // Kept when waitUntilReadyToShow finds the window hidden; run and emptied on the next Show.
    std::function<void()> m_ready;
    // Not owned: each listener must be removed before it is destroyed.
    std::vector<WindowListener*> m_listeners;
};

} // namespace velmo
