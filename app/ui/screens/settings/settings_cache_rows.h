#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "platform/json.h"

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace velmo {

class AppLocalizations;
class PreferencesStore;

// The cache's size as every screen writes sizes (`LocalizedFormat::size`).
QString formatCacheBytes(const AppLocalizations& l10n, qint64 bytes);

// The figures of the settings snapshot's cache statistics; a missing one reads as 0 or false.
struct CacheStatsSummary {
    qint64 fileCount = 0;
    qint64 validConfigs = 0;
    qint64 expiredConfigs = 0;
    qint64 totalBytes = 0;
    qint64 serverCount = 0;
    bool serverListValid = false;
    qint64 cacheAgeMinutes = 0;

    static CacheStatsSummary from(const nlohmann::ordered_json& stats);
};

// The subtitle of the cache management row: the loading text until statistics exist.
QString cacheRowSubtitle(const AppLocalizations& l10n,
                         const std::optional<nlohmann::ordered_json>& stats);

// The lines of the cache details dialog, in order; the two headings are bold.
struct CacheDetailsLine {
    QString text;
    bool heading = false;
};
QList<CacheDetailsLine> cacheDetailsLines(const AppLocalizations& l10n,
                                          const CacheStatsSummary& summary);

// The alert that shows the lines, with one Close button.
QWidget* makeCacheDetailsDialog(const AppLocalizations& l10n, const CacheStatsSummary& summary,
                                std::function<void()> close);

// What clear-all-cache removes from the preferences, in this order.
const QStringList& clearedCachePreferenceKeys();

struct CacheClearing {
    std::function<std::shared_ptr<PreferencesStore>()> preferences;
    // The profile cache's clearing; its failure is ignored.
    std::function<QCoro::Task<void>()> clearProfileCache;
};

// Removes the keys one after the other (a failure ends it and reaches the caller), then
// clears the profile cache.
QCoro::Task<void> clearAllCache(CacheClearing clearing);

} // namespace velmo
