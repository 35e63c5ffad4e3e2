/*
 * Tests OnboardingFavoritesHydrator, which turns the country codes stored during onboarding into
 * local favourites. loadOnboardingCountryCodes reads the JSON string preference.
 * resolveFavoriteServerIds matches the codes to real servers. hydrateLocalFavoritesIfNeeded writes
 * the result into the favourites cache and sets seededKey. The fixture's parts() hands all three
 * the fixture's preferences and cache, and fleet() supplies a server list whose leading
 * placeholder rows must never be chosen.
 */
#include "core/services/cache/favorites_fixture.h"
#include "core/services/onboarding/onboarding_favorites_hydrator.h"

#include "platform/json.h"

namespace velmo {
namespace {

using test::runTask;

// The name copies the id. The code may be absent or lowercase, as some catalog rows have it.
VpnServer server(const char* id, const char* country, std::optional<QString> code)
{
    VpnServer row;
    row.id = QString::fromLatin1(id);
    row.name = row.id;
    row.country = QString::fromUtf8(country);
    row.countryCode = std::move(code);
    return row;
}

// Two German servers, one French one, and the catalog's display and preview rows of France
// ahead of them.
QList<VpnServer> fleet()
{
    // "catalog-fr" and "preview-de" come first, so a match that took the first row of a country
    // would pick them instead of fr-1 and de-1. fr-1 has a lowercase code and at-1 has none.
    return {server("catalog-fr", "France", "FR"), server("preview-de", "Germany", "DE"),
            server("de-1", "Germany", "DE"),      server("fr-1", "France", "fr"),
            server("de-2", "Germany", "DE"),      server("at-1", "Austria", std::nullopt)};
}

class OnboardingFavoritesHydratorTest : public test::FavoritesFixture {
protected:
    OnboardingFavoritesHydrator::Parts parts()
    {
        // The lambda returns the fixture's preferences each time it is asked.
        return {.preferences = [this] { return preferences; }, .cache = &openCache()};
    }

    void storeCodes(const std::string& json)
    {
        preferences->setString(OnboardingFavoritesHydrator::codesKey, QString::fromStdString(json));
    }

    QStringList codes()
    {
        return runTask(OnboardingFavoritesHydrator::loadOnboardingCountryCodes(parts()));
    }

