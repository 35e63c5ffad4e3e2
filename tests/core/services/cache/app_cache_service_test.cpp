/*
 * Checks the application cache over a temporary preferences store and a fake clock: its answers on
 * a fresh install, the week-long life of its switches, how the manual-language flag is derived and
 * migrated, and how the favourites list is stored and announced on the bus. Most tests take the
 * fixture's opened cache, which is initialized without the start-up announcement. The start test
 * instead builds its own service and runs start().
 */
#include "favorites_fixture.h"

#include "support/capture.h"

namespace velmo {
namespace {

using test::FavoritesFixture;
using test::runTask;

using AppCacheServiceTest = FavoritesFixture;

// On an empty store every getter succeeds with its default, and the language read succeeds with no
// value rather than failing.
TEST_F(AppCacheServiceTest, AFreshInstallationAnswersTheDefaults)
{
    auto& appCache = openCache();
    const auto language = runTask(appCache.getUserLanguage());
    EXPECT_TRUE(language.isSuccess);
    EXPECT_FALSE(language.data);
    EXPECT_EQ(runTask(appCache.isLanguageManuallySelected()).data, false);
    EXPECT_EQ(runTask(appCache.getSmartCacheEnabled()).data, true);
    EXPECT_EQ(runTask(appCache.getBackgroundOptimization()).data, true);
    EXPECT_EQ(runTask(appCache.getKillSwitchEnabled()).data, false);
    EXPECT_EQ(runTask(appCache.getAlwaysEnableKillSwitchOnSwitch()).data, false);
    EXPECT_EQ(localFavorites(), QStringList());
}

TEST_F(AppCacheServiceTest, SwitchesTurnBackToTheirDefaultsAWeekAfterTheLastChange)
{
    auto& appCache = openCache();
    test::LogCapture log;
    ASSERT_TRUE(runTask(appCache.setBackgroundOptimization(false)).isSuccess);
    ASSERT_TRUE(runTask(appCache.setSmartCacheEnabled(false)).isSuccess);
    EXPECT_EQ(runTask(appCache.getSmartCacheEnabled()).data, false);
    // Each call and its result are logged, and these lines are checked word for word.
    EXPECT_TRUE(log.contains("AppCacheService.setSmartCacheEnabled(false) called"));
    EXPECT_TRUE(log.contains("setSmartCacheEnabled result: success: true"));
    EXPECT_TRUE(log.contains("AppCacheService.getSmartCacheEnabled() called"));
    EXPECT_TRUE(log.contains("getSmartCacheEnabled result: false, success: true"));

    // At exactly seven days the switch still reads as set. One more day expires both switches: the
    // reads answer the defaults and drop their keys from the store.
    clock.advance(std::chrono::days(7));
    EXPECT_EQ(runTask(appCache.getBackgroundOptimization()).data, false);
    clock.advance(std::chrono::days(1));
    EXPECT_EQ(runTask(appCache.getBackgroundOptimization()).data, true);
    EXPECT_EQ(runTask(appCache.getSmartCacheEnabled()).data, true);
    EXPECT_FALSE(preferences->contains("background_optimization_enabled"));
    EXPECT_FALSE(preferences->contains("smart_cache_enabled"));
}

TEST_F(AppCacheServiceTest, ALanguageStoredBeforeTheManualFlagCountsAsChosenByHand)
{
    auto& appCache = openCache();
    ASSERT_TRUE(runTask(appCache.setUserLanguage("de")).isSuccess);
    EXPECT_EQ(runTask(appCache.getUserLanguage()).data, "de");
    EXPECT_EQ(runTask(appCache.isLanguageManuallySelected()).data, true);
    EXPECT_EQ(appCache.getMetadata("selected_language")->ttl(), std::chrono::days(3650));

    // Removing only the flag and migrating sets it again, because a stored non-empty language
    // counts as chosen by hand.
    preferences->remove("language_manually_selected");
    runTask(appCache.migrateLanguageManualFlagIfNeeded());
    EXPECT_EQ(runTask(appCache.isLanguageManuallySelected()).data, true);

    preferences->remove("language_manually_selected");
    preferences->setString("selected_language", "");
    runTask(appCache.migrateLanguageManualFlagIfNeeded());
    EXPECT_EQ(runTask(appCache.isLanguageManuallySelected()).data, false)
        << "an empty language was never chosen";
}

TEST_F(AppCacheServiceTest, StartAnnouncesTheStoredFavouritesEvenWhenThereAreNone)
{
    // Runs once with no stored favourites and once with two, so the announcement must carry the
    // stored list whether or not it is empty.
    for (const QStringList& stored : {QStringList(), QStringList{"de-1", "fr-2"}}) {
        announced.clear();
        preferences->setStringList("favorite_servers", stored);
        // A fresh service per case, which reads the list just written to the store.
        AppCacheService appCache(
            CacheEnvironment{&clock, folder.filePath("cache"), [this] { return preferences; }, {}},
            bus, favorites());
        test::TraceCapture trace;
        runTask(appCache.start());
        // Without an account the reconciliation ends before any request.
        ASSERT_TRUE(test::waitUntil(
            [&] { return trace.containsPrefix("Favourites reconciliation ended"); }));
        ASSERT_EQ(announced.size(), 1u);
        EXPECT_EQ(announced[0].favorites, stored);
        EXPECT_EQ(announced[0].source, "AppCacheService.initialize");
    }
    // This fixture never signs in, so no GET reaches the favourites service in either case.
    EXPECT_EQ(favoritesRequests("GET"), 0);
}

TEST_F(AppCacheServiceTest, TheFavouritesListLivesAYearAndChangesAreAnnounced)
{
    auto& appCache = openCache();
    // Passing false keeps the change on this device, so only the record and the announcement are
    // checked.
    ASSERT_TRUE(runTask(appCache.setFavoriteServerIds({"a", "b"}, false)).isSuccess);
    const auto record = appCache.getMetadata("favorite_servers");
    EXPECT_EQ(record->ttl(), std::chrono::days(365));
    EXPECT_EQ(record->version(), "1.0");
    EXPECT_EQ(record->customData(), nlohmann::json({{"type", "preference"}}));
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].favorites, QStringList({"a", "b"}));
    EXPECT_EQ(announced[0].source, "AppCacheService.setFavoriteServerIds");

    // One millisecond past the 365-day time to live, the list expires and reads as empty.
    clock.advance(std::chrono::days(365) + std::chrono::milliseconds(1));
    EXPECT_EQ(localFavorites(), QStringList());
}

} // namespace
} // namespace velmo
