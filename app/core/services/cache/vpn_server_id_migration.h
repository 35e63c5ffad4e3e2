#pragma once

#include <QCoroTask>

#include <functional>
#include <memory>

namespace velmo {

class AppCacheService;
class PreferencesStore;
class StandardizedConfigCacheService;
class StandardizedServerListCacheService;

// Earlier releases stored numeric server identifiers; the service now uses texts such as
// UUIDs. Once per installation this drops every numeric identifier the client keeps: the saved
// selection, the recent servers, the favourites, the cached profiles and the cached fleet.
// There is no mapping from old to new: the favourites come back from the service.
class VpnServerIdMigration {
public:
    struct Parts {
        std::function<std::shared_ptr<PreferencesStore>()> preferences;
        AppCacheService& appCache;
        StandardizedConfigCacheService& configCache;
        StandardizedServerListCacheService& serverListCache;
    };

    // Runs after the three caches have loaded. A failure ends it before it is marked done, so
    // the next start runs it again, which is harmless: each step only removes what is still of
    // the old kind.
    static QCoro::Task<void> migrateIfNeeded();
    static QCoro::Task<void> migrateIfNeeded(Parts parts);
};

} // namespace velmo
