/*
 * Turns onboarding country codes from the preferences into favourite servers in the cache, once.
 * The codes are a JSON array held as text under `codesKey`. `hydrateLocalFavoritesIfNeeded` chains
 * the steps: the seeded check, reading the codes, resolving them against the server list, then
 * writing. The seeded flag is set only after the cache write succeeds. The preferences and cache
 * come from `Parts`, or from the process's own when unset.
 */
#include "core/services/onboarding/onboarding_favorites_hydrator.h"

#include "core/exceptions/app_exceptions.h"
#include "core/preview/preview_vpn_servers.h"
#include "core/services/cache/app_cache_service.h"
#include "platform/bounded_json.h"
#include "platform/preferences_store.h"

#include "platform/json.h"

namespace velmo {

namespace {

// Holds a reference, so the cache given in `Parts` must outlive every use of the returned value.
struct Resolved {
    std::shared_ptr<PreferencesStore> preferences;
    AppCacheService& cache;
};

Resolved resolve(const OnboardingFavoritesHydrator::Parts& parts)
{
    return {parts.preferences ? parts.preferences() : PreferencesStore::shared(),
            parts.cache ? *parts.cache : AppCacheService::instance()};
}

// Texts and whole numbers read as codes; anything else in the list is skipped.
QString itemText(const nlohmann::json& item)
{
    // String items are trimmed and whole numbers are rendered as digits. For example, " fr " gives
    // "fr" and 49 gives "49". Floats, booleans, null and nested values give an empty text, which
    // the caller drops.
    if (item.is_string())
        return QString::fromStdString(item.get<std::string>()).trimmed();
    if (item.is_number_integer())
        return QString::number(item.get<qint64>());
    if (item.is_number_unsigned())
        return QString::number(item.get<quint64>());
    return {};
}

// A failed favourites store reaches the caller as the cache's own failure.
void throwIfFailed(bool success, const std::shared_ptr<const AppException>& error,
                   const char* operation)
{
    if (success)
        return;
    // Without an error object the message is generic and no code is passed; the operation name
    // always travels with it.
    throw CacheException(error ? error->message() : QStringLiteral("The favourites store failed"),
                         error ? error->code() : std::nullopt, QString::fromLatin1(operation));
}

} // namespace

QStringList
OnboardingFavoritesHydrator::loadOnboardingCountryCodes(const PreferencesStore& preferences)
{
    // The codes must be stored as one string of JSON text. A value stored directly as an array, or
    // of any other kind, reads as no codes.
    const std::optional<nlohmann::json> stored = preferences.value(QString::fromLatin1(codesKey));
    if (!stored || !stored->is_string())
        return {};
    const std::string text = stored->get<std::string>();
    if (text.empty())
        return {};
    const nlohmann::json list = parseBoundedJson(text, false);
    // Text that parses to an object or a scalar gives no codes rather than a partial list.
    if (!list.is_array())
        return {};
    QStringList codes;
    for (const auto& item : list) {
        // Each code is upper-cased and empty ones are dropped, so ["de", 1, null, "de"] gives
        // "DE", "1", "DE", duplicates kept.
        const QString code = itemText(item).toUpper();
        if (!code.isEmpty())
            codes << code;
    }
    return codes;
}

QCoro::Task<QStringList> OnboardingFavoritesHydrator::loadOnboardingCountryCodes(Parts parts)
{
    // Resolves only the preferences, without touching the cache.
    const std::shared_ptr<PreferencesStore> preferences =
        parts.preferences ? parts.preferences() : PreferencesStore::shared();
    co_return loadOnboardingCountryCodes(*preferences);
}

QCoro::Task<bool> OnboardingFavoritesHydrator::shouldHydrateFromOnboarding(Parts parts)
{
    const Resolved use = resolve(parts);
    // Once seeded, the onboarding never seeds again, whatever the favourites now hold.
    if (use.preferences->getBool(QString::fromLatin1(seededKey)).value_or(false))
        co_return false;
    // Whether or not they are kept on the service, favourites that exist are the user's.
    const Result<QStringList> local = co_await use.cache.getFavoriteServerIds();
    // A cache failure throws instead of reading as "no favourites", which would seed over existing
    // ones.
    throwIfFailed(local.isSuccess, local.error, "getFavoriteServerIds");
    // Missing data counts as an empty list.
    co_return local.data.value_or(QStringList()).isEmpty();
}

QStringList OnboardingFavoritesHydrator::resolveFavoriteServerIds(const QStringList& codes,
                                                                  const QList<VpnServer>& servers)
{
    if (codes.isEmpty())
        return {};
    const QList<VpnServer> fleet = withOnboardingFavoriteServers(servers);
    QStringList ids;
    for (const QString& given : codes) {
        const QString code = given.trimmed().toUpper();
        if (code.isEmpty())
            continue;
        // Takes the first server of the country whose id is not taken yet. So codes "DE", "DE"
        // over two German servers give both ids, while a third "DE" with no free server adds
        // nothing.
        for (const VpnServer& server : fleet) {
            const QString serverCode = server.countryCode.value_or(QString()).toUpper();
            const bool matches =
                (!serverCode.isEmpty() && serverCode == code) || server.country.toUpper() == code;
            if (matches && !ids.contains(server.id)) {
                ids << server.id;
                break;
            }
        }
    }
    // The filter runs after matching. A code whose first free match is a preview- or catalog-
    // server therefore contributes nothing, instead of moving on to a later server.
    ids.removeIf([](const QString& id) {
        return id.startsWith(QStringLiteral("preview-")) ||
               id.startsWith(QStringLiteral("catalog-"));
    });
    return ids;
}

QCoro::Task<bool>
OnboardingFavoritesHydrator::hydrateLocalFavoritesIfNeeded(QList<VpnServer> servers, Parts parts)
{
    const bool wanted = co_await shouldHydrateFromOnboarding(parts);
    // An empty server list stops here, before the codes are read.
    if (!wanted || servers.isEmpty())
        co_return false;
    const QStringList codes = co_await loadOnboardingCountryCodes(parts);
    if (codes.isEmpty())
        co_return false;
    const QStringList ids = resolveFavoriteServerIds(codes, servers);
    if (ids.isEmpty())
        co_return false;
    const Resolved use = resolve(parts);
    const Result<void> written = co_await use.cache.setFavoriteServerIds(ids);
    throwIfFailed(written.isSuccess, written.error, "setFavoriteServerIds");
    // Reached only after a successful write. A throw from the write, or no resolved ids, leaves
    // the flag unset, so a later server list can still seed.
    use.preferences->setBool(QString::fromLatin1(seededKey), true);
    co_return true;
}

} // namespace velmo
