#pragma once

#include "core/services/cache/base_cache_service.h"

#include <QCoroTask>
#include <QString>

#include <chrono>

namespace velmo {

struct AppCacheTimings {
    std::chrono::milliseconds languageTtl = std::chrono::days(3650);
    // The switches turn back to their defaults this long after they were last set.
    std::chrono::milliseconds switchTtl = std::chrono::days(7);
    std::chrono::milliseconds favoritesTtl = std::chrono::days(365);
};

// The user's choices kept in the application cache: the language and whether it was picked by
// hand, and the switches of the settings. Each expires like any cache entry and then reads as
// its default again.
class AppCacheUserPrefs : public BaseCacheService {
public:
    AppCacheUserPrefs(CacheEnvironment environment, AppCacheTimings timings);

    QCoro::Task<Result<QString>> getUserLanguage();
    // Stores the language and, once that is stored, that it was chosen by hand.
    QCoro::Task<Result<void>> setUserLanguage(QString languageCode);
    // False when never chosen.
    QCoro::Task<Result<bool>> isLanguageManuallySelected();
    // A language stored before the flag existed counts as chosen by hand.
    QCoro::Task<void> migrateLanguageManualFlagIfNeeded();

    QCoro::Task<Result<bool>> getSmartCacheEnabled();
    QCoro::Task<Result<void>> setSmartCacheEnabled(bool enabled);
    QCoro::Task<Result<bool>> getBackgroundOptimization();
    QCoro::Task<Result<void>> setBackgroundOptimization(bool enabled);
    QCoro::Task<Result<bool>> getKillSwitchEnabled();
    QCoro::Task<Result<bool>> getAlwaysEnableKillSwitchOnSwitch();

protected:
    const AppCacheTimings& timings() const { return m_timings; }

private:
    QCoro::Task<Result<bool>> readSwitch(QString getter, QString key, bool defaultValue);
    QCoro::Task<Result<void>> writeSwitch(QString setter, QString key, bool value);

    AppCacheTimings m_timings;
};

} // namespace velmo
