/*
 * Checks the static helpers of ServerPickerController and the ServerPickerSearchIndex on small
 * fleets built from Row literals. Covered are partner and availability ordering, grouping by
 * country code or name, search filtering, which country section is open, and the tile and row
 * status rules. The active-server badge and catalog lookups are checked too. Several checks
 * compare constData() pointers to prove that an unchanged list comes back as the same shared Qt
 * data and not a rebuilt copy. The last test treats the controller's filter and grouping as the
 * reference the index must reproduce row for row.
 */
#include "core/services/home/server_picker_controller.h"
#include "core/services/home/server_picker_search_index.h"
#include "l10n/app_localizations.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

// Compact description of one server; omitted fields take these defaults, so {"id", "Country"} is
// an active, non-partner server with no code, city or address.
struct Row {
    QString id;
    QString country;
    std::optional<QString> code = std::nullopt;
    bool active = true;
    // Turned into source = partner by make; for other rows source is left as VpnServer builds it.
    bool partner = false;
    std::optional<QString> city = std::nullopt;
    std::optional<QString> ip = std::nullopt;
};

// Copies each field and names the server after its id, so ids double as display names in the
// assertions.
VpnServer make(const Row& row)
{
    VpnServer server;
    server.id = row.id;
    server.name = row.id;
    server.country = row.country;
    server.countryCode = row.code;
    server.isActive = row.active;
    server.city = row.city;
    server.ipAddress = row.ip;
    if (row.partner)
        server.source = QStringLiteral("partner");
    return server;
}

// Keeps the literal order of the rows, which the ordering and grouping expectations depend on.
QList<VpnServer> fleet(std::initializer_list<Row> rows)
{
    QList<VpnServer> servers;
    for (const Row& row : rows)
        servers.append(make(row));
    return servers;
}

// Reduces servers to their ids so whole lists compare as one QStringList.
QStringList ids(const QList<VpnServer>& servers)
{
    QStringList result;
    for (const VpnServer& server : servers)
        result << server.id;
    return result;
}

// Renders each group as key/label:ids; a group keyed DE, labelled Germany, holding servers 1 and 2
// becomes DE/Germany:1,2.
QStringList groupLine(const QList<VpnServerCountryGroup>& groups)
{
    QStringList result;
    for (const VpnServerCountryGroup& group : groups)
        result << group.key + u'/' + group.label + u':' + ids(group.servers).join(u',');
    return result;
}

TEST(ServerPickerOrderTest, PartnerRowsLeadEachRunAndShortListsComeBackAsIs)
{
    // A one-row list is expected back as the same shared data, with no copy made.
    const QList<VpnServer> one = fleet({{"p", "X", {}, true, true}});
    EXPECT_EQ(ServerPickerController::partnerFirst(one).constData(), one.constData())
        << "the same list object";
    EXPECT_EQ(ids(ServerPickerController::partnerFirst(
                  fleet({{"other", "X"}, {"partner", "X", {}, true, true}}))),
              QStringList({"partner", "other"}));

    // The rows mix active and partner flags; the expected order C, B, A, D puts active before
    // inactive and, within each part, the partner row first.
    const auto ordered = ServerPickerController::orderAvailableFirst(fleet({
        {"A", "X", {}, false, true},
        {"B", "X", {}, true, false},
        {"C", "X", {}, true, true},
        {"D", "X", {}, false, false},
    }));
    EXPECT_EQ(ids(ordered), QStringList({"C", "B", "A", "D"}));
    // Ordering an ordered list changes nothing and is expected to return the very same shared
    // data.
    EXPECT_EQ(ids(ServerPickerController::orderAvailableFirst(ordered)), ids(ordered));
    EXPECT_EQ(ServerPickerController::orderAvailableFirst(ordered).constData(), ordered.constData())
        << "a list already in order is shared";
    EXPECT_TRUE(ServerPickerController::orderAvailableFirst({}).isEmpty());
}

