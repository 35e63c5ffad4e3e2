/*
 * Stores the user's language choice and feature switches as preferences in the base cache, each
 * with a lifetime from AppCacheTimings and version "1.0". A language write also sets a
 * manual-selection flag, and migrateLanguageManualFlagIfNeeded sets that flag when a language is
 * stored but the flag is not. The switch getters and setters go through readSwitch and
 * writeSwitch, which log each call and its outcome under the cache_preference category.
 */
#include "core/services/cache/app_cache_user_prefs.h"

#include "core/utils/logging/app_logger.h"

namespace velmo {

namespace {

const QString kCategory = QStringLiteral("cache_preference");
const QString kVersion = QStringLiteral("1.0");
const QString kSelectedLanguage = QStringLiteral("selected_language");
const QString kLanguageManuallySelected = QStringLiteral("language_manually_selected");

QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

AppCacheUserPrefs::AppCacheUserPrefs(CacheEnvironment environment, AppCacheTimings timings)
    : BaseCacheService(std::move(environment)), m_timings(timings)
{
}

QCoro::Task<Result<QString>> AppCacheUserPrefs::getUserLanguage()
{
    // There is no default, so a language that was never set comes back with no data.
    return getPreference<QString>(kSelectedLanguage);
}

QCoro::Task<Result<void>> AppCacheUserPrefs::setUserLanguage(QString languageCode)
{
    const PreferenceOptions options{m_timings.languageTtl, kVersion, std::nullopt};
    // The language is written first and the flag second, and only if the language write succeeded.
    // A failed flag write returns its own failure even though the language is already stored.
    auto stored = co_await setPreference(kSelectedLanguage, std::move(languageCode), options);
    if (!stored.isSuccess)
        co_return stored;
    co_return co_await setPreference(kLanguageManuallySelected, true, options);
}

QCoro::Task<Result<bool>> AppCacheUserPrefs::isLanguageManuallySelected()
{
    auto result = co_await getPreference<bool>(kLanguageManuallySelected, false);
    // A successful read that carried no data is filled with false so callers always see a value; a
    // failed read keeps its empty data.
    if (result.isSuccess)
        result.data = result.data.value_or(false);
    co_return result;
}

QCoro::Task<void> AppCacheUserPrefs::migrateLanguageManualFlagIfNeeded()
{
    const auto manual = co_await isLanguageManuallySelected();
    // An already set flag skips the work; a failed read of the flag still goes on to check the
    // language.
    if (manual.isSuccess && manual.data.value_or(false))
        co_return;
    const auto language = co_await getUserLanguage();
    // Only a non-empty stored language sets the flag, and the result of that write is ignored.
    if (language.isSuccess && language.data && !language.data->isEmpty())
        co_await setPreference(kLanguageManuallySelected, true,
                               {m_timings.languageTtl, kVersion, std::nullopt});
}

QCoro::Task<Result<bool>> AppCacheUserPrefs::getSmartCacheEnabled()
{
    // Smart cache and background optimisation default to on; the two kill-switch settings default
    // to off.
    return readSwitch(QStringLiteral("getSmartCacheEnabled"), QStringLiteral("smart_cache_enabled"),
                      true);
}

QCoro::Task<Result<void>> AppCacheUserPrefs::setSmartCacheEnabled(bool enabled)
{
    return writeSwitch(QStringLiteral("setSmartCacheEnabled"),
                       QStringLiteral("smart_cache_enabled"), enabled);
}

QCoro::Task<Result<bool>> AppCacheUserPrefs::getBackgroundOptimization()
{
    return readSwitch(QStringLiteral("getBackgroundOptimization"),
                      QStringLiteral("background_optimization_enabled"), true);
}

QCoro::Task<Result<void>> AppCacheUserPrefs::setBackgroundOptimization(bool enabled)
{
    return writeSwitch(QStringLiteral("setBackgroundOptimization"),
                       QStringLiteral("background_optimization_enabled"), enabled);
}

QCoro::Task<Result<bool>> AppCacheUserPrefs::getKillSwitchEnabled()
{
    return readSwitch(QStringLiteral("getKillSwitchEnabled"), QStringLiteral("kill_switch_enabled"),
                      false);
}

QCoro::Task<Result<bool>> AppCacheUserPrefs::getAlwaysEnableKillSwitchOnSwitch()
{
    return readSwitch(QStringLiteral("getAlwaysEnableKillSwitchOnSwitch"),
                      QStringLiteral("always_enable_kill_switch_on_switch"), false);
}

QCoro::Task<Result<bool>> AppCacheUserPrefs::readSwitch(QString getter, QString key,
                                                        bool defaultValue)
{
    AppLogger::info(QStringLiteral("AppCacheService.%1() called").arg(getter), kCategory);
    auto result = co_await getPreference<bool>(std::move(key), defaultValue);
    // A read with no data logs "null"; a successful read of true logs "getSmartCacheEnabled
    // result: true, success: true".
    AppLogger::info(QStringLiteral("%1 result: %2, success: %3")
                        .arg(getter, result.data ? flagText(*result.data) : QStringLiteral("null"),
                             flagText(result.isSuccess)),
                    kCategory);
    co_return result;
}

QCoro::Task<Result<void>> AppCacheUserPrefs::writeSwitch(QString setter, QString key, bool value)
{
    AppLogger::info(QStringLiteral("AppCacheService.%1(%2) called").arg(setter, flagText(value)),
                    kCategory);
    // Every switch shares switchTtl and version "1.0".
    auto result = co_await setPreference(std::move(key), value,
                                         {m_timings.switchTtl, kVersion, std::nullopt});
    AppLogger::info(
        QStringLiteral("%1 result: success: %2").arg(setter, flagText(result.isSuccess)),
        kCategory);
    // A failure is logged twice: once as info with success false, and once as an error that
    // carries the error text when there is one.
    if (!result.isSuccess)
        AppLogger::error(QStringLiteral("%1 error").arg(setter), kCategory,
                         result.error ? std::optional(result.error->toString()) : std::nullopt);
    co_return result;
}

} // namespace velmo
