/*
 * Decides whether a tunnel-session expiry alert is shown. Repeats are held back inside an
 * access-loss window, whose start is kept both in a process-wide static and in the preferences
 * store. markPersistedAccessLossCascade writes both copies. isPersistedCascadeActive pulls a
 * still-open stored start into memory and removes an expired one. When the store fails, the
 * failure is logged and the start held in memory decides on its own.
 */
#include "core/services/auth/account_alert_dedupe.h"

#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"
#include "platform/preferences_store.h"

#include <optional>

namespace velmo {

namespace {

const QString kCategory = QStringLiteral("account");

std::optional<qint64>& cascadeStartMs()
{
    static std::optional<qint64> start;
    return start;
}

// Started within the last window; a start ahead of the clock is not.
bool isOpen(qint64 startMs, qint64 nowMs)
{
    // With a 90000 ms window and a start of 1000: a now of 90999 gives an age of 89999, so the
    // window is open; a now of 91000 closes it; a now of 999 gives a negative age, so it is
    // closed.
    const qint64 age = nowMs - startMs;
    return age >= 0 && age < AccountAlertDedupe::accessLossCascadeWindow.count();
}

void logStoreFailure(const QString& what)
{
    AppLogger::warning(what + describeException(std::current_exception()), kCategory);
}

} // namespace

bool AccountAlertDedupe::shouldShowTunnelSessionExpired(const QString& reason, const Clock& clock)
{
    // The rules are checked in this order and the first match wins. "proactive_timer" is therefore
    // silent, while an exact "timer" is shown even inside an open window.
    if (reason == QLatin1String("getSessionData"))
        return false;
    if (reason.startsWith(QLatin1String("proactive")))
        return false;
    if (reason.contains(QLatin1String("vpn_still_active")))
        return false;
    if (reason == QLatin1String("timer") || reason == QLatin1String("schedule_past_due"))
        return true;
    if (reason == QLatin1String("fcm_push"))
        return false;
    return !isPersistedCascadeActive(clock);
}

bool AccountAlertDedupe::isPersistedCascadeActive(const Clock& clock)
{
    const qint64 now = clock.nowMs();
    const QString key = QString::fromLatin1(accessLossCascadeKey);
    try {
        const std::shared_ptr<PreferencesStore> store = PreferencesStore::shared();
        if (const std::optional<qint64> stored = store->getInt(key)) {
            // A stored start that is still open replaces the one in memory. An expired stored
            // start is removed, but the start held in memory is still checked below.
            if (isOpen(*stored, now))
                cascadeStartMs() = *stored;
            else
                store->remove(key);
        }
    } catch (...) {
        // The window held in memory still counts.
        logStoreFailure(QStringLiteral("Access-loss cascade not read: "));
    }
    const std::optional<qint64> start = cascadeStartMs();
    return start && isOpen(*start, now);
}

void AccountAlertDedupe::markPersistedAccessLossCascade(const Clock& clock)
{
    const qint64 now = clock.nowMs();
    // Memory is set before the store write, so the window holds in this process even if the write
    // fails.
    cascadeStartMs() = now;
    try {
        PreferencesStore::shared()->setInt(QString::fromLatin1(accessLossCascadeKey), now);
    } catch (...) {
        logStoreFailure(QStringLiteral("Access-loss cascade not stored: "));
    }
}

void AccountAlertDedupe::resetCascadeForTests()
{
    cascadeStartMs().reset();
}

} // namespace velmo
