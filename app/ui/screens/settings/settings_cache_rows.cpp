/*
 * Turns the cache statistics JSON from the settings snapshot into display figures, row texts and a
 * details dialog, and clears cached preferences and the profile cache. Every lookup goes through
 * member and numberAt, which read any missing, non-object, non-numeric or non-finite value as 0.
 * CacheStatsSummary::from is the single parse step that cacheRowSubtitle, cacheDetailsLines and
 * the dialog all build on.
 */
#include "ui/screens/settings/settings_cache_rows.h"

#include "ui/home/main_screen_tap_dialogs.h"
#include "ui/navigation/overlay_host.h"
#include "ui/navigation/snack_host.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/theme/premium_ui_tokens.h"

#include "l10n/app_localizations.h"
#include "l10n/localized_format.h"
#include "platform/preferences_store.h"

#include <cmath>
#include <algorithm>

namespace velmo {

using T = PremiumUiTokens;

namespace {

constexpr qint64 kMib = 1024 * 1024;

// Returns null when `object` is not a JSON object or has no `key`, so lookups can be chained
// without type checks.
const nlohmann::ordered_json* member(const nlohmann::ordered_json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// For example {"configCache": {"fileCount": "3"}} gives 0 because the value is a string, and a NaN
// or infinite value also gives 0.
double numberAt(const nlohmann::ordered_json& stats, const char* group, const char* key)
{
    const auto* section = member(stats, group);
    const auto* value = section ? member(*section, key) : nullptr;
    if (!value || !value->is_number())
        return 0;
    const double number = value->get<double>();
    return std::isfinite(number) ? number : 0;
}

// A figure out of range stays at the range's end.
qint64 clampedWhole(double number)
{
    // Just under qint64's maximum of about 9.22e18, so the cast never receives a value it cannot
    // represent.
    constexpr double limit = 9.0e18;
    return static_cast<qint64>(std::clamp(number, -limit, limit));
}

// Fractions are cut off.
qint64 wholeAt(const nlohmann::ordered_json& stats, const char* group, const char* key)
{
    // Truncation goes toward zero: 7.9 becomes 7 and −2.5 becomes −2.
    return clampedWhole(std::trunc(numberAt(stats, group, key)));
}

} // namespace

QString formatCacheBytes(const AppLocalizations& l10n, qint64 bytes)
{
    return LocalizedFormat::size(l10n, bytes);
}

CacheStatsSummary CacheStatsSummary::from(const nlohmann::ordered_json& stats)
{
    CacheStatsSummary summary;
    summary.fileCount = wholeAt(stats, "configCache", "fileCount");
    summary.validConfigs = wholeAt(stats, "configCache", "validConfigs");
    summary.expiredConfigs = wholeAt(stats, "configCache", "expiredConfigs");
    // Megabytes count as 1048576 bytes, so 1.5 gives 1572864. The total is rounded to the nearest
    // byte rather than truncated.
    const double bytes = numberAt(stats, "configCache", "totalSizeMB") * double(kMib);
    summary.totalBytes = clampedWhole(std::round(bytes));
    summary.serverCount = wholeAt(stats, "serverListCache", "serverCount");
    const auto* list = member(stats, "serverListCache");
    const auto* valid = list ? member(*list, "isValid") : nullptr;
    // Only a real JSON true counts; the string "true" or the number 1 reads as false.
    summary.serverListValid = valid && valid->is_boolean() && valid->get<bool>();
    summary.cacheAgeMinutes = wholeAt(stats, "serverListCache", "cacheAge");
    return summary;
}

QString cacheRowSubtitle(const AppLocalizations& l10n,
                         const std::optional<nlohmann::ordered_json>& stats)
{
    // Missing statistics differ from empty ones: an empty object would show zero files instead of
    // the loading text.
    if (!stats)
        return l10n.loadingCacheInformation();
    const CacheStatsSummary summary = CacheStatsSummary::from(*stats);
    return l10n.cacheConfigsSubtitle(summary.fileCount, formatCacheBytes(l10n, summary.totalBytes));
}

QList<CacheDetailsLine> cacheDetailsLines(const AppLocalizations& l10n,
                                          const CacheStatsSummary& summary)
{
    // Nine lines in all: a heading, three server-list lines, a heading, then four config-cache
    // lines.
    return {
        {l10n.serverListCache(), true},
        {l10n.cacheCountLabel(summary.serverCount)},
        {l10n.cacheValidLabel(summary.serverListValid ? QStringLiteral("true")
                                                      : QStringLiteral("false"))},
        {l10n.cacheAgeMinutes(summary.cacheAgeMinutes)},
        {l10n.configCache(), true},
        {l10n.cacheTotalFiles(summary.fileCount)},
        {l10n.cacheValidConfigs(summary.validConfigs)},
        {l10n.cacheExpiredConfigs(summary.expiredConfigs)},
        {l10n.cacheSizeLabel(formatCacheBytes(l10n, summary.totalBytes))},
    };
}

QWidget* makeCacheDetailsDialog(const AppLocalizations& l10n, const CacheStatsSummary& summary,
                                std::function<void()> close)
{
    TapAdapterDialogView::Config config;
    config.name = QStringLiteral("cacheDetailsDialog");
    config.title = l10n.cacheDetails();
    // Counts every line, headings included, so the object names run from cacheDetailsLine0 to
    // cacheDetailsLine8.
    int index = 0;
    for (const CacheDetailsLine& line : cacheDetailsLines(l10n, summary)) {
        // The second group stands apart from the first.
        if (line.heading && index > 0) {
            auto* gap = new QWidget;
            gap->setFixedHeight(4);
            config.body.append(gap);
        }
        auto* text = tapDialogText(QStringLiteral("cacheDetailsLine%1").arg(index++), line.text, 14,
                                   line.heading ? T::primaryText : T::secondaryText);
        if (line.heading)
            text->setStyle(TextStyle(T::primaryText, 14, 700));
        config.body.append(text);
    }
    config.buttons = {{QStringLiteral("close"), l10n.close(), false}};
    auto* dialog = new TapAdapterDialogView(std::move(config));
    // Every button closes the dialog: the button id is ignored, and an empty close function is
    // skipped.
    dialog->onButton = [close = std::move(close)](const QString&) {
        if (close)
            close();
    };
    return dialog;
}

const QStringList& clearedCachePreferenceKeys()
{
    static const QStringList keys{QStringLiteral("vpn_servers"), QStringLiteral("vpn_config"),
                                  QStringLiteral("user_location"), QStringLiteral("user_ip"),
                                  QStringLiteral("user_country")};
    return keys;
}

QCoro::Task<void> clearAllCache(CacheClearing clearing)
{
    // Fetched once. An exception from remove leaves the coroutine before the profile cache is
    // touched and reaches the caller.
    const std::shared_ptr<PreferencesStore> preferences = clearing.preferences();
    for (const QString& key : clearedCachePreferenceKeys())
        preferences->remove(key);
    try {
        co_await clearing.clearProfileCache();
    } catch (...) {
        // The preferences are cleared; the statistics tell about the profiles at their next
        // refresh.
    }
}

} // namespace velmo