TEST(ServerPickerGroupTest, KeysLabelsAndSectionOrder)
{
    struct Case {
        const char* name;
        QList<VpnServer> servers;
        QStringList expected;
    };
    // A two-letter code keys the group in upper case (de gives DE); a missing or three-letter code
    // keys by the trimmed, lower-cased country; a blank country without a code lands in _unknown
    // labelled Unknown. Partner groups lead, then groups sort by lower-cased label, so argentina
    // comes before Austria, and equal labels keep first appearance.
    const Case cases[] = {
        {"code and no code split a country",
         fleet({{"1", "Germany", "de"}, {"2", "Germany"}}),
         {"DE/Germany:1", "germany/Germany:2"}},
        {"blank country without code", fleet({{"1", "  ", std::nullopt}}), {"_unknown/Unknown:1"}},
        {"three-letter code keys by country",
         fleet({{"1", " France ", "fra"}}),
         {"france/France:1"}},
        {"partner section first, then labels in lower case",
         fleet({{"b", "Brazil"},
                {"a", "Austria"},
                {"r", "argentina"},
                {"z", "Zambia", {}, true, true}}),
         {"zambia/Zambia:z", "argentina/argentina:r", "austria/Austria:a", "brazil/Brazil:b"}},
        {"members partner-first, label from the first member",
         fleet({{"1", "Spain", "ES"}, {"2", "España", "es", true, true}}),
         {"ES/Spain:2,1"}},
        {"equal labels keep first appearance",
         fleet({{"1", "Germany"}, {"2", "germany", "DE"}, {"3", "Germany"}}),
         {"germany/Germany:1,3", "DE/germany:2"}},
        {"empty", {}, {}},
    };
    // groupLine turns each grouping into one list, so a mismatch prints every key, label and
    // member at once.
    for (const Case& c : cases)
        EXPECT_EQ(groupLine(ServerPickerController::groupVpnServersByCountry(c.servers)),
                  c.expected)
            << c.name;
}

