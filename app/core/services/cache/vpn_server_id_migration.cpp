/*
 * Removes legacy numeric server identifiers once: from the last selected and recent servers in
 * preferences, from the cached favourites, and from cached profiles, then clears the cached server
 * list. The done flag is written only as the last step, so a cache failure thrown midway leaves it
 * unset and a later call runs every step again; steps already done find nothing left to remove.
 */
#include "core/services/cache/vpn_server_id_migration.h"

#include "core/exceptions/app_exceptions.h"
#include "core/services/cache/app_cache_service.h"
#include "core/services/catalog/standardized_config_cache_service.h"
#include "core/services/catalog/standardized_server_list_cache_service.h"
#include "core/utils/debug_trace.h"
#include "core/utils/vpn_server_id.h"
#include "platform/preferences_store.h"

#include <QStringList>

#include <algorithm>

namespace velmo {

namespace {

const QString doneKey = QStringLiteral("vpn_server_uuid_migration_v1_done");
const QString lastSelectedKey = QStringLiteral("last_selected_server_id");
const QString recentServersKey = QStringLiteral("recent_servers");
const QString configEntryPrefix = QStringLiteral("config_");

void trace(const QString& message)
{
    debugTrace(message, QStringLiteral("VpnServerIdMigration"));
}

// Empty entries are dropped along with legacy numeric ones.
QStringList withoutLegacyIds(const QStringList& ids)
{
    QStringList kept;
    for (const auto& id : ids)
        if (!id.isEmpty() && !VpnServerId::isLegacyNumeric(id))
            kept << id;
    return kept;
}

// Without an error object the message is generic and the code empty.
[[noreturn]] void throwCacheFailure(const std::shared_ptr<const AppException>& error,
                                    const QString& operation)
{
    throw CacheException(error ? error->message() : QStringLiteral("Cache operation failed"),
                         error ? error->code() : std::nullopt, operation);
}

} // namespace

QCoro::Task<void> VpnServerIdMigration::migrateIfNeeded()
{
    // Built before the await: g++ 12 mishandles temporaries inside an awaited call's arguments.
    Parts parts{.preferences = [] { return PreferencesStore::shared(); },
                .appCache = AppCacheService::instance(),
                .configCache = StandardizedConfigCacheService::instance(),
                .serverListCache = StandardizedServerListCacheService::instance()};
    co_await migrateIfNeeded(std::move(parts));
}

QCoro::Task<void> VpnServerIdMigration::migrateIfNeeded(Parts parts)
{
    const auto preferences = parts.preferences();
    // A set done flag makes the call do nothing.
    if (preferences->getBool(doneKey).value_or(false))
        co_return;
    trace(QStringLiteral("Server identifier migration started"));

    const auto lastSelected = preferences->getString(lastSelectedKey);
    if (lastSelected && VpnServerId::isLegacyNumeric(*lastSelected)) {
        preferences->remove(lastSelectedKey);
        trace(QStringLiteral("Removed numeric last selected server"));
    }

    const QStringList recent = preferences->getStringList(recentServersKey).value_or(QStringList());
    // Written back only when something was dropped, and removed instead of stored empty: three
    // entries with two legacy ones leave one and trace 2.
    if (!recent.isEmpty()) {
        const QStringList kept = withoutLegacyIds(recent);
        if (kept.size() != recent.size()) {
            if (kept.isEmpty())
                preferences->remove(recentServersKey);
            else
                preferences->setStringList(recentServersKey, kept);
            trace(QStringLiteral("Removed %1 recent server entries")
                      .arg(recent.size() - kept.size()));
        }
    }

    const auto favorites = co_await parts.appCache.getFavoriteServerIds();
    // A failed read throws CacheException naming the operation, leaving the done flag unset.
    if (!favorites.isSuccess)
        throwCacheFailure(favorites.error, QStringLiteral("getFavoriteServerIds"));
    const QStringList favoriteIds = favorites.data.value_or(QStringList());
    const bool anyLegacy =
        std::any_of(favoriteIds.cbegin(), favoriteIds.cend(),
                    [](const QString& id) { return VpnServerId::isLegacyNumeric(id); });
    if (anyLegacy) {
        const QStringList kept = withoutLegacyIds(favoriteIds);
        // The service's copy stays as it is; the next reconciliation brings it back.
        const auto written = co_await parts.appCache.setFavoriteServerIds(kept, false);
        if (!written.isSuccess)
            throwCacheFailure(written.error, QStringLiteral("setFavoriteServerIds"));
        trace(QStringLiteral("Removed %1 favourite entries").arg(favoriteIds.size() - kept.size()));
    }

    QStringList legacyProfiles;
    // Keys look like config_ followed by the identifier; matches are collected first and
    // invalidated afterwards one at a time.
    for (const auto& entry : parts.configCache.metadataEntries()) {
        const QString& key = entry.first;
        if (!key.startsWith(configEntryPrefix))
            continue;
        const QString id = key.mid(configEntryPrefix.size());
        if (VpnServerId::isLegacyNumeric(id))
            legacyProfiles << id;
    }
    for (const auto& id : legacyProfiles)
        co_await parts.configCache.invalidateConfig(id);
    if (!legacyProfiles.isEmpty())
        trace(QStringLiteral("Invalidated %1 cached profiles").arg(legacyProfiles.size()));

    // Cleared on every run that gets this far, whether or not anything legacy was found.
    co_await parts.serverListCache.clearServerList();
    preferences->setBool(doneKey, true);
    trace(QStringLiteral("Server identifier migration done"));
}

} // namespace velmo