    bool hydrate(QList<VpnServer> servers = fleet())
    {
        return runTask(
            OnboardingFavoritesHydrator::hydrateLocalFavoritesIfNeeded(servers, parts()));
    }
};

TEST_F(OnboardingFavoritesHydratorTest, StoredCodesReadAsUpperCaseCodesAndBadItemsAreSkipped)
{
    struct Case {
        std::optional<std::string> stored;
        QStringList codes;
    };
    // Only a top-level JSON array gives codes. Strings are trimmed and upper-cased and numbers
    // become text. Objects, arrays, null, booleans and blank strings inside the array are skipped,
    // and anything that is not an array gives an empty list.
    const std::vector<Case> cases = {
        {std::nullopt, {}},
        {"", {}},
        {R"(["de","DE","fr"])", {"DE", "DE", "FR"}},
        {R"(["Germany"])", {"GERMANY"}},
        {R"([49])", {"49"}},
        {R"({"codes":["de"]})", {}},
        {R"("de")", {}},
        {"not json [", {}},
        {R"(["de", {"code":"fr"}, ["es"], null, true, "  ", "", " it "])", {"DE", "IT"}},
    };
    for (const auto& [stored, expected] : cases) {
        // An absent preference and an empty string are both checked, and both give nothing.
        if (stored)
            storeCodes(*stored);
        else
            preferences->remove(OnboardingFavoritesHydrator::codesKey);
        EXPECT_EQ(codes(), expected) << stored.value_or("(absent)");
    }
    // A preference of another kind is malformed content too.
    preferences->setBool(OnboardingFavoritesHydrator::codesKey, true);
    EXPECT_EQ(codes(), QStringList());
}

TEST_F(OnboardingFavoritesHydratorTest, EachCodeTakesTheFirstRealServerOfItsCountry)
{
    struct Case {
        QStringList codes;
        QStringList ids;
    };
    // Each code takes the next unused server of its country, so "de" then "DE" give de-1 then
    // de-2, and a third "de" adds nothing. A country name matches regardless of case, which is how
    // at-1, with no code, is found through "AUSTRIA".
    const std::vector<Case> cases = {
        {{"de", "DE", "fr"}, {"de-1", "de-2", "fr-1"}},
        {{"Germany"}, {"de-1"}},
        {{"germany", "de", "de"}, {"de-1", "de-2"}},
        {{"49"}, {}},
        {{"AUSTRIA", "at"}, {"at-1"}},
        {{"", " "}, {}},
        {{}, {}},
    };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(OnboardingFavoritesHydrator::resolveFavoriteServerIds(given, fleet()), expected)
            << given.join(',').toStdString();
    // Only placeholder rows: nothing.
    const QList<VpnServer> placeholders = {server("catalog-de", "Germany", "DE"),
                                           server("preview-de", "Germany", "DE")};
    // Catalog and preview rows are never chosen, even when they are the only match.
    EXPECT_TRUE(
        OnboardingFavoritesHydrator::resolveFavoriteServerIds({"DE"}, placeholders).isEmpty());
}

TEST_F(OnboardingFavoritesHydratorTest, TheCodesSeedEmptyFavouritesOnceAndStay)
{
    storeCodes(R"(["de","DE","fr"])");
    // true means favourites were written.
    EXPECT_TRUE(hydrate());
    EXPECT_EQ(localFavorites(), (QStringList{"de-1", "de-2", "fr-1"}));
    EXPECT_EQ(preferences->getBool(OnboardingFavoritesHydrator::seededKey), true);
    // The codes stay for the home screen's preselection.
    EXPECT_EQ(codes(), (QStringList{"DE", "DE", "FR"}));

    // The user empties the favourites; the next server list leaves them so.
    ASSERT_TRUE(runTask(cache().setFavoriteServerIds({}, false)).isSuccess);
    // Seeding already happened, so emptied favourites stay empty and nothing is written.
    EXPECT_FALSE(hydrate());
    EXPECT_EQ(localFavorites(), QStringList());
    // And a chosen one stays the only one.
    ASSERT_TRUE(runTask(cache().setFavoriteServerIds({"fr-1"}, false)).isSuccess);
    EXPECT_FALSE(hydrate());
    EXPECT_EQ(localFavorites(), QStringList{"fr-1"});
}

TEST_F(OnboardingFavoritesHydratorTest, NothingIsWrittenWithoutSomethingToSeed)
{
    struct Case {
        const char* name;
        std::optional<std::string> codes;
        QStringList localFavorites;
        QList<VpnServer> servers;
    };
    // Each row lacks one condition for seeding: empty favourites, stored codes, valid codes,
    // servers, or a real server to match.
    const std::vector<Case> cases = {
        {"one local favourite", R"(["de"])", {"at-1"}, fleet()},
        {"no codes", std::nullopt, {}, fleet()},
        {"an object", R"({"de":1})", {}, fleet()},
        {"a number", R"([49])", {}, fleet()},
        {"no servers", R"(["de"])", {}, {}},
        {"placeholders only", R"(["fr"])", {}, {server("catalog-fr", "France", "FR")}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        if (row.codes)
            storeCodes(*row.codes);
        else
            preferences->remove(OnboardingFavoritesHydrator::codesKey);
        ASSERT_TRUE(runTask(cache().setFavoriteServerIds(row.localFavorites, false)).isSuccess);
        // Comparing PUT counts before and after shows that no server write happened either.
        const int putsBefore = favoritesRequests("PUT");
        EXPECT_FALSE(hydrate(row.servers));
        EXPECT_EQ(localFavorites(), row.localFavorites);
        // A skipped run does not mark seeding as done.
        EXPECT_FALSE(preferences->contains(OnboardingFavoritesHydrator::seededKey));
        EXPECT_EQ(favoritesRequests("PUT"), putsBefore);
    }
}

} // namespace
} // namespace velmo
