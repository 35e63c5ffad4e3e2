/*
 * Runs start-up as one coroutine whose steps come from the caller's hooks, and skips each step
 * whose hook is empty. The steps are error reporting, an optional single-instance claim, file
 * logging by consent, the services, the first window show and the root view. Failures in the
 * logging, service and window steps are logged rather than passed up, so start-up goes on to the
 * root view.
 */
#include "app_start.h"

#include "core/error_handling/error_handler.h"
#include "core/exceptions/app_exceptions.h"
#include "core/network/windows_tls_bootstrap.h"
#include "core/services/desktop/desktop_window_service.h"
#include "core/services/privacy/privacy_consent_store.h"
#include "core/utils/async_utils.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"
#include "platform/preferences_store.h"

#include <QCoreApplication>
#include <QTimer>

namespace velmo {

namespace {

const QString systemCategory = QStringLiteral("system");

// With no shared store the answer is also consent; otherwise the privacy store's resolved setting
// decides.
bool fileLogsConsented()
{
    // An unreadable store counts as consent: the log is what tells why it is unreadable.
    try {
        const auto store = PreferencesStore::shared();
        return !store || PrivacyConsentStore::resolvedFileLogsEnabled(*store);
    } catch (...) {
        return true;
    }
}

// If a consent fails to apply, it tries once more with logging on and swallows a second failure.
// Example: consent true and the first call throws, so failed is true and logging is enabled again;
// consent false and a failure returns at once.
QCoro::Task<void> applyFileLogging(bool consent)
{
    bool failed = false;
    try {
        co_await AppLogger::setFileLoggingEnabled(consent);
        if (!consent)
            AppLogger::system(QStringLiteral("File logging disabled by privacy or web mode"));
    } catch (...) {
        failed = true;
    }
    // A refusal stays a refusal even when switching failed; only a consent falls back to on.
    if (!failed || !consent)
        co_return;
    try {
        co_await AppLogger::setFileLoggingEnabled(true);
    } catch (...) {
    }
}

// The follow-up runs only when initialization finished without throwing; a failure is logged with
// its stack trace and not rethrown.
QCoro::Task<void> initializeServices(const std::function<QCoro::Task<void>()>& initialize,
                                     const std::function<void()>& afterwards)
{
    try {
        co_await initialize();
        AppLogger::system(QStringLiteral("Core services initialized"));
        if (afterwards)
            afterwards();
    } catch (...) {
        const auto failure = std::current_exception();
        AppLogger::error(QStringLiteral("Core service initialization failed"), systemCategory,
                         describeException(failure), stackTraceOf(failure));
    }
}

// Shows and focuses the window twice, the second time always on top, with the fixed constraints
// applied in between when there is a service. A failure logs a warning and returns without
// starting the timer.
QCoro::Task<void> firstShow(WindowManager& windows, DesktopWindowService* service,
                            AppStartTimings timings)
{
    try {
        co_await windows.setTitleBarHidden(true);
        co_await windows.show();
        co_await windows.focus();
        if (service)
            co_await service->applyFixedWindowConstraints();
        co_await windows.setAlwaysOnTop(true);
        co_await windows.show();
        co_await windows.focus();
    } catch (...) {
        AppLogger::warning(QStringLiteral("First window show failed: ") +
                               describeException(std::current_exception()),
                           QStringLiteral("desktop"));
        co_return;
    }
    // A timer rather than an awaited pause: a process ended meanwhile leaves no frame behind.
    QTimer::singleShot(timings.onTopPause, QCoreApplication::instance(), [&windows] {
        startDetached(windows.setAlwaysOnTop(false), QStringLiteral("first window show"));
    });
}

} // namespace

// A failure here is only logged, so a hand-over never ends in an error.
QCoro::Task<void> bringWindowForward(WindowManager& windows)
{
    try {
        co_await windows.show();
        co_await windows.focus();
    } catch (...) {
        AppLogger::warning(QStringLiteral("Could not bring the window forward: ") +
                               describeException(std::current_exception()),
                           QStringLiteral("desktop"));
    }
}

QCoro::Task<AppStartOutcome> runAppStart(QStringList arguments, AppStartHooks hooks)
{
    co_await WindowsTlsBootstrap::ensureInitialized();
    ErrorHandler::initialize();
    if (hooks.afterErrorHooks)
        hooks.afterErrorHooks();

    // Before anything is read or written: a later launch must leave the running one's state
    // and logs alone.
    if (hooks.guard) {
        WindowManager* windows = hooks.windows;
        SingleInstanceGuard::Hooks guardHooks;
        // The running instance brings its window forward on a hand-over; the passed arguments are
        // not used here.
        guardHooks.onHandOver = [windows](const QStringList&) {
            if (windows)
                startDetached(bringWindowForward(*windows), QStringLiteral("instance hand-over"));
        };
        guardHooks.log = [](const QString& line) { AppLogger::warning(line, systemCategory); };
        SingleInstanceGuard& guard = hooks.guard(std::move(guardHooks));
        const auto claim = co_await guard.claim(arguments);
        // A handed-over launch stops here and skips logging, services, window and root view.
        if (claim == SingleInstanceGuard::Claim::handedOver) {
            if (hooks.exitAtOnce)
                hooks.exitAtOnce();
            co_return AppStartOutcome::handedOver;
        }
    }

    // Not awaited: start-up continues while the logger switches.
    startDetached(applyFileLogging(fileLogsConsented()), QStringLiteral("file logging"));
    AppLogger::system(QStringLiteral("App startup"));

    if (hooks.initializeRegistry)
        co_await initializeServices(hooks.initializeRegistry, hooks.afterRegistry);

    if (hooks.windows) {
        WindowManager& windows = *hooks.windows;
        try {
            co_await windows.ensureInitialized();
            // The service is looked up only after the manager initialized; with none, firstShow
            // skips the fixed constraints.
            DesktopWindowService* service = hooks.windowService ? hooks.windowService() : nullptr;
            // The callback copies the timings but holds the manager by reference.
            windows.waitUntilReadyToShow(WindowOptions{},
                                         [&windows, service, timings = hooks.timings] {
                                             startDetached(firstShow(windows, service, timings),
                                                           QStringLiteral("first window show"));
                                         });
        } catch (...) {
            AppLogger::error(QStringLiteral("Window manager initialization failed: ") +
                                 describeException(std::current_exception()),
                             QStringLiteral("desktop"));
        }
    }

    // The root view starts even when the services or the window failed.
    if (hooks.startRoot)
        hooks.startRoot(arguments);
    co_return AppStartOutcome::running;
}

} // namespace velmo
