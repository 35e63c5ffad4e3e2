/*
 * Tests the home screen's bottom server panel (Last card, Random card, traffic tiles) against the
 * real home state, a JSON preferences file, and a seeded random generator, once in English and
 * once in Arabic. The fixture wires the panel's sources to the world's provider, server list and
 * bus. It records every ServerSelectionRequestEvent the bus carries, and reads back the stored
 * "recent_servers" and "last_selected_server_id" keys. Tests either call pickRandomServer
 * directly, or click cards and drain events before comparing what was published and what was
 * stored.
 */
#include "ui/home/home_bottom_server_panel.h"

#include "core/services/home/home_world.h"
#include "core/services/settings_fixture.h"
#include "core/models/vpn_server_mapper.h"
#include "l10n/app_localizations.h"
#include "l10n/localized_format.h"
#include "platform/json_file_preferences_store.h"
#include "support/run_task.h"
#include "core/preview/premium_layout_rules.h"
#include "ui/premium/flag_widget.h"
#include "ui/premium/premium_cards.h"
#include "ui/premium/premium_layout.h"
#include "ui/ui_motion.h"

#include "core/providers/localization_host.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <random>

namespace velmo::test {
namespace {

using quick_server::pickRandomServer;

// The name is the id plus " node", so a test can tell a name fallback from a country. Health left
// unset counts as unknown, which Random ranks below healthy and above unhealthy (see the "healthy
// over unknown over unhealthy" case).
VpnServer server(const QString& id, const QString& country, const QString& code,
                 std::optional<bool> health = std::nullopt)
{
    VpnServer s;
    s.id = id;
    s.name = id + QStringLiteral(" node");
    s.country = country;
    s.countryCode = code;
    s.healthOk = health;
    return s;
}

// The real home state and stores, a real preferences file, a seeded generator.
class HomeBottomServerPanelTest : public ::testing::TestWithParam<const char*> {
protected:
    // Members start in declaration order, so folder exists before store opens prefs.json inside
    // it. Moving folder below store would make filePath run on an unconstructed QTemporaryDir.
    HomeBottomServerPanelTest()
        : localization(QString::fromLatin1(GetParam())),
          store(std::make_shared<FailingWritesStore>(
              JsonFilePreferencesStore::open(folder.filePath(QStringLiteral("prefs.json")))))
    {
        // UiMotion is switched through a static call, so the destructor switches animations back
        // on for later tests.
        UiMotion::setAnimationsEnabled(false);
        // Requests are appended in publish order with their source and metadata. Tests read them
        // only after drainEvents.
        requests = world.bus.subscribeToType<ServerSelectionRequestEvent>(
            [this](const ServerSelectionRequestEvent& e) {
                published.append({e.source(), e.metadata()});
            });
    }
    ~HomeBottomServerPanelTest() override { UiMotion::setAnimationsEnabled(true); }

    // Each call builds fresh sources, but they all share the fixture's world, store, generator and
    // failed set. Panels and direct pickRandomServer calls therefore draw from one random
    // sequence.
    HomeBottomServerSources sources()
    {
        HomeBottomServerSources s;
        s.provider = &world.provider;
        s.servers = &world.serverList;
        s.bus = &world.bus;
        s.preferences = [this] { return store; };
        // Maps a candidate count to a uniform index in [0, count - 1]; for example, a count of 3
        // yields 0, 1 or 2 from the seeded generator.
        s.random = [this](qsizetype count) {
            return static_cast<qsizetype>(
                std::uniform_int_distribution<qsizetype>(0, count - 1)(generator));
        };
        // A server counts as failed in this session only if a test put its id into failed.
        s.isSessionFailed = [this](const QString& id) { return failed.contains(id); };
        return s;
    }

    std::unique_ptr<HomeBottomServerPanel> panel(HomeBottomServerInputs inputs = {})
    {
        auto made =
            std::make_unique<HomeBottomServerPanel>(sources(), localization, std::move(inputs));
        made->resize(372, 160);
        return made;
    }

    // Replaces the whole visible fleet and sets no selected server.
    void fleet(QList<VpnServer> servers)
    {
        world.serverList.commit({.servers = std::move(servers)});
    }

