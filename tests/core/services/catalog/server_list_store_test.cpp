/*
 * Tests when ServerListStore notifies its listeners, how local demotion hides servers, and two
 * HomeScreenWarmup helpers: restoring the saved selection and ordering the priority flag
 * addresses. server() builds a minimal row named after its id. The fixture's listener only counts
 * notifications, and each test compares that count after its commits.
 */
#include "core/services/catalog/server_list_store.h"
#include "core/services/home/home_screen_warmup.h"
#include "platform/json_file_preferences_store.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

VpnServer server(const QString& id, std::optional<QString> code = std::nullopt)
{
    VpnServer result;
    result.id = id;
    result.name = id;
    result.countryCode = std::move(code);
    return result;
}

class ServerListStoreTest : public ::testing::Test {
protected:
    ServerListStoreTest()
    {
        store.addListener([this] { ++notifications; });
    }

    ServerListStore store;
    int notifications = 0;
};

TEST_F(ServerListStoreTest, OnlyAFleetReadAnewOrANewSelectionNotifies)
{
    store.commit({.servers = QList<VpnServer>{server("a"), server("b")}});
    EXPECT_EQ(notifications, 1);
    // Committing the list the store already returns does not notify, while an equal-looking list
    // built anew does.
    store.commit({.servers = store.servers()});
    EXPECT_EQ(notifications, 1) << "the same server objects";
    store.commit({.servers = QList<VpnServer>{server("a"), server("b")}});
    EXPECT_EQ(notifications, 2) << "a fleet read anew";

    store.commit({.selected = server("a")});
    VpnServer newer = server("a");
    newer.name = QStringLiteral("newer");
    // A selection with the same id as the current one neither notifies nor replaces the stored
    // object.
    store.commit({.selected = newer});
    EXPECT_EQ(notifications, 3);
    EXPECT_EQ(store.selected()->name, "a") << "the older object stays";

    store.commit({.isLoading = true});
    // Repeating the same loading flag notifies only once.
    store.commit({.isLoading = true});
    EXPECT_EQ(notifications, 4);
}

TEST_F(ServerListStoreTest, DemotingHidesAServerForTheRestOfTheRun)
{
    store.commit({.servers = QList<VpnServer>{server("a"), server("b")}, .selected = server("a")});
    notifications = 0;
    // The id is trimmed; demoting the selected server removes it from the list and clears the
    // selection in a single notification.
    store.demoteLocally(QStringLiteral(" a "));
    EXPECT_EQ(notifications, 1) << "servers and selection change together";
    EXPECT_FALSE(store.selected());
    EXPECT_EQ(store.servers().size(), 1);
    EXPECT_TRUE(store.isLocallyDemoted(QStringLiteral("a")));

    // "c" is recorded although not listed, and the blank id is ignored, which gives 2 demoted ids:
    // "a" and "c".
    store.demoteLocally(QStringLiteral("c"));
    store.demoteLocally(QStringLiteral("  "));
    EXPECT_EQ(notifications, 1) << "neither visible nor selected";
    EXPECT_EQ(store.locallyDemotedIds().size(), 2);
    // Later commits filter out demoted ids, so of a, b and c only b shows.
    store.commit({.servers = QList<VpnServer>{server("a"), server("b"), server("c")}});
    EXPECT_EQ(store.servers().size(), 1);
    EXPECT_FALSE(store.serverById(QStringLiteral("c")));
}

TEST_F(ServerListStoreTest, TheWarmUpShowsTheSavedSelectionOnlyWhenVisible)
{
    QTemporaryDir folder;
    const auto preferences = JsonFilePreferencesStore::open(folder.filePath("preferences.json"));
    store.commit({.servers = QList<VpnServer>{server("a"), server("b")}});
    preferences->setString(QStringLiteral("last_selected_server_id"), QStringLiteral("gone"));
    // "gone" is not in the store, so nothing is selected; "b" is visible and gets selected.
    HomeScreenWarmup::restoreSelectedServerFromPrefs(store, *preferences);
    EXPECT_FALSE(store.selected());
    preferences->setString(QStringLiteral("last_selected_server_id"), QStringLiteral("b"));
    HomeScreenWarmup::restoreSelectedServerFromPrefs(store, *preferences);
    EXPECT_EQ(store.selected()->id, "b");
}

TEST(HomeScreenWarmup, AtMostFifteenPriorityFlagsEachOnce)
{
    QList<VpnServer> fleet;
    for (int index = 0; index < 40; ++index) {
        VpnServer row = server(QStringLiteral("s-%1").arg(index));
        row.flagUrl = QStringLiteral("https://flags.example/%1.png").arg(index);
        fleet << row;
    }
    // Forty servers with flags. The expected order is the current location's flag, then the
    // selected server's (20), then the recents in order (30, 31, 0), then fleet order skipping
    // repeats. Fleet order adds 1 to 10 (0 is a repeat), giving 5 + 10 = 15.
    const QStringList urls = HomeScreenWarmup::priorityFlagUrls(
        {"s-30", "s-31", "s-0"}, QStringLiteral("https://flags.example/here.png"), fleet[20],
        fleet);
    ASSERT_EQ(urls.size(), HomeScreenWarmup::kMaxPriorityFlags);
    EXPECT_EQ(urls.mid(0, 5),
              (QStringList{"https://flags.example/here.png", "https://flags.example/20.png",
                           "https://flags.example/30.png", "https://flags.example/31.png",
                           "https://flags.example/0.png"}));
    EXPECT_EQ(urls.last(), "https://flags.example/10.png") << "fleet order, duplicates once";
    // 1.5 scales a 28×20 flag to 42×30.
    EXPECT_EQ(HomeScreenWarmup::flagDecodeSize(1.5), QSize(42, 30));
}

} // namespace
} // namespace velmo::test
