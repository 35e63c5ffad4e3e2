/*
 * Stands in for the application window: every asynchronous operation passes through `step`, which
 * journals it, can hold it on `gate` and can make it throw, and only afterwards do the window
 * fields change. requestMaximize, reportResize and requestClose notify the registered
 * WindowListeners, and firstShow fires the callback stored by waitUntilReadyToShow.
 */
#pragma once

#include "core/utils/async_utils.h"
#include "platform/window_manager.h"

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace velmo::test {

// A window that records each operation in its journal ("setSize 420x842", "hide", ...),
// fails the operations named in `failing`, and holds the one named in `heldOperation` until
// the test opens `gate`.
class FakeWindowManager : public WindowManager {
public:
    QStringList journal;
    QSet<QString> failing;
    // Only the first word of an operation is compared, so "setSize" holds every setSize whatever
    // the size.
    QString heldOperation;
    // All operations held by name wait on this one completer.
    Completer<void> gate;

    bool visible = false;
    bool maximized = false;
    bool minimized = false;
    bool onTop = false;
    bool skipTaskbar = false;
    bool preventClose = false;
    QSize size{800, 600};
    std::vector<WindowListener*> listeners;
    std::function<void()> ready;
    std::optional<WindowOptions> options;

    // What the window manager reports to its listeners.
    void requestMaximize()
    {
        maximized = true;
        // Listeners are notified over a copy of the list, so a listener may add or remove
        // listeners while it is being notified without breaking the loop.
        for (auto* listener : copy())
            listener->onWindowMaximize();
    }
    void reportResize()
    {
        for (auto* listener : copy())
            listener->onWindowResize();
    }
    // The first show: the ready callback runs.
    void firstShow()
    {
        visible = true;
        // std::exchange empties `ready` before the call, so the callback runs at most once, even
        // if firstShow is called again or the callback calls it.
        if (ready)
            std::exchange(ready, {})();
    }

    // Operations with no field to change return step's task directly; the others await it first,
    // so a held or refused operation leaves the fields as they were until it finishes.
    QCoro::Task<void> ensureInitialized() override { return step("ensureInitialized"); }
    void waitUntilReadyToShow(WindowOptions windowOptions, std::function<void()> onReady) override
    {
        journal << "waitUntilReadyToShow";
        options = windowOptions;
        ready = std::move(onReady);
    }
    QCoro::Task<void> setTitleBarHidden(bool) override { return step("setTitleBarHidden"); }
    QCoro::Task<void> setResizable(bool resizable) override
    {
        return step(QStringLiteral("setResizable %1").arg(resizable));
    }
    QCoro::Task<void> setMinimumSize(QSize value) override
    {
        return step("setMinimumSize " + text(value));
    }
    QCoro::Task<void> setMaximumSize(QSize value) override
    {
        return step("setMaximumSize " + text(value));
    }
    QCoro::Task<void> setSize(QSize value) override
    {
        co_await step("setSize " + text(value));
        size = value;
    }
    QCoro::Task<bool> isMaximized() override
    {
        co_await step("isMaximized");
        co_return maximized;
    }
    QCoro::Task<void> unmaximize() override
    {
        co_await step("unmaximize");
        maximized = false;
    }
    QCoro::Task<bool> isVisible() override
    {
        co_await step("isVisible");
        // A minimized window reports not visible even while `visible` is true.
        co_return visible && !minimized;
    }
    QCoro::Task<void> setPreventClose(bool prevent) override
    {
        co_await step(QStringLiteral("setPreventClose %1").arg(prevent));
        preventClose = prevent;
    }
    QCoro::Task<void> hide() override
    {
        co_await step("hide");
        visible = false;
    }
    QCoro::Task<void> show() override
    {
        co_await step("show");
        visible = true;
        minimized = false;
    }
    QCoro::Task<void> focus() override { return step("focus"); }
    QCoro::Task<void> minimize() override
    {
        co_await step("minimize");
        minimized = true;
    }
    QCoro::Task<void> setSkipTaskbar(bool skip) override
    {
        co_await step(QStringLiteral("setSkipTaskbar %1").arg(skip));
        skipTaskbar = skip;
    }
    QCoro::Task<void> setAlwaysOnTop(bool top) override
    {
        co_await step(QStringLiteral("setAlwaysOnTop %1").arg(top));
        onTop = top;
    }
    QCoro::Task<void> destroy() override
    {
        co_await step("destroy");
        visible = false;
    }
    void requestClose() override
    {
        journal << "requestClose";
        // With preventClose off the window closes at once and no listener hears of it; with it on
        // the window stays visible and each listener gets onWindowClose instead.
        if (!preventClose) {
            visible = false;
            return;
        }
        for (auto* listener : copy())
            listener->onWindowClose();
    }
    void startSystemMove() override { journal << "startSystemMove"; }
    void addListener(WindowListener* listener) override
    {
        // Adding a listener twice keeps one entry, so it is notified once.
        if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
            listeners.push_back(listener);
    }
    void removeListener(WindowListener* listener) override { std::erase(listeners, listener); }

    static QString text(QSize value)
    {
        return QStringLiteral("%1x%2").arg(value.width()).arg(value.height());
    }

private:
    std::vector<WindowListener*> copy() const { return listeners; }

    QCoro::Task<void> step(QString operation)
    {
        journal << operation;
        const QString name = operation.section(' ', 0, 0);
        if (name == heldOperation)
            co_await gate.wait();
        // A held operation can still fail once the gate opens, since the failure check follows the
        // wait.
        if (failing.contains(name))
            throw std::runtime_error((name + " refused").toStdString());
    }
};

} // namespace velmo::test