    // An absent key reads as an empty list, so tests can compare against an empty list without
    // special cases.
    QStringList recent() const
    {
        return store->getStringList(QStringLiteral("recent_servers")).value_or(QStringList());
    }
    std::optional<QString> last() const
    {
        return store->getString(QStringLiteral("last_selected_server_id"));
    }

    // The card is shown before the left click lands at its center.
    void click(QWidget& card)
    {
        card.show();
        QTest::mouseClick(&card, Qt::LeftButton, {}, card.rect().center());
    }

    struct Published {
        QString source;
        QVariantMap metadata;
    };

    HomeWorld world;
    LocalizationHost localization;
    QTemporaryDir folder;
    std::shared_ptr<FailingWritesStore> store;
    // The fixed seed makes every random pick repeat identically from run to run.
    std::mt19937 generator{7};
    QSet<QString> failed;
    Subscription requests;
    QList<Published> published;
};

// Random's preference order, each case drawn many times with the seeded generator: the set
// of servers it ever picks.
struct RandomCase {
    const char* name;
    QList<VpnServer> fleet;
    std::optional<QString> referenceKey;
    std::optional<QString> referenceId;
    QSet<QString> failedIds;
    QSet<QString> expected;
};

// Each case is drawn 60 times, and the set of ids ever picked must equal expected exactly. A case
// therefore fails both when an allowed candidate is never drawn and when an excluded one appears
// even once.
TEST_P(HomeBottomServerPanelTest, RandomPicksFromTheRightCandidates)
{
    // Worked case "country text when the code is XX": the reference is "atlantis", and both
    // "Atlantis"/XX and " atlantis "/empty code count as the same country. Only Lemuria's c is
    // picked, so names are compared ignoring case and surrounding spaces. In "another country
    // outweighs a failure", fr-1 is still chosen although it failed, because it is the only
    // other-country server.
    const QList<RandomCase> cases = {
        {"empty fleet", {}, QStringLiteral("DE"), QStringLiteral("de-1"), {}, {}},
        {"only server, even the current one",
         {server("de-1", "Germany", "DE")},
         QStringLiteral("DE"),
         QStringLiteral("de-1"),
         {},
         {"de-1"}},
        {"another country first",
         {server("de-1", "Germany", "DE"), server("de-2", "Germany", "DE"),
          server("fr-1", "France", "FR"), server("fr-2", "France", "fr ")},
         QStringLiteral("DE"),
         QStringLiteral("de-1"),
         {},
         {"fr-1", "fr-2"}},
        {"same country but not the current server",
         {server("de-1", "Germany", "DE"), server("de-2", "Germany", "DE"),
          server("de-3", "Germany", "DE")},
         QStringLiteral("DE"),
         QStringLiteral("de-1"),
         {},
         {"de-2", "de-3"}},
        {"another country outweighs a failure in this run",
         {server("de-1", "Germany", "DE", true), server("de-2", "Germany", "DE", true),
          server("fr-1", "France", "FR", true)},
         QStringLiteral("DE"),
         QStringLiteral("de-1"),
         {"fr-1"},
         {"fr-1"}},
        {"failed servers dropped while others remain",
         {server("fr-1", "France", "FR"), server("es-1", "Spain", "ES"),
          server("us-1", "USA", "US")},
         QStringLiteral("DE"),
         std::nullopt,
         {"fr-1"},
         {"es-1", "us-1"}},
        {"healthy over unknown over unhealthy",
         {server("fr-1", "France", "FR", true), server("es-1", "Spain", "ES"),
          server("us-1", "USA", "US", false)},
         std::nullopt,
         std::nullopt,
         {},
         {"fr-1"}},
        {"unknown health over unhealthy",
         {server("es-1", "Spain", "ES"), server("us-1", "USA", "US", false)},
         std::nullopt,
         std::nullopt,
         {},
         {"es-1"}},
        {"country text when the code is XX",
         {server("a", "Atlantis", "XX"), server("b", " atlantis ", ""),
          server("c", "Lemuria", "XX")},
         QStringLiteral("atlantis"),
         std::nullopt,
         {},
         {"c"}},
    };
    for (const RandomCase& c : cases) {
        SCOPED_TRACE(c.name);
        QSet<QString> seen;
        for (int i = 0; i < 60; ++i) {
            // The arguments are the fleet, the reference country key, the current server id, a
            // failed-in-session predicate, and the fixture's seeded index function.
            const auto picked = pickRandomServer(
                c.fleet, c.referenceKey, c.referenceId,
                [&](const QString& id) { return c.failedIds.contains(id); }, sources().random);
            // An empty fleet yields no pick, so seen stays empty and matches the empty
            // expectation.
            if (picked)
                seen.insert(picked->id);
        }
        EXPECT_EQ(seen, c.expected);
    }
}

// The Last card: what it shows and whether it reacts, by state.
TEST_P(HomeBottomServerPanelTest, LastCardShowsAndTakesTaps)
{
    const VpnServer de = server("de-1", "Germany", "DE");
    const VpnServer fr = server("fr-1", "France", "FR");
    // A server with empty country and code, later used to show the name fallback.
    const VpnServer nameOnly = server("x-1", "", "");
    fleet({de, fr, nameOnly, server("preview-1", "Preview", "PV"),
           server("catalog-9", "Catalog", "CT")});
    // France is remembered while the inputs name Germany as current, so each case shows which of
    // the two the card follows.
    store->setString(QStringLiteral("last_selected_server_id"), QStringLiteral("fr-1"));

    struct Case {
        const char* name;
        HomeBottomServerInputs inputs;
        QString value;
        bool tappable;
    };
    // Disconnected shows the remembered France and is tappable. Connected shows the current
    // Germany and is inert. Connected with the second input true shows France again and is
    // tappable.
    const QList<Case> cases = {
        {"disconnected: the remembered server",
         {QStringLiteral("disconnected"), false, VpnServerMapper::toServer(de), de, true},
         "France",
         true},
        {"connected: the current server, inert",
         {QStringLiteral("connected"), false, VpnServerMapper::toServer(de), de, true},
         "Germany",
         false},
        {"connected but connecting again: the remembered server",
         {QStringLiteral("connected"), true, VpnServerMapper::toServer(de), de, true},
         "France",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto made = panel(c.inputs);
        EXPECT_EQ(made->lastCard().value(), c.value);
        EXPECT_EQ(made->lastCard().tappable(), c.tappable);
        // The label is the localized last-location text upper-cased, in every state.
        EXPECT_EQ(made->lastCard().label(), localization.l10n().lastLocationLabel().toUpper());
    }

    // A name stands in for an empty country.
    store->setString(QStringLiteral("last_selected_server_id"), QStringLiteral("x-1"));
    // Remembering x-1, whose country is empty, makes the card fall back to its name "x-1 node".
    auto named = panel({QStringLiteral("disconnected"), false, std::nullopt, std::nullopt, true});
    EXPECT_EQ(named->lastCard().value(), QStringLiteral("x-1 node"));

    // A first start: a selection, the home naming it, but nothing used yet shows no last
    // location.
    store->remove(QStringLiteral("last_selected_server_id"));
    // With no last_selected_server_id stored, a current French selection in the inputs still gives
    // a dash and an untappable card.
    auto first =
        panel({QStringLiteral("disconnected"), false, VpnServerMapper::toServer(fr), fr, true});
    EXPECT_EQ(first->lastCard().value(), QStringLiteral("—"));
    EXPECT_FALSE(first->lastCard().tappable());
}

// The Last card's flag comes from the one source every place a country shows uses, so a server
// without a flag of its own still shows its country's rather than a blank disc.
TEST_P(HomeBottomServerPanelTest, TheLastCardsFlagIsTheCountrysFromTheOneSource)
{
    VpnServer de = server("de-1", "Germany", "DE");
    // Dropping the server's own flag forces the card onto the country's badge source.
    de.flag.reset();
    fleet({de});
    store->setString(QStringLiteral("last_selected_server_id"), QStringLiteral("de-1"));
    auto made = panel({QStringLiteral("disconnected"), false, std::nullopt, de, true});
    ASSERT_NE(made->lastCard().flag(), nullptr);
    const FlagWidget* flag = made->lastCard().flag()->flag();
    ASSERT_NE(flag, nullptr);
    // The card's FlagWidget must carry both the image URL and the fallback text that
    // flagBadgeSource yields for this server, with a null second argument and empty options.
    const auto source = PremiumLayoutRules::flagBadgeSource(&de, nullptr, {});
    EXPECT_EQ(flag->config().flagUrl, source.imageUrl);
    EXPECT_EQ(flag->config().fallbackText, source.fallbackText);
    EXPECT_EQ(flag->config().fallbackText, QString::fromUtf8("🇩🇪"));
}

TEST_P(HomeBottomServerPanelTest, EmptyFleetShowsADashAndRandomDoesNothing)
{
    auto made = panel({QStringLiteral("disconnected"), false, std::nullopt, std::nullopt, true});
    EXPECT_EQ(made->lastCard().value(), QStringLiteral("—"));
    EXPECT_FALSE(made->lastCard().tappable());
    // The Random card stays tappable on an empty fleet, but its tap must publish nothing and write
    // no preference key.
    ASSERT_TRUE(made->randomCard().tappable());
    click(made->randomCard());
    drainEvents();
    EXPECT_TRUE(published.isEmpty());
    EXPECT_TRUE(store->keys().isEmpty());
}

TEST_P(HomeBottomServerPanelTest, TapsRememberThenPublishTheSelection)
{
    const VpnServer de = server("de-1", "Germany", "DE");
    const VpnServer fr = server("fr-1", "France", "FR");
    fleet({de, fr});
    // Only recent_servers is seeded; lastServerId still reports fr-1, so the last id is taken from
    // the recent list when no last key exists.
    store->setStringList(QStringLiteral("recent_servers"), {QStringLiteral("fr-1")});
    auto made =
        panel({QStringLiteral("disconnected"), false, VpnServerMapper::toServer(de), de, true});
    EXPECT_EQ(made->lastServerId(), QStringLiteral("fr-1"));

    click(made->lastCard());
    click(made->randomCard());
    drainEvents();
    ASSERT_EQ(published.size(), 2);
    // A Last tap publishes source main_screen_last with platform, the server id, and autoConnect
    // true.
    EXPECT_EQ(published[0].source, QStringLiteral("main_screen_last"));
    EXPECT_EQ(published[0].metadata,
              (QVariantMap{{QStringLiteral("platform"), QStringLiteral("linux")},
                           {QStringLiteral("serverId"), QStringLiteral("fr-1")},
                           {QStringLiteral("autoConnect"), true}}));
    // Random moves away from the current German server.
    EXPECT_EQ(published[1].source, QStringLiteral("main_screen_random"));
    // With Germany current, fr-1 is the only other-country server, so Random always picks it.
    EXPECT_EQ(published[1].metadata.value(QStringLiteral("serverId")), QStringLiteral("fr-1"));
    EXPECT_EQ(last(), QStringLiteral("fr-1"));
    // Both taps chose fr-1, and recent still holds a single entry, so re-adding an id does not
    // duplicate it.
    EXPECT_EQ(recent(), QStringList{QStringLiteral("fr-1")});
}

TEST_P(HomeBottomServerPanelTest, RecentServersStayUniqueAndCapped)
{
    QList<VpnServer> servers;
    for (int i = 0; i < 14; ++i)
        servers.append(server(QStringLiteral("s-%1").arg(i), QStringLiteral("C%1").arg(i),
                              QStringLiteral("C%1").arg(i)));
    fleet(servers);
    // Older writers may have left a duplicate behind.
    store->setStringList(QStringLiteral("recent_servers"),
                         {QStringLiteral("s-3"), QStringLiteral("s-1"), QStringLiteral("s-3")});
    auto made = panel({QStringLiteral("disconnected"), false, std::nullopt, std::nullopt, true});
    // Ids arrive padded with spaces and are trimmed. The loop uses i % 12, so s-0 through s-11
    // connect, then s-0 and s-1 again.
    for (int i = 0; i < 14; ++i) {
        world.bus.publish(VpnConnectionCompletedEvent(
            true, std::nullopt, QStringLiteral(" s-%1 ").arg(i % 12), std::nullopt));
    }
    // A connection to a server outside the visible fleet counts too.
    world.bus.publish(
        VpnConnectionCompletedEvent(true, std::nullopt, QStringLiteral("hidden-7"), std::nullopt));
    // Failures and missing ids are ignored.
    world.bus.publish(VpnConnectionCompletedEvent(false, QStringLiteral("boom"),
                                                  QStringLiteral("s-13"), std::nullopt));
    world.bus.publish(
        VpnConnectionCompletedEvent(true, std::nullopt, QStringLiteral("  "), std::nullopt));
    drainEvents();
    // Newest first, this gives hidden-7, s-1, s-0, s-11, s-10 … s-5: ten entries. The seeded s-3
    // and the rest fall off the cap, and the failed s-13 and the blank id never enter.
    const QStringList ids = recent();
    EXPECT_EQ(ids.size(), 10);
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
    EXPECT_EQ(ids.first(), QStringLiteral("hidden-7"));
    EXPECT_EQ(ids.mid(1, 3),
              (QStringList{QStringLiteral("s-1"), QStringLiteral("s-0"), QStringLiteral("s-11")}));
    EXPECT_EQ(last(), QStringLiteral("hidden-7"));
    // The latest success also becomes the stored last id and the panel's lastServerId, even for a
    // server outside the fleet.
    EXPECT_EQ(made->lastServerId(), QStringLiteral("hidden-7"));
}

TEST_P(HomeBottomServerPanelTest, ALockedTapWritesNothingAndAFailedWritePublishesNothing)
{
    const VpnServer de = server("de-1", "Germany", "DE");
    const VpnServer fr = server("fr-1", "France", "FR");
    fleet({de, fr});
    auto made =
        panel({QStringLiteral("disconnected"), false, VpnServerMapper::toServer(de), de, true});

    // A connect UI intent disables the server list. Taps while it is disabled must neither store
    // nor publish anything.
    world.provider.beginConnectUiIntent(QStringLiteral("Connecting..."));
    ASSERT_TRUE(world.provider.serverListDisabled());
    click(made->lastCard());
    click(made->randomCard());
    drainEvents();
    EXPECT_TRUE(store->keys().isEmpty());
    EXPECT_TRUE(published.isEmpty());

    world.provider.endConnectUiIntent();
    ASSERT_FALSE(world.provider.serverListDisabled());
    // One failing write makes the Random tap's remember step fail. Nothing is then published and
    // no last id is stored, so publishing happens only after a successful write.
    store->failingWrites = 1;
    click(made->randomCard());
    drainEvents();
    EXPECT_TRUE(published.isEmpty());
    EXPECT_FALSE(last().has_value());
}

TEST_P(HomeBottomServerPanelTest, TrafficTilesFollowTheHolderWhileConnectedOnWideWindows)
{
    const VpnServer de = server("de-1", "Germany", "DE");
    fleet({de});
    auto made =
        panel({QStringLiteral("connected"), false, VpnServerMapper::toServer(de), de, true});
    ASSERT_NE(made->trafficSlot(), nullptr);
    ASSERT_NE(made->downloadTile(), nullptr);
    // The pointer is kept to prove that traffic updates rebuild only the tiles, not the cards.
    HomeLocationCard* lastCard = &made->lastCard();
    // The 1536 and 2048 values must reach the tiles as localized size text, download and upload
    // respectively.
    world.provider.sessionTraffic().setValue({1536, 2048});
    ASSERT_NE(made->downloadTile(), nullptr);
    EXPECT_EQ(made->downloadTile()->config().value,
              LocalizedFormat::size(localization.l10n(), 1536));
    EXPECT_EQ(made->uploadTile()->config().value, LocalizedFormat::size(localization.l10n(), 2048));
    EXPECT_EQ(made->downloadTile()->config().label, localization.l10n().download());
    // The cards were left alone.
    EXPECT_EQ(&made->lastCard(), lastCard);

    // After disconnecting, the slot stays but its tiles are removed. With the fifth input false
    // while connected, the slot itself is gone.
    made->apply({QStringLiteral("disconnected"), false, VpnServerMapper::toServer(de), de, true});
    EXPECT_NE(made->trafficSlot(), nullptr);
    EXPECT_EQ(made->downloadTile(), nullptr);
    made->apply({QStringLiteral("connected"), false, VpnServerMapper::toServer(de), de, false});
    EXPECT_EQ(made->trafficSlot(), nullptr);
}

// Every test runs once per language, "en" and "ar", through the fixture's GetParam.
INSTANTIATE_TEST_SUITE_P(Languages, HomeBottomServerPanelTest, ::testing::Values("en", "ar"));

} // namespace
} // namespace velmo::test
