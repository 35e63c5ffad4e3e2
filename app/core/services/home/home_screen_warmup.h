#pragma once

#include "core/models/vpn_server.h"

#include <QCoroTask>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velmo {

class PreferencesStore;
class ServerListStore;
class StandardizedServerListCacheService;

// What the home screen runs at its start so that it shows a list, a selection and flag images
// before the server manager has loaded anything.
class HomeScreenWarmup {
public:
    static constexpr int kMaxPriorityFlags = 15;

    // Fills an empty store from the cached display list.
    static void applyCachedServerList();
    static void applyCachedServerList(ServerListStore& store,
                                      const StandardizedServerListCacheService& cache);
    // Shows the saved selection when the visible fleet holds it; the manager's own selection is
    // not touched.
    static QCoro::Task<void> restoreSelectedServerFromPrefs();
    static void restoreSelectedServerFromPrefs(ServerListStore& store,
                                               const PreferencesStore& preferences);

    // The flag images most likely to be shown first, each once, at most kMaxPriorityFlags: the
    // visible location's, the selection's, the favourites' and then the fleet's, in order.
    static QStringList priorityFlagUrls(const QStringList& favoriteIds,
                                        const QString& locationFlagUrl,
                                        const std::optional<VpnServer>& selected,
                                        const QList<VpnServer>& fleet);

    // Loads one image into the screen's image cache; false when it could not.
    using FlagLoader = std::function<QCoro::Task<bool>(QString url, QSize decodeSize)>;
    // Loads the priority flags one after the other, decoded for a 28 by 20 flag at the screen's
    // pixel ratio, and stops as soon as the screen is gone.
    static QCoro::Task<void>
    precachePriorityFlags(FlagLoader load, std::function<bool()> screenShown,
                          double devicePixelRatio, QStringList favoriteIds, QString locationFlagUrl,
                          std::optional<VpnServer> selected, QList<VpnServer> fleet);
    static QSize flagDecodeSize(double devicePixelRatio);
};

} // namespace velmo
