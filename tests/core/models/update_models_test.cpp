/*
 * Tests the version comparison and file size helpers, the UpdateInfo reader with its defaults and
 * strict key kinds, and the conversion of check and list responses into UpdateInfo. It also checks
 * the bootstrap reader, which accepts wrong kinds by falling back or printing them as text. kNow
 * is passed to every reader that needs a release date fallback, which keeps the results fixed.
 */
#include "core/exceptions/platform_errors.h"
#include "core/models/update_info.h"
#include "core/models/update_responses.h"
#include "core/models/velmo_bootstrap_models.h"
#include "support/qt_printers.h"

#include "platform/json.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

using nlohmann::json;

// A fixed clock: readers take it as the release date when release_date is missing or cannot be
// parsed.
const QDateTime kNow(QDate(2026, 3, 14), QTime(9, 5));

TEST(UpdateVersions, ComparesWholeNumberPiecesWithoutBuildMetadata)
{
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Missing pieces count as zero, so "1.2" equals "1.2.0" and "" equals "0.0". Pieces compare as
    // numbers, so "1.10" is above "1.9". Text after "+" is ignored, and "1-beta.2" compares equal
    // to "2".
    const Case cases[] = {
        {"1.2", "1.2.0", 0},      {"1.10", "1.9", 1},       {"1.9", "1.10", -1},
        {"1-beta.2", "2", 0},     {"2.0", "1.99.99", 1},    {"1.0.1+29", "1.0.1", 0},
        {"1.0.1", "1.0.1+29", 0}, {"1.0.2", "1.0.1+29", 1}, {"1.0.1+29", "1.0.2", -1},
        {"", "0.0", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.expected)
            << c.a << " vs " << c.b;

    UpdateInfo release;
    release.version = QStringLiteral("1.0.1");
    // isNewerThan uses the same comparison, so a build suffix alone does not make a release newer.
    EXPECT_FALSE(release.isNewerThan(QStringLiteral("1.0.1+29")));
}

TEST(UpdateVersions, FormatsFileSizes)
{
    // Zero and negative sizes print "0 B" without decimals. Other sizes are divided by 1024 up to
    // TB with two decimals: 1536 gives "1.50 KB", and 3 × 1024⁵ stays in TB as "3072.00 TB".
    EXPECT_EQ(formatFileSize(0), "0 B");
    EXPECT_EQ(formatFileSize(-5), "0 B");
    EXPECT_EQ(formatFileSize(500), "500.00 B");
    EXPECT_EQ(formatFileSize(1536), "1.50 KB");
    EXPECT_EQ(formatFileSize(1048576), "1.00 MB");
    EXPECT_EQ(formatFileSize(1024LL * 1024 * 1024 * 1024 * 1024 * 3), "3072.00 TB");
}

TEST(UpdateInfoJson, ReadsDefaultsChangelogItemsAndRefusesWrongKinds)
{
    // An empty object gives the defaults: an empty version, minimum system "10.0", "0 B", the
    // clock's time and no hash.
    const UpdateInfo bare = UpdateInfo::fromJson(json::object(), kNow);
    EXPECT_EQ(bare.version, "");
    EXPECT_EQ(bare.minimumSystemVersion, "10.0");
    EXPECT_EQ(bare.formattedFileSize, "0 B");
    EXPECT_EQ(bare.releaseDate, kNow);
    EXPECT_FALSE(bare.fileHash);

    // latest_version wins over version. Changelog texts are kept, an object's text item is used,
    // and other objects and numbers are printed as JSON text.
    const UpdateInfo read = UpdateInfo::fromJson(
        json{{"latest_version", "2.1"},
             {"version", "2.0"},
             {"file_size", 1048576},
             {"release_date", "not a date"},
             {"changelog", json::array({"Faster", {{"item", "Fixes"}}, {{"item", nullptr}}, 7})}},
        kNow);
    EXPECT_EQ(read.version, "2.1");
    EXPECT_EQ(read.formattedFileSize, "1.00 MB");
    EXPECT_EQ(read.releaseDate, kNow);
    EXPECT_EQ(read.changelog,
              QStringList({"Faster", "Fixes", QStringLiteral(R"({"item":null})"), "7"}));
    EXPECT_EQ(read.toString(), "UpdateInfo(version: 2.1, title: )");

    // version, file_size and is_mandatory are strict, so values of the wrong kind throw.
    EXPECT_THROW(UpdateInfo::fromJson(json{{"version", 2}}, kNow), FormatError);
    EXPECT_THROW(UpdateInfo::fromJson(json{{"file_size", "12"}}, kNow), FormatError);
    EXPECT_THROW(UpdateInfo::fromJson(json{{"is_mandatory", "true"}}, kNow), FormatError);
}

TEST(UpdateCheckResponseJson, ConvertsToAnUpdateAndWritesOnlyPresentMembers)
{
    // Converting a response without an update throws StateError. The written form still has the
    // fixed members, with empty versions and the platform "linux".
    const auto none = UpdateCheckResponse::fromJson(json{{"update_available", false}});
    EXPECT_THROW(none.toUpdateInfo(kNow), StateError);
    EXPECT_EQ(none.toJson().dump(), R"({"update_available":false,"latest_version":"",)"
                                    R"("current_version":"","platform":"linux"})");

    const auto check =
        UpdateCheckResponse::fromJson(json{{"update_available", true},
                                           {"latest_version", "2.0"},
                                           {"changelog", json::array({{{"item", "New map"}}})},
                                           {"release_date", "2026-01-02T03:04:05Z"}});
    // Missing title and description take fixed texts, the hash becomes an empty string rather than
    // none, and the ISO release date is parsed as UTC.
    const UpdateInfo update = check.toUpdateInfo(kNow);
    EXPECT_EQ(update.version, "2.0");
    EXPECT_EQ(update.title, "Update Available");
    EXPECT_EQ(update.description, "A new version is available");
    EXPECT_EQ(update.fileHash, QString());
    EXPECT_EQ(update.releaseDate.toUTC(), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
    EXPECT_EQ(check.toJson()["changelog"], json::parse(R"([{"item":"New map"}])"));

    EXPECT_THROW(UpdateCheckResponse::fromJson(json{{"update_available", "yes"}}), FormatError);
}

TEST(UpdateListResponseJson, TakesTheFirstEntryAndRefusesNonObjectEntries)
{
    // latestUpdate is the first entry in the list, and the written form keeps every entry.
    const auto list = UpdateListResponse::fromJson(
        json{{"updates", json::array({{{"version", "3.0"}}, {{"version", "2.0"}}})}}, kNow);
    ASSERT_TRUE(list.latestUpdate());
    EXPECT_EQ(list.latestUpdate()->version, "3.0");
    EXPECT_EQ(list.toJson()["updates"].size(), 2u);
    EXPECT_FALSE(UpdateListResponse::fromJson(json::object(), kNow).latestUpdate());
    EXPECT_THROW(UpdateListResponse::fromJson(json{{"updates", json::array({"3.0"})}}, kNow),
                 FormatError);
}

TEST(BootstrapModels, ReadsTheDocumentByItsLooseRules)
{
    // Without a config or update, the config equals its default, the attribution notice is empty
    // and there is no update.
    const auto defaults = VelmoBootstrapResult::fromData(json::object());
    EXPECT_EQ(defaults.config, VelmoBootstrapConfig{});
    EXPECT_EQ(defaults.config.attribution.notice, "");
    EXPECT_FALSE(defaults.update);

    // Wrong kinds fall back here: the text "true" is not a boolean, numbers are printed as text,
    // and a non-array features gives the default list. A config present without attribution gets
    // the default notice.
    const auto read = VelmoBootstrapResult::fromData(
        json{{"config",
              {{"maintenance", "true"},
               {"catalog_source", 42},
               {"announcement", 7},
               {"features", "catalog"}}},
             {"update", {{"is_mandatory", "true"}, {"latest_version", 2}}}});
    EXPECT_FALSE(read.config.maintenance);
    EXPECT_EQ(read.config.catalogSource, "42");
    EXPECT_EQ(read.config.announcement, "7");
    EXPECT_EQ(read.config.features, QStringList({"catalog", "favorites", "push"}));
    EXPECT_TRUE(read.config.attribution.notice.startsWith("Connections use curated shared"));
    ASSERT_TRUE(read.update);
    EXPECT_FALSE(read.update->isMandatory);
    EXPECT_EQ(read.update->latestVersion, "2");

    // A null catalog_source takes the default "vpngate". An attribution object keeps the default
    // provider but not the default notice, and numeric features are printed as text.
    const json config = json::parse(R"({"maintenance":true,"attribution":{"url":"https://x.test"},)"
                                    R"("catalog_source":null,"features":[1,"push"]})");
    const auto attributed = VelmoBootstrapConfig::fromJson(&config);
    EXPECT_TRUE(attributed.maintenance);
    EXPECT_EQ(attributed.catalogSource, "vpngate");
    EXPECT_EQ(attributed.attribution.provider, "Community exits");
    EXPECT_EQ(attributed.attribution.url, "https://x.test");
    EXPECT_EQ(attributed.attribution.notice, "");
    EXPECT_EQ(attributed.features, QStringList({"1", "push"}));

    // A null pointer gives the default attribution.
    EXPECT_EQ(VelmoAttribution::fromJson(nullptr), VelmoAttribution{});
}

} // namespace
} // namespace velmo
