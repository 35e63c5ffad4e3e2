/*
 * Tests how LocaleProvider picks, stores and announces the app language. resolveSystemLocale is
 * checked through parameterised lists of preferred system locales. The fixture builds providers
 * over the settings fixture's appCache, with a fixed preferred list and a FrameScheduler, and
 * counts listener notifications. At construction the system language applies; initialize replaces
 * it with a supported stored language, and the notification waits for the current frame to end.
 * changeLanguage applies a supported code and notifies at once, even when storing it fails.
 */
#include "../settings_fixture.h"

#include "core/services/locale/locale_provider.h"
#include "support/capture.h"
#include "support/run_task.h"

namespace velmo {
namespace {

using test::runTask;

struct ResolutionCase {
    const char* name;
    QStringList preferred;
    QString expected;
};

class LocaleResolution : public ::testing::TestWithParam<ResolutionCase> {};

TEST_P(LocaleResolution, TakesTheFirstSupportedLanguageOfTheSystem)
{
    EXPECT_EQ(LocaleProvider::resolveSystemLocale(GetParam().preferred), GetParam().expected);
}

// Only the language part before a hyphen or underscore counts and the first supported one wins,
// with en as the fallback: pt_BR then ar_SA gives ar because pt is unsupported, and empty or
// unparseable entries are skipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocaleResolution,
    ::testing::Values(ResolutionCase{"JapaneseThenGerman", {"ja-JP", "de"}, "de"},
                      ResolutionCase{"JapaneseAlone", {"ja"}, "en"},
                      ResolutionCase{"NothingPreferred", {}, "en"},
                      ResolutionCase{"RegionIgnored", {"de-AT", "fr"}, "de"},
                      ResolutionCase{"UnderscoreForm", {"pt_BR", "ar_SA"}, "ar"},
                      ResolutionCase{"ScriptAndRegion", {"ru-Cyrl-RU"}, "ru"},
                      ResolutionCase{"Garbage", {"", "C", "!!", "es-419"}, "es"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

class LocaleProviderTest : public test::UserPrefsFixture {
protected:
    // The preferred list is captured by value, so each provider sees a fixed system preference,
    // and every notification bumps the counter.
    std::unique_ptr<LocaleProvider> makeProvider(QStringList preferred)
    {
        auto provider = std::make_unique<LocaleProvider>(
            *appCache, [preferred] { return preferred; }, scheduler);
        provider->addListener([this] { ++notifications; });
        return provider;
    }

    FrameScheduler scheduler;
    int notifications = 0;
};

TEST_F(LocaleProviderTest, AStoredChoiceIsAnnouncedAfterTheCurrentFrame)
{
    ASSERT_TRUE(runTask(appCache->setUserLanguage("fr")).isSuccess);
    auto provider = makeProvider({"ja", "de"});
    // Before initialize the provider reports the resolved system language, de, and not the stored
    // fr.
    EXPECT_EQ(provider->locale(), "de");

    // Inside an open frame the stored choice applies at once, but the listener runs only when the
    // frame ends.
    scheduler.beginFrame();
    runTask(provider->initialize());
    EXPECT_EQ(provider->locale(), "fr");
    EXPECT_TRUE(provider->isManuallySelected());
    EXPECT_TRUE(provider->isInitialized());
    EXPECT_EQ(notifications, 0);
    scheduler.endFrame();
    EXPECT_EQ(notifications, 1);

    // Only once.
    runTask(provider->initialize());
    runTask(provider->ensureInitialized());
    EXPECT_EQ(notifications, 1);
}

TEST_F(LocaleProviderTest, ALanguageStoredBeforeTheManualFlagStillCounts)
{
    // Writes the raw key with no manual flag; the stored value is still applied and announced.
    store->setString("selected_language", "ru");
    auto provider = makeProvider({"en"});
    runTask(provider->initialize());
    EXPECT_EQ(provider->locale(), "ru");
    EXPECT_EQ(notifications, 1);
}

TEST_F(LocaleProviderTest, AnUnsupportedStoredLanguageFallsBackToTheSystem)
{
    ASSERT_TRUE(runTask(appCache->setUserLanguage("it")).isSuccess);
    test::LogCapture log;
    // The system list also starts with it, so the fallback skips it and lands on de.
    auto provider = makeProvider({"it", "de"});
    runTask(provider->initialize());
    EXPECT_EQ(provider->locale(), "de");
    EXPECT_TRUE(log.contains("Stored language \"it\" is not supported; using the system language"));
}

TEST_F(LocaleProviderTest, NoStoredChoiceKeepsTheSystemLanguageWithoutNotifying)
{
    store->setInt("language_manually_selected", 1); // of the wrong kind: not chosen
    auto provider = makeProvider({"es-MX"});
    runTask(provider->initialize());
    // es-MX resolves to es, and with no stored choice nothing is announced.
    EXPECT_EQ(provider->locale(), "es");
    EXPECT_FALSE(provider->isManuallySelected());
    EXPECT_EQ(notifications, 0);
}

TEST_F(LocaleProviderTest, ChangeLanguageStoresAndAnnouncesAtOnce)
{
    auto provider = makeProvider({"en"});
    runTask(provider->initialize());

    FrameScope frame(scheduler);
    // pt is not a supported code, so the locale stays en, nothing is stored and no notification
    // fires.
    runTask(provider->changeLanguage("pt"));
    EXPECT_EQ(provider->locale(), "en");
    EXPECT_EQ(notifications, 0);
    EXPECT_FALSE(store->contains("selected_language"));
    // For an unsupported code the display name is the code in upper case.
    EXPECT_EQ(LocaleProvider::getLanguageDisplayName("pt"), "PT");

    // A supported code inside an open frame is applied, stored with its manual flag and announced
    // without waiting for the frame to end.
    runTask(provider->changeLanguage("de"));
    EXPECT_EQ(provider->locale(), "de");
    EXPECT_TRUE(provider->isManuallySelected());
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(runTask(appCache->getUserLanguage()).data, "de");
    EXPECT_EQ(runTask(appCache->isLanguageManuallySelected()).data, true);
}

TEST_F(LocaleProviderTest, AFailedStoreKeepsTheChoiceForThisRunAndIsLogged)
{
    auto provider = makeProvider({"en"});
    // The next store write fails; the locale still switches and notifies, and the failure only
    // shows as a log line with nothing stored.
    store->failingWrites = 1;
    test::LogCapture log;
    runTask(provider->changeLanguage("ar"));
    EXPECT_EQ(provider->locale(), "ar");
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(log.contains("Failed to change language"));
    EXPECT_FALSE(store->contains("selected_language"));
}

TEST(LocaleProviderLanguages, TheSixLanguagesInTheirOrder)
{
    QStringList codes;
    QStringList names;
    for (const auto& language : LocaleProvider::getSupportedLanguages()) {
        codes << language.code;
        names << language.name;
    }
    // The order and native names are fixed, and isSupportedLanguageCode is case-sensitive, so EN
    // is rejected.
    EXPECT_EQ(codes, (QStringList{"en", "es", "fr", "de", "ar", "ru"}));
    EXPECT_EQ(names,
              (QStringList{"English", "Español", "Français", "Deutsch", "العربية", "Русский"}));
    EXPECT_EQ(LocaleProvider::getLanguageDisplayName("fr"), "Français");
    EXPECT_FALSE(LocaleProvider::isSupportedLanguageCode("EN"));
}

} // namespace
} // namespace velmo
