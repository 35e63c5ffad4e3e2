#pragma once

#include "core/models/vpn_server.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace velmo {

class AppCacheService;
class PreferencesStore;

// Where the hydrator reads and writes; the process's preferences and cache when unset.
struct OnboardingFavoritesParts {
    std::function<std::shared_ptr<PreferencesStore>()> preferences = {};
    AppCacheService* cache = nullptr;
};

// Turns the country codes an onboarding may have left in the preferences into favourite
// servers, once: the first seed is remembered, so favourites the user changed afterwards are
// never overwritten by a later server list. The codes stay for the home screen's preselection.
class OnboardingFavoritesHydrator {
public:
    static constexpr const char* codesKey = "onboarding_favorite_country_codes";
    static constexpr const char* seededKey = "onboarding_favorites_seeded";

    using Parts = OnboardingFavoritesParts;

    // Upper-case codes in their order, duplicates kept; a malformed preference gives the
    // usable items only, or none. Only a failing preferences store throws.
    static QCoro::Task<QStringList> loadOnboardingCountryCodes(Parts parts = {});
    static QStringList loadOnboardingCountryCodes(const PreferencesStore& preferences);

    // Not seeded yet and no local favourites.
    static QCoro::Task<bool> shouldHydrateFromOnboarding(Parts parts = {});

    // For each code, the first real server of that country (by code or name) not yet taken.
    static QStringList resolveFavoriteServerIds(const QStringList& codes,
                                                const QList<VpnServer>& servers);

    // True exactly when favourites were written. A failing favourites store throws.
    static QCoro::Task<bool> hydrateLocalFavoritesIfNeeded(QList<VpnServer> servers,
                                                           Parts parts = {});
};

} // namespace velmo
