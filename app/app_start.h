#pragma once

#include "platform/single_instance_guard.h"
#include "platform/window_manager.h"

#include <QCoroTask>
#include <QStringList>

#include <chrono>
#include <functional>

namespace velmo {

class DesktopWindowService;

// The name under which the running program answers later launches.
inline const QString kSingleInstanceName = QStringLiteral("velmo_vpn_unique_identifier");

struct AppStartTimings {
    // How long the first show keeps the window on top of the others.
    std::chrono::milliseconds onTopPause{500};
};

struct AppStartHooks {
    // The host's window; null when there is none.
    WindowManager* windows = nullptr;
    // Makes the guard with these hooks and keeps it for the rest of the process; empty: the
    // launch runs unguarded.
    std::function<SingleInstanceGuard&(SingleInstanceGuard::Hooks)> guard;
    // Right after the error hooks, for what else routes the process's reports.
    std::function<void()> afterErrorHooks;
    // Ends this process with 0 (a later launch that handed over its arguments).
    std::function<void()> exitAtOnce;
    std::function<QCoro::Task<void>()> initializeRegistry;
    // Runs once the registry started; skipped when it failed.
    std::function<void()> afterRegistry;
    std::function<DesktopWindowService*()> windowService;
    std::function<void(const QStringList& arguments)> startRoot;
    AppStartTimings timings;
};

enum class AppStartOutcome { running, handedOver };

// Prepares the process in order: TLS, error hooks, the single-instance claim, preferences,
// file logging (not awaited), the services, the window, then the root view. A later launch
// hands over its arguments before it touches any file and ends. Never fails.
QCoro::Task<AppStartOutcome> runAppStart(QStringList arguments, AppStartHooks hooks);

// What a later launch's hand-over does to the running window.
QCoro::Task<void> bringWindowForward(WindowManager& windows);

} // namespace velmo
