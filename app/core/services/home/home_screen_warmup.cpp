/*
 * Seeds the home screen's server store from cached data before live loading finishes, and warms
 * its flag images. Each store step has a parameterless form that binds the process singletons and
 * a form that takes the store, cache or preferences as arguments, so tests can pass their own.
 * priorityFlagUrls builds a deduplicated, capped list of URLs. precachePriorityFlags then loads
 * that list one URL at a time, checking screenShown before it starts and again before each load.
 */
#include "core/services/home/home_screen_warmup.h"

#include "core/services/catalog/server_list_store.h"
#include "core/services/catalog/standardized_server_list_cache_service.h"
#include "platform/preferences_store.h"

#include <QSet>
#include <QtMath>

namespace velmo {

namespace {

// Preference key holding the id of the last selected server; only a string value is accepted.
const QString lastSelectedKey = QStringLiteral("last_selected_server_id");

} // namespace

void HomeScreenWarmup::applyCachedServerList()
{
    applyCachedServerList(ServerListStore::instance(),
                          StandardizedServerListCacheService::instance());
}

void HomeScreenWarmup::applyCachedServerList(ServerListStore& store,
                                             const StandardizedServerListCacheService& cache)
{
    // Servers already in the store win over the cache, so a fleet loaded earlier is never replaced
    // by cached data.
    if (store.hasServers())
        return;
    const QList<VpnServer> cached = cache.cachedServerList();
    if (!cached.isEmpty())
        store.commit({.servers = cached});
}

QCoro::Task<void> HomeScreenWarmup::restoreSelectedServerFromPrefs()
{
    if (const auto preferences = PreferencesStore::shared())
        restoreSelectedServerFromPrefs(ServerListStore::instance(), *preferences);
    co_return;
}

void HomeScreenWarmup::restoreSelectedServerFromPrefs(ServerListStore& store,
                                                      const PreferencesStore& preferences)
{
    // An existing selection is kept; the saved id only fills an empty one.
    if (store.selected())
        return;
    const auto saved = preferences.value(lastSelectedKey);
    // A missing key or a non-string value, such as a number, leaves the store unchanged.
    if (!saved || !saved->is_string())
        return;
    const QString id = QString::fromStdString(saved->get<std::string>());
    if (id.isEmpty())
        return;
    // The saved id is committed only when the store's current fleet holds a server with that id;
    // otherwise nothing is selected.
    if (const auto server = store.serverById(id))
        store.commit({.selected = server});
}

QStringList HomeScreenWarmup::priorityFlagUrls(const QStringList& favoriteIds,
                                               const QString& locationFlagUrl,
                                               const std::optional<VpnServer>& selected,
                                               const QList<VpnServer>& fleet)
{
    QStringList urls;
    QSet<QString> seen;
    // add skips absent, empty and already seen URLs, and ignores everything once kMaxPriorityFlags
    // are kept, so later sources only fill the slots that remain. Example: a location flag plus 20
    // fleet servers with distinct flags gives the location flag and 14 fleet flags.
    const auto add = [&](const std::optional<QString>& url) {
        if (urls.size() >= kMaxPriorityFlags || !url || url->isEmpty() || seen.contains(*url))
            return;
        seen.insert(*url);
        urls << *url;
    };
    add(locationFlagUrl);
    if (selected)
        add(selected->effectiveFlagUrl());
    // Favourites follow the order of favoriteIds, not of the fleet; an id with no matching server
    // adds nothing.
    for (const auto& id : favoriteIds) {
        for (const auto& server : fleet) {
            if (server.id == id) {
                add(server.effectiveFlagUrl());
                break;
            }
        }
    }
    for (const auto& server : fleet)
        add(server.effectiveFlagUrl());
    return urls;
}

QCoro::Task<void>
HomeScreenWarmup::precachePriorityFlags(FlagLoader load, std::function<bool()> screenShown,
                                        double devicePixelRatio, QStringList favoriteIds,
                                        QString locationFlagUrl, std::optional<VpnServer> selected,
                                        QList<VpnServer> fleet)
{
    // Nothing is loaded when the screen is already gone or the fleet is empty, even if a location
    // flag is known.
    if (!screenShown() || fleet.isEmpty())
        co_return;
    const QSize size = flagDecodeSize(devicePixelRatio);
    const QStringList urls = priorityFlagUrls(favoriteIds, locationFlagUrl, selected, fleet);
    for (const auto& url : urls) {
        if (!screenShown())
            co_return;
        // A loader that throws only loses that URL and the loop moves on; the loader's bool result
        // is not checked.
        try {
            co_await load(url, size);
        } catch (...) {
            // A flag that cannot load is simply not cached.
        }
    }
}

QSize HomeScreenWarmup::flagDecodeSize(double devicePixelRatio)
{
    // The 28 by 20 flag scaled to device pixels and rounded: a ratio of 1.5 gives 42 by 30, and
    // 1.25 gives 35 by 25.
    return {qRound(28 * devicePixelRatio), qRound(20 * devicePixelRatio)};
}

} // namespace velmo
