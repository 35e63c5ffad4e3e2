/*
 * Tests VpnServer::fromJson across many row shapes by comparing its written toJson form key by
 * key. It also checks the rows that must throw FormatError, a stable round trip in a fixed key
 * order, and derived values such as the flag url, public audience and fingerprints. Further tests
 * cover VpnServerMapper's Server, Server equality by id, the ServerConfigFetchResult predicates,
 * and a generated catalogue from the test support code.
 */
#include "core/constants/app_constants.h"
#include "core/exceptions/platform_errors.h"
#include "core/models/vpn_server.h"
#include "core/models/server_config_fetch_result.h"
#include "core/models/vpn_server_mapper.h"
#include "core/utils/partner_catalog.h"
#include "support/qt_printers.h"
#include "support/server_catalog.h"

#include <QSet>

#include <gtest/gtest.h>

#include "platform/json.h"

namespace velmo {
namespace {

using nlohmann::json;

// Expected flag texts: kGlobe is shown when no flag can be drawn, and kGermanFlag is expected for
// country code DE.
const QString kGlobe = QString::fromUcs4(U"\U0001F30D");
const QString kGermanFlag = QString::fromUcs4(U"\U0001F1E9\U0001F1EA");

// Dumps toJson to text and parses it back, so expectations compare the plain JSON a later reader
// would receive.
json written(const VpnServer& server)
{
    return json::parse(server.toJson().dump());
}

struct ReaderCase {
    const char* description;
    json row;
    // The members of the written form the row must give; a key mapped to "<absent>" must not be
    // written at all.
    json expected;
};

TEST(VpnServerReaderTest, ReadsEveryShapeOfARow)
{
    // A sentinel for expected, marking a key that the written form must not contain.
    const json absent = "<absent>";
    // Fallbacks these cases pin down: the id falls back to stable_key, the name to hostname and
    // then to the country, and the alias to hostname and stable_key. The first present key wins
    // even when unreadable. Numbers come from numeric texts or cut decimals, while booleans and
    // values past 64 bits read as none. is_active is true when has_config is true. health is kept
    // only as an object with a boolean ok.
    const std::vector<ReaderCase> cases{
        {"a stable key alone names the row and marks a partner",
         {{"stable_key", "partner|de-1"}},
         {{"id", "partner|de-1"},
          {"name", "partner|de-1"},
          {"alias", "partner|de-1"},
          {"source", "partner"},
          {"type", "standard"},
          {"is_active", true},
          {"flag", kGlobe.toStdString()},
          {"flag_url", nullptr},
          {"country", ""},
          {"country_code", nullptr}}},
        {"a country object gives code, name, flag and flag image",
         {{"id", "a"}, {"country", {{"code", "DE"}, {"name", "Germany"}}}},
         {{"country", "Germany"},
          {"country_code", "DE"},
          {"name", "Germany"},
          {"flag", kGermanFlag.toStdString()},
          {"flag_url", AppConstants::flagUrlForCountryCode(QString("de"))->toStdString()}}},
        {"a country object without a code takes country_code; without a name the code shows",
         {{"id", "a"}, {"country", {{"name", nullptr}}}, {"country_code", "FI"}},
         {{"country", "FI"}, {"country_code", "FI"}, {"name", ""}}},
        {"a country that is a number is no name",
         {{"id", "a"}, {"country", 7}, {"country_code", "FR"}},
         {{"country", "FR"}, {"country_code", "FR"}, {"flag", "\U0001F1EB\U0001F1F7"}}},
        {"a code without a drawn flag shows the globe",
         {{"id", "a"}, {"country_code", "NL"}},
         {{"flag", kGlobe.toStdString()}}},
        {"the service's own flag and image win",
         {{"id", "a"}, {"country_code", "DE"}, {"flag", "x"}, {"flag_url", ""}},
         {{"flag", "x"}, {"flag_url", ""}}},
        {"integer identifiers, cut decimals and padded texts",
         {{"id", 42.7}, {"stable_key", "ignored"}},
         {{"id", "42"}}},
        {"an identifier text is trimmed", {{"id", "  de-3  "}}, {{"id", "de-3"}}},
        {"a null identifier falls back to the stable key",
         {{"id", nullptr}, {"stable_key", "k"}},
         {{"id", "k"}, {"alias", "k"}, {"source", absent}}},
        {"the name falls back to the hostname even when it is empty",
         {{"id", "a"}, {"name", ""}, {"hostname", ""}, {"country", "Germany"}},
         {{"name", ""}, {"alias", ""}, {"hostname", ""}}},
        {"the name falls back to the country name, the alias to the hostname",
         {{"id", "a"}, {"country", "Germany"}, {"hostname", nullptr}, {"stable_key", ""}},
         {{"name", "Germany"}, {"alias", ""}}},
        {"numbers read from texts and cut decimals",
         {{"id", "a"}, {"ping_ms", "35"}, {"port", "1194x"}, {"max_connections", 12.9}},
         {{"ping_ms", 35}, {"port", nullptr}, {"max_connections", 12}}},
        {"ping falls back to the second key",
         {{"id", "a"}, {"ping", 35.9}, {"sessions", "-4"}},
         {{"ping_ms", 35}, {"current_connections", -4}}},
        {"a present first key wins even when it is unreadable",
         {{"id", "a"}, {"ping_ms", "fast"}, {"ping", 10}},
         {{"ping_ms", nullptr}}},
        {"numbers beyond 64 bits read as none",
         {{"id", "a"}, {"port", 1e300}, {"max_connections", 18446744073709551615ULL}},
         {{"port", nullptr}, {"max_connections", nullptr}}},
        {"booleans are no numbers", {{"id", "a"}, {"port", true}}, {{"port", nullptr}}},
        {"texts take printed numbers and booleans",
         {{"id", "a"}, {"load_percentage", 42}, {"city", true}, {"protocol", 1.5}},
         {{"load_percentage", "42"}, {"city", "true"}, {"protocol", "1.5"}}},
        {"address, version and update time from their second keys",
         {{"id", "a"}, {"ip_address", "10.0.0.1"}, {"configVersion", "v2"}, {"last_seen_at", "t"}},
         {{"ip_address", "10.0.0.1"}, {"config_version", "v2"}, {"config_updated_at", "t"}}},
        {"health only from an object with a boolean",
         {{"id", "a"}, {"health", true}},
         {{"health", absent}}},
        {"health with a boolean",
         {{"id", "a"}, {"health", {{"ok", false}}}},
         {{"health", {{"ok", false}}}}},
        {"health with a text", {{"id", "a"}, {"health", {{"ok", "yes"}}}}, {{"health", absent}}},
        {"is_active false with has_config true is active",
         {{"id", "a"}, {"is_active", false}, {"has_config", true}},
         {{"is_active", true}}},
        {"is_active null with has_config false is inactive",
         {{"id", "a"}, {"is_active", nullptr}, {"has_config", false}},
         {{"is_active", false}}},
        {"is_active as a text is not true",
         {{"id", "a"}, {"is_active", "true"}},
         {{"is_active", false}}},
        {"features as texts",
         {{"id", "a"}, {"features", {"p2p", ""}}},
         {{"features", {"p2p", ""}}}},
        {"optional members are written only when present",
         {{"id", "a"}},
         {{"audience", absent}, {"source", absent}, {"tier", absent}, {"features", nullptr}}},
    };
    // Only the keys named in expected are checked. The "<missing>" default makes an unwritten key
    // fail the comparison instead of throwing.
    for (const auto& [description, row, expected] : cases) {
        SCOPED_TRACE(description);
        const json result = written(VpnServer::fromJson(row));
        for (const auto& [key, value] : expected.items()) {
            if (value == absent)
                EXPECT_FALSE(result.contains(key)) << key;
            else
                EXPECT_EQ(result.value(key, json("<missing>")), value) << key;
        }
    }
}

TEST(VpnServerReaderTest, RowsThatBreakATypeRuleFail)
{
    // Rows that are not objects throw, as do features that are not an array, contain a non-text,
    // or are an object.
    for (const json& row : {json::array(), json("row"), json{{"features", "p2p"}},
                            json{{"features", {"p2p", 3}}}, json{{"features", {{"a", 1}}}}})
        EXPECT_THROW(VpnServer::fromJson(row), FormatError) << row.dump();
}

TEST(VpnServerReaderTest, TheWrittenFormReadsBackToTheSameMembersInTheTableOrder)
{
    // The row uses the second keys ping, ip, sessions and updated_at, so the written form shows
    // them under ping_ms, ip_address, current_connections and config_updated_at.
    const json row{{"id", 9},
                   {"name", "Frankfurt #1"},
                   {"country", {{"code", "DE"}, {"name", "Germany"}}},
                   {"city", "Frankfurt"},
                   {"alias", "de-1"},
                   {"is_active", false},
                   {"ping", 12},
                   {"type", "premium"},
                   {"hostname", "de-1.example"},
                   {"ip", "10.0.0.9"},
                   {"port", 1194},
                   {"protocol", "udp"},
                   {"load_percentage", 42},
                   {"load_status", "normal"},
                   {"status_color", "#fff"},
                   {"max_connections", 250},
                   {"sessions", 7},
                   {"features", {"p2p"}},
                   {"config_version", "v3"},
                   {"updated_at", "2026-03-01T12:00:00Z"},
                   {"audience", "preview"},
                   {"health", {{"ok", true}}},
                   {"source", "velmo"},
                   {"tier", "plus"}};
    const auto first = VpnServer::fromJson(row).toJson();
    // Reading the written form again must write an identical object, so every written key is one
    // fromJson reads back to the same member.
    const auto second = VpnServer::fromJson(json::parse(first.dump())).toJson();
    EXPECT_EQ(first, second);

    // Keys are collected in the order the written object yields them, which must match the fixed
    // table. That table includes flag, flag_url and country_code, which this row gives only
    // through its country object.
    std::vector<std::string> keys;
    for (const auto& item : first.items())
        keys.push_back(item.key());
    const std::vector<std::string> tableOrder{"id",
                                              "name",
                                              "country",
                                              "city",
                                              "flag",
                                              "flag_url",
                                              "alias",
                                              "is_active",
                                              "ping_ms",
                                              "type",
                                              "hostname",
                                              "ip_address",
                                              "country_code",
                                              "port",
                                              "protocol",
                                              "load_percentage",
                                              "load_status",
                                              "status_color",
                                              "max_connections",
                                              "current_connections",
                                              "features",
                                              "config_version",
                                              "config_updated_at",
                                              "audience",
                                              "health",
                                              "source",
                                              "tier"};
    EXPECT_EQ(keys, tableOrder);
}

TEST(VpnServerTest, DerivedValues)
{
    // An empty service flag_url does not block the derived url for country code "se", while a code
    // such as "swe" yields none.
    auto server = VpnServer::fromJson({{"id", "a"}, {"country_code", "se"}, {"flag_url", ""}});
    EXPECT_EQ(server.effectiveFlagUrl(), AppConstants::flagUrlForCountryCode(QString("se")));
    server.countryCode = "swe";
    EXPECT_EQ(server.effectiveFlagUrl(), std::nullopt);

    // A missing audience is public, and so are production and preview, with trimming and case
    // ignored. Other texts and the empty text are not public.
    for (const auto& [audience, isPublic] :
         std::vector<std::pair<std::optional<QString>, bool>>{{std::nullopt, true},
                                                              {" Production ", true},
                                                              {"PREVIEW", true},
                                                              {"internal", false},
                                                              {"", false}})
        EXPECT_EQ(server.copyWith(audience).isPublicAudience(), isPublic)
            << audience.value_or("<none>").toStdString();

    // The second argument sets isActive, and the members not passed, such as the country code, are
    // kept.
    const auto inactive = server.copyWith(std::nullopt, false);
    EXPECT_FALSE(inactive.isActive);
    EXPECT_EQ(inactive.countryCode, server.countryCode);
    EXPECT_EQ(server.copyWith("beta").audience, "beta");
}

TEST(VpnServerTest, FingerprintsJoinTheDisplayAndEndpointPieces)
{
    const auto server = VpnServer::fromJson({{"id", "a"},
                                             {"name", "N"},
                                             {"alias", "al"},
                                             {"country", "Germany"},
                                             {"is_active", false},
                                             {"tier", "plus"},
                                             {"hostname", "h"},
                                             {"port", 443}});
    // The endpoint fingerprint joins hostname, an empty piece, the port 443 and another empty
    // piece with "|". The display fingerprint puts id, name, alias, country, the default type
    // standard, isActive, two empty pieces and tier before the endpoint pieces.
    EXPECT_EQ(server.endpointFingerprint(), "h||443|");
    EXPECT_EQ(server.displayFingerprint(), "a|N|al|Germany|standard|false|||plus|h||443|");
}

TEST(VpnServerMapperTest, TheScreenModelKeepsTheScreensMembers)
{
    const auto source = VpnServer::fromJson({{"id", "de-1"},
                                             {"name", "Frankfurt"},
                                             {"country_code", "DE"},
                                             {"alias", "velmo|de-1"},
                                             {"ping_ms", 20},
                                             {"port", 1194},
                                             {"audience", "preview"},
                                             {"tier", "plus"}});
    // The screen model keeps ping and port, draws the flag from DE, and counts this alias as a
    // partner.
    const Server server = VpnServerMapper::toServer(source);
    EXPECT_EQ(server.ping, 20);
    EXPECT_EQ(server.port, 1194);
    EXPECT_EQ(server.flag, kGermanFlag);
    EXPECT_TRUE(server.isPartner());

    // The screen model's written form drops audience, type and source but keeps tier and ping_ms.
    const json row = json::parse(server.toJson().dump());
    EXPECT_FALSE(row.contains("audience") || row.contains("type") || row.contains("source"));
    EXPECT_EQ(row.at("tier"), "plus");
    EXPECT_EQ(row.at("ping_ms"), 20);

    // The missing city prints as null, and the flag url printed is the one the mapper derived.
    EXPECT_EQ(server.toString(),
              "Server(id: de-1, name: Frankfurt, country: DE, city: null, flag: " + kGermanFlag +
                  ", flagUrl: " + *server.flagUrl +
                  ", alias: velmo|de-1, isActive: true, ping: 20)");
}

TEST(ServerTest, ServersAreTheSameByIdentifier)
{
    // Equality and hashing use only the id: differing names and activity still compare equal and
    // collapse to one QSet entry, and only a new id makes them differ.
    Server a;
    a.id = "x";
    a.name = "one";
    Server b = a;
    b.name = "two";
    b.isActive = false;
    EXPECT_EQ(a, b);
    EXPECT_EQ(QSet<Server>({a, b}).size(), 1);
    b.id = "y";
    EXPECT_NE(a, b);
}

TEST(ServerConfigFetchResultTest, DerivedValues)
{
    // A not-modified result carries status 304 and counts as success. An ok result succeeds only
    // with a non-empty config text.
    EXPECT_TRUE(ServerConfigFetchResult::notModifiedWith("e").isSuccess());
    EXPECT_EQ(ServerConfigFetchResult::notModifiedWith("e").status, 304);
    EXPECT_TRUE(ServerConfigFetchResult::ok("client\n", "user_pass", {}, {}, {}).isSuccess());
    EXPECT_FALSE(ServerConfigFetchResult::ok("", {}, {}, {}, {}).isSuccess());

    // Both of the last two texts must be non-blank after trimming for a partner user and password
    // to count.
    EXPECT_TRUE(ServerConfigFetchResult::ok("p", {}, {}, " pw ", " u ").hasPartnerUserPass());
    EXPECT_FALSE(ServerConfigFetchResult::ok("p", {}, {}, "pw", "  ").hasPartnerUserPass());
    EXPECT_FALSE(ServerConfigFetchResult::ok("p", {}, {}, "", "u").hasPartnerUserPass());

    // A 403 alone is not a denial. The code partner_access_denied is a denial under any status,
    // while no_partner counts, regardless of case, only with 403.
    EXPECT_FALSE(ServerConfigFetchResult::failure(403, {}, {}).isPartnerAccessDenied());
    EXPECT_TRUE(
        ServerConfigFetchResult::failure(200, {}, "partner_access_denied").isPartnerAccessDenied());
    EXPECT_TRUE(ServerConfigFetchResult::failure(403, {}, "NO_PARTNER").isPartnerAccessDenied());
    EXPECT_FALSE(ServerConfigFetchResult::failure(401, {}, "no_partner").isPartnerAccessDenied());
}

TEST(ServerCatalogStandInTest, TheRealisticCatalogReadsIntoDistinctServersOfManyCountries)
{
    // The generated rows must number 125 and read into 125 distinct ids. They must cover at least
    // 10 countries, contain 12 rows that PartnerCatalog treats as partners, and never have a
    // country name equal to the country code.
    const json rows = test::realisticServerRows({120, 10, 2, 3});
    ASSERT_EQ(rows.size(), 125u);
    QSet<QString> ids;
    QSet<QString> countries;
    int partners = 0;
    for (const auto& row : rows) {
        const auto server = VpnServer::fromJson(row);
        ids.insert(server.id);
        countries.insert(server.country);
        partners += PartnerCatalog::isPartnerRow(server.alias, server.source) ? 1 : 0;
        EXPECT_FALSE(server.id.isEmpty());
        EXPECT_NE(server.country, server.countryCode.value_or("")) << server.id.toStdString();
    }
    EXPECT_EQ(ids.size(), 125);
    EXPECT_GE(countries.size(), 10);
    EXPECT_EQ(partners, 12);
    // The body builder places the given revision under data.servers_revision.
    EXPECT_EQ(test::serverCatalogBody(rows, "r1").at("data").at("servers_revision"), "r1");
}

} // namespace
} // namespace velmo