TEST(ServerPickerFilterTest, MatchesCountryCityOrAddressWithoutTrimming)
{
    const QList<VpnServer> servers = fleet({
        {"de", "Germany", "DE", true, false, QStringLiteral("berlin"), QStringLiteral("10.1.2.3")},
        {"us", "United States", "US", true, false, std::nullopt, QStringLiteral("192.168.0.1")},
        {"fr", "France", "FR", true, false, QStringLiteral("Paris"), std::nullopt},
    });
    // An empty query returns the input as the same shared list.
    const QList<VpnServer> same = ServerPickerController::filterVpnServersByCountry(servers, {});
    EXPECT_EQ(same.constData(), servers.constData());
    struct Case {
        QString query;
        QStringList expected;
    };
    // Matching ignores case and looks at country, city and IP address without trimming the query:
    // a single space matches only United States, the one value here with a space, and e matches
    // all three rows.
    const Case cases[] = {
        {"Ber", {"de"}},    {"192.16", {"us"}}, {" ", {"us"}},
        {"FRANCE", {"fr"}}, {"zz", {}},         {"e", {"de", "us", "fr"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ids(ServerPickerController::filterVpnServersByCountry(servers, c.query)),
                  c.expected)
            << c.query.toStdString();
}

TEST(ServerPickerSectionTest, SearchOpensASingleMultiServerCountry)
{
    const auto three = ServerPickerController::groupVpnServersByCountry(
        fleet({{"1", "Germany", "DE"}, {"2", "Germany", "DE"}, {"3", "Germany", "DE"}}));
    const auto single = ServerPickerController::groupVpnServersByCountry(fleet({{"1", "Peru"}}));
    const auto two =
        ServerPickerController::groupVpnServersByCountry(fleet({{"1", "Peru"}, {"2", "Chile"}}));
    // Stored open key, kept in every case below where the search does not force a section open.
    const std::optional<QString> stored = QStringLiteral("FR");

    // A non-empty query whose result is one group with several servers opens that group, so ger
    // over three German servers gives DE instead of the stored FR.
    EXPECT_EQ(ServerPickerController::resolveExpandedCountryKey(stored, three, "ger"), "DE");
    // The stored key stands for an empty query, a single group with one server, or more than one
    // group.
    EXPECT_EQ(ServerPickerController::resolveExpandedCountryKey(stored, three, ""), stored);
    EXPECT_EQ(ServerPickerController::resolveExpandedCountryKey(stored, single, "pe"), stored);
    EXPECT_EQ(ServerPickerController::resolveExpandedCountryKey(stored, two, "e"), stored);
    // With no stored key and no groups, nothing is open.
    EXPECT_EQ(ServerPickerController::resolveExpandedCountryKey(std::nullopt, {}, "x"),
              std::nullopt);

    // Toggling the open key closes it; toggling any other key, or toggling with nothing stored,
    // opens that key.
    EXPECT_EQ(ServerPickerController::toggleExpandedCountryKey(stored, "FR"), std::nullopt);
    EXPECT_EQ(ServerPickerController::toggleExpandedCountryKey(stored, "DE"), "DE");
    EXPECT_EQ(ServerPickerController::toggleExpandedCountryKey(std::nullopt, "DE"), "DE");
}

TEST(ServerPickerTileTest, DisabledRules)
{
    const VpnServer active = make({"a", "X"});
    const VpnServer inactive = make({"i", "X", {}, false});
    struct Case {
        bool isCurrent;
        bool sessionActive;
        const VpnServer& server;
        bool locked;
        bool disabled;
    };
    // Fields are isCurrent, sessionActive, server, locked and expected result. The current tile
    // stays enabled even when inactive and locked. With a session, an inactive server is disabled
    // and an active one is not, even when locked. Without a session, locked disables an active
    // server.
    const Case cases[] = {
        {true, false, inactive, true, false}, {false, true, inactive, false, true},
        {false, true, active, true, false},   {false, false, active, true, true},
        {false, false, active, false, false},
    };
    // Row index printed with a failure, since the rows have no names.
    int row = 0;
    for (const Case& c : cases)
        EXPECT_EQ(ServerPickerController::isTileDisabled(c.isCurrent, c.sessionActive, c.server,
                                                         c.locked),
                  c.disabled)
            << "row " << row++;
}

TEST(ServerPickerRowTest, StatusLinePrecedence)
{
    const auto l10n = lookupAppLocalizations(u"en");
    using Kind = ServerPickerListStatusKind;
    struct Case {
        bool connected, connecting, unavailable, paused, switching;
        ServerPickerListRowDisplay expected;
    };
    // Flags are connected, connecting, unavailable, paused and switching. Unavailable overrides
    // all of them and shows Inactive. Connected beats connecting, and paused turns its kind to
    // paused. Switching beats plain connecting. Paused or switching on their own fall back to
    // Available.
    const Case cases[] = {
        {true, true, true, true, true, {"Inactive", Kind::unavailable, false, false}},
        {true, true, false, true, true, {"Connected to", Kind::paused, true, false}},
        {true, false, false, false, false, {"Connected to", Kind::connected, true, false}},
        {false, true, false, false, true, {"Switching…", Kind::switching, true, true}},
        {false, true, false, true, false, {"Connecting to", Kind::connecting, true, true}},
        {false, false, false, true, true, {"Available", Kind::available, false, false}},
    };
    int row = 0;
    for (const Case& c : cases) {
        const auto display = ServerPickerController::listRowDisplay(
            *l10n, c.connected, c.connecting, c.unavailable, c.paused, c.switching);
        EXPECT_EQ(display, c.expected) << "row " << row << ": " << display.label.toStdString();
        ++row;
    }
    // The text form of a kind carries its enum name as a prefix.
    EXPECT_EQ(serverPickerListStatusKindText(Kind::unavailable),
              "ServerPickerListStatusKind.unavailable");
}

TEST(ServerPickerSessionTest, BadgeCountAndSessionTest)
{
    const QList<VpnServer> catalog = fleet({
        {"de-1", " Germany ", "DE", true, false, QStringLiteral("Berlin")},
        {"nowhere", "", std::nullopt, false, false, QStringLiteral(" ")},
        {"city", "", std::nullopt, true, false, QStringLiteral("Lima")},
    });
    // The requested id is trimmed before lookup and the label is the trimmed country: " de-1 "
    // finds de-1 and is labelled Germany.
    const auto badge =
        ServerPickerController::resolveActiveServerBadge(QStringLiteral(" de-1 "), catalog, true);
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->label, "Germany");
    // When the country is blank, the city becomes the label.
    EXPECT_EQ(
        ServerPickerController::resolveActiveServerBadge(QStringLiteral("city"), catalog, true)
            ->label,
        "Lima");
    // No badge when the last argument is false, for nowhere with its blank country and city, for a
    // blank or missing id, or for an id not in the catalog.
    EXPECT_FALSE(
        ServerPickerController::resolveActiveServerBadge(QStringLiteral("de-1"), catalog, false));
    EXPECT_FALSE(
        ServerPickerController::resolveActiveServerBadge(QStringLiteral("nowhere"), catalog, true));
    EXPECT_FALSE(
        ServerPickerController::resolveActiveServerBadge(QStringLiteral("  "), catalog, true));
    EXPECT_FALSE(ServerPickerController::resolveActiveServerBadge(std::nullopt, catalog, true));
    EXPECT_FALSE(
        ServerPickerController::resolveActiveServerBadge(QStringLiteral("gone"), catalog, true));

    // Unlike the badge, findServerInCatalog does not trim, so a leading space finds nothing.
    EXPECT_FALSE(ServerPickerController::findServerInCatalog(catalog, QStringLiteral(" de-1")));
    // Counts active servers only: de-1 and city, not the inactive nowhere.
    EXPECT_EQ(ServerPickerController::countAvailableServers(catalog), 2);

    // Only the exact lower-case states connected and paused count as a live session.
    EXPECT_TRUE(ServerPickerController::isVpnSessionActive(QStringLiteral("connected")));
    EXPECT_TRUE(ServerPickerController::isVpnSessionActive(QStringLiteral("paused")));
    EXPECT_FALSE(ServerPickerController::isVpnSessionActive(QStringLiteral("Connected")));
    EXPECT_FALSE(ServerPickerController::isVpnSessionActive(QStringLiteral("connecting")));
}

// Maps the index's row positions back to ids through the index, so its results compare directly
// with the controller's lists.
QStringList ids(const ServerPickerSearchIndex& index, const QList<qsizetype>& rows)
{
    QStringList result;
    for (const qsizetype position : rows)
        result << index.at(position).id;
    return result;
}

// The search index gives what the filter and the grouping give on the same rows: letter case,
// codes against names, labels of the first row, partner rows first and partner groups ahead,
// empty countries, addresses, repeated ids and the left-out server.
TEST(ServerPickerSearchIndexTest, MatchesTheControllersFilterAndGrouping)
{
    using C = ServerPickerController;
    const QList<VpnServer> servers = fleet({
        {"de-1", "Germany", "de", true, false, "Berlin", "10.0.0.1"},
        {"fr-1", "France", "FR", true, false, "Paris"},
        {"de-2", "germany", "DE", true, true, "Frankfurt"},
        {"xx-1", "  ", std::nullopt, true, false, "Nowhere"},
        {"at-1", "Austria", std::nullopt, true, false, std::nullopt, "10.0.1.7"},
        {"at-2", " austria ", "A", true, false, "Vienna"},
        {"us-1", "United States", "US", true, true, "Berlin"},
        {"de-1", "Germany", "DE", true, false, "Bonn"},
        {"zz-1", "", std::nullopt, true, true},
        {"fr-2", "France", "fr", true, false, "Lyon"},
    });
    const ServerPickerSearchIndex index(servers);
    const QString queries[] = {"", "GER", "berlin", "10.0", "a", " ", "zzz", "UNITED states"};
    // Each grouping is checked with nothing left out, with the id that appears twice, and with a
    // partner id.
    const std::optional<QString> leftOut[] = {std::nullopt, QStringLiteral("de-1"),
                                              QStringLiteral("us-1")};
    for (const QString& query : queries) {
        SCOPED_TRACE(query.toStdString());
        const QList<VpnServer> filtered = C::filterVpnServersByCountry(servers, query);
        const QList<qsizetype> rows = index.matching(query);
        // Stops this query at once if the rows differ, because the grouping check below assumes
        // both sides hold the same rows.
        ASSERT_EQ(ids(index, rows), ids(filtered));
        for (const auto& leaveOut : leftOut) {
            SCOPED_TRACE(leaveOut.value_or(QStringLiteral("none")).toStdString());
            const auto expected = C::groupVpnServersByCountry(filtered, leaveOut);
            // The index groups the positions returned by matching, while the controller groups the
            // filtered servers; keys, labels and member order must agree group by group.
            const auto groups = index.groups(rows, leaveOut);
            ASSERT_EQ(groups.size(), expected.size());
            for (qsizetype at = 0; at < groups.size(); ++at) {
                EXPECT_EQ(groups[at].key, expected[at].key);
                EXPECT_EQ(groups[at].label, expected[at].label);
                EXPECT_EQ(ids(index, groups[at].rows), ids(expected[at].servers));
            }
        }
    }
}

} // namespace
} // namespace velmo::test
