/*
 * Reads, sets and clears the pending-notice flags in the preferences store, opening the store anew
 * on each access. Every access goes through tryWith, which traces and swallows any failure. As a
 * result, reads fall back to "not pending", and writes or removals that fail simply do nothing.
 */
#include "core/services/notices/app_notification_coordinator.h"

#include "core/utils/debug_trace.h"
#include "core/utils/uncaught_errors.h"
#include "platform/preferences_store.h"

namespace velmo {

namespace {

const QString kContext = QStringLiteral("AppNotificationCoordinator");

std::shared_ptr<PreferencesStore> open(const AppNotificationCoordinator::StoreSource& store)
{
    // An empty source means the process's shared preferences.
    return store ? store() : PreferencesStore::shared();
}

// Runs `step` on the opened store; any failure counts as nothing done.
template <typename Step>
void tryWith(const AppNotificationCoordinator::StoreSource& store, const char* what, Step step)
{
    try {
        // A source that gives no store skips the step silently.
        if (const auto opened = open(store))
            step(*opened);
    } catch (...) {
        debugTrace(QString::fromLatin1(what) + QStringLiteral(" failed: ") +
                       describeException(std::current_exception()),
                   kContext);
    }
}

bool readFlag(const AppNotificationCoordinator::StoreSource& store, const char* key)
{
    // Stays false when the store fails or the key is absent.
    bool pending = false;
    tryWith(store, "Notice read", [&](PreferencesStore& opened) {
        pending = opened.getBool(QString::fromLatin1(key)).value_or(false);
    });
    return pending;
}

void remove(const AppNotificationCoordinator::StoreSource& store,
            std::initializer_list<const char*> keys)
{
    // Each key gets its own attempt, so one failed removal does not keep the others from running.
    for (const char* key : keys)
        tryWith(store, "Notice removal",
                [key](PreferencesStore& opened) { opened.remove(QString::fromLatin1(key)); });
}

} // namespace

AppNotificationCoordinator::VpnConnectFailed
AppNotificationCoordinator::readVpnConnectFailed(const StoreSource& store)
{
    VpnConnectFailed notice;
    notice.pending = readFlag(store, vpnConnectFailedPendingKey);
    // The body is read only for a pending notice. A failed body read leaves it empty while the
    // notice stays pending.
    if (!notice.pending)
        return notice;
    tryWith(store, "Notice read", [&](PreferencesStore& opened) {
        notice.body = opened.getString(QString::fromLatin1(vpnConnectFailedBodyKey));
    });
    return notice;
}

bool AppNotificationCoordinator::readLeakDetectedPending(const StoreSource& store)
{
    return readFlag(store, leakDetectedPendingKey);
}

bool AppNotificationCoordinator::readEmailVerifiedPending(const StoreSource& store)
{
    return readFlag(store, emailVerifiedPendingKey);
}

void AppNotificationCoordinator::persistLeakDetected(const StoreSource& store)
{
    tryWith(store, "Leak notice write", [](PreferencesStore& opened) {
        opened.setBool(QString::fromLatin1(leakDetectedPendingKey), true);
    });
}

void AppNotificationCoordinator::clearVpnConnectFailed(const StoreSource& store)
{
    // The body is removed along with the flag, so a later flag is not read together with an old
    // error text.
    remove(store, {vpnConnectFailedPendingKey, vpnConnectFailedBodyKey});
}

void AppNotificationCoordinator::clearLeakDetected(const StoreSource& store)
{
    remove(store, {leakDetectedPendingKey});
}

void AppNotificationCoordinator::clearEmailVerified(const StoreSource& store)
{
    remove(store, {emailVerifiedPendingKey});
}

} // namespace velmo
