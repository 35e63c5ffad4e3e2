/*
 * Keeps the four privacy-notice flags in the preferences store and applies them to file logging
 * and analytics. Reads tolerate a mistyped flag or an unreadable store and fall back to defaults;
 * writes let store failures through. A choice first writes every flag, then applies file logging,
 * then analytics and the consent report. Failures while applying are swallowed.
 */
#include "core/services/privacy/privacy_consent_store.h"

#include "core/services/analytics/analytics_service.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"
#include "platform/preferences_store.h"

namespace velmo {

namespace {

constexpr const char* kNoticeShown = "privacy_notice_shown";
constexpr const char* kNoticeAccepted = "privacy_notice_accepted";
constexpr const char* kAllowAnalytics = "privacy_allow_analytics";
constexpr const char* kAllowFileLogs = "privacy_allow_file_logs";
const QString kCategory = QStringLiteral("privacy");

QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A value of another kind than a flag counts as absent.
std::optional<bool> flagIn(const PreferencesStore& store, const char* key)
{
    // Only a type error is handled here. Any other store failure propagates to `readFlag`, which
    // absorbs it, or to the static `resolved*` functions, which do not.
    try {
        return store.getBool(QString::fromLatin1(key));
    } catch (const PreferenceTypeError&) {
        AppLogger::warning(QStringLiteral("Privacy preference %1 is not a flag; using its default")
                               .arg(QLatin1String(key)),
                           kCategory);
        return std::nullopt;
    }
}

// Swallows every failure, so storing a choice never fails because the logger did.
QCoro::Task<void> applyFileLogging(bool enabled)
{
    try {
        if (enabled) {
            co_await AppLogger::setFileLoggingEnabled(true);
        } else {
            // Emptied while their paths are still known, then closed.
            try {
                // A failed clear does not stop file logging from being switched off.
                co_await AppLogger::clearLogs();
            } catch (...) {
            }
            co_await AppLogger::setFileLoggingEnabled(false);
        }
        // Logged only when the switch succeeded.
        AppLogger::system(QStringLiteral("File logging preference set: ") + flagText(enabled));
    } catch (...) {
    }
}

void applyAnalyticsCollection(bool enabled)
{
    // No analytics is collected on this platform; the log line is the whole effect.
    AppLogger::system(QStringLiteral("Analytics collection enabled: ") + flagText(enabled));
}

// A failed report is swallowed.
QCoro::Task<void> reportConsentChange(bool accepted)
{
    try {
        co_await AnalyticsService::analyticsConsentChanged(accepted ? QStringLiteral("accepted")
                                                                    : QStringLiteral("rejected"));
    } catch (...) {
    }
}

} // namespace

// Delegates with `PreferencesStore::shared` as the source, so the store is fetched again on every
// read and write.
PrivacyConsentStore::PrivacyConsentStore() : PrivacyConsentStore(&PreferencesStore::shared)
{
}

PrivacyConsentStore::PrivacyConsentStore(StoreSource store) : m_store(std::move(store))
{
}

PrivacyConsentStore& PrivacyConsentStore::instance()
{
    // Built on first use and shared for the rest of the process.
    static PrivacyConsentStore store;
    return store;
}

std::optional<bool> PrivacyConsentStore::readFlag(const char* key) const
{
    try {
        // Opening the store through `m_store()` may also throw; that is caught here and read as
        // absent.
        return flagIn(*m_store(), key);
    } catch (...) {
        AppLogger::warning(QStringLiteral("Privacy preferences unreadable: %1")
                               .arg(describeException(std::current_exception())),
                           kCategory);
        return std::nullopt;
    }
}

void PrivacyConsentStore::writeFlag(const char* key, bool value)
{
    // Not caught: a store failure reaches the caller of the public setter.
    m_store()->setBool(QString::fromLatin1(key), value);
}

bool PrivacyConsentStore::hasShownNotice() const
{
    return readFlag(kNoticeShown).value_or(false);
}

bool PrivacyConsentStore::allowAnalytics() const
{
    // False until the notice was shown. After that it is true unless refused: shown with no
    // analytics flag stored gives true, while not shown gives false whatever the flag.
    return hasShownNotice() && readFlag(kAllowAnalytics).value_or(true);
}

bool PrivacyConsentStore::allowFileLogs() const
{
    // Defaults to allowed even before the notice was shown.
    return readFlag(kAllowFileLogs).value_or(true);
}

bool PrivacyConsentStore::resolvedAnalyticsEnabled(const PreferencesStore& store)
{
    // Same rule as `allowAnalytics`, but a store failure other than a mistyped flag throws here.
    return flagIn(store, kNoticeShown).value_or(false) &&
           flagIn(store, kAllowAnalytics).value_or(true);
}

bool PrivacyConsentStore::resolvedFileLogsEnabled(const PreferencesStore& store)
{
    return flagIn(store, kAllowFileLogs).value_or(true);
}

QCoro::Task<void> PrivacyConsentStore::acceptAll()
{
    co_await applyChoices(true, true, true);
}

QCoro::Task<void> PrivacyConsentStore::rejectOptional()
{
    co_await applyChoices(false, false, false);
}

QCoro::Task<void> PrivacyConsentStore::saveCustom(bool analyticsAllowed, bool fileLogsAllowed)
{
    co_await applyChoices(analyticsAllowed, fileLogsAllowed, true);
}

QCoro::Task<void> PrivacyConsentStore::applyChoices(bool analyticsAllowed, bool fileLogsAllowed,
                                                    bool accepted)
{
    // All four flags are written before anything is applied. If one write throws, the earlier
    // flags stay written and nothing is applied.
    writeFlag(kNoticeShown, true);
    writeFlag(kNoticeAccepted, accepted);
    writeFlag(kAllowAnalytics, analyticsAllowed);
    writeFlag(kAllowFileLogs, fileLogsAllowed);

    co_await applyFileLogging(fileLogsAllowed);
    // On enabling, collection is switched on before the change is reported; on disabling, the
    // report goes first and collection is switched off after.
    if (analyticsAllowed) {
        applyAnalyticsCollection(true);
        co_await reportConsentChange(true);
    } else {
        co_await reportConsentChange(false);
        applyAnalyticsCollection(false);
    }
}

QCoro::Task<void> PrivacyConsentStore::setAnalyticsEnabled(bool enabled)
{
    // Leaves the notice flags alone, so `allowAnalytics` stays false until the notice was shown,
    // and no consent change is reported.
    writeFlag(kAllowAnalytics, enabled);
    applyAnalyticsCollection(enabled);
    co_return;
}

QCoro::Task<void> PrivacyConsentStore::setFileLogsEnabled(bool enabled)
{
    writeFlag(kAllowFileLogs, enabled);
    co_await applyFileLogging(enabled);
}

} // namespace velmo
