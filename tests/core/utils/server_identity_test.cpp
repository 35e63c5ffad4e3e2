/*
 * Tests the server-identifier helpers. VpnServerId turns JSON values, maps and Server records into
 * trimmed identifier text. It builds the config API path with the identifier percent-encoded as
 * one segment, rejects blank or dot-only identifiers with ArgumentError, and recognises digit-only
 * legacy identifiers. PartnerCatalog tells partner rows apart by alias prefix, source or auth
 * mode.
 */
#include "core/exceptions/platform_errors.h"
#include "core/http/service_endpoints.h"
#include "core/models/server.h"
#include "core/utils/partner_catalog.h"
#include "core/utils/vpn_server_id.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include "platform/json.h"

namespace velmo {
namespace {

using nlohmann::json;

TEST(VpnServerIdTest, ParsesEveryKindOfValue)
{
    // Numbers are truncated toward zero, so -0.5 gives "0" and not "-0". The largest unsigned
    // value and 1e20 print in full digits. Strings are trimmed, and booleans and objects become
    // their JSON text.
    const std::vector<std::pair<json, QString>> cases{
        {nullptr, ""},
        {42, "42"},
        {-42, "-42"},
        {18446744073709551615ULL, "18446744073709551615"},
        {42.7, "42"},
        {-42.7, "-42"},
        {-0.5, "0"},
        {1e20, "100000000000000000000"},
        {"  de-1 ", "de-1"},
        {true, "true"},
        {json{{"id", 1}}, R"({"id":1})"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(VpnServerId::parse(value), expected) << value.dump();
}

TEST(VpnServerIdTest, ResolvesMapsRecordsAndTextsOnly)
{
    // Only a map with "id", a string or a Server record resolves. A bare number or null gives an
    // empty result.
    EXPECT_EQ(VpnServerId::resolveFromDynamic(json{{"id", 7}}), "7");
    EXPECT_EQ(VpnServerId::resolveFromDynamic(json{{"name", "x"}}), "");
    EXPECT_EQ(VpnServerId::resolveFromDynamic(json(" a ")), "a");
    EXPECT_EQ(VpnServerId::resolveFromDynamic(json(7)), "");
    EXPECT_EQ(VpnServerId::resolveFromDynamic(json(nullptr)), "");
    Server server;
    server.id = " s-1 ";
    EXPECT_EQ(VpnServerId::resolveFromDynamic(server), "s-1");
}

TEST(VpnServerIdTest, TheConfigPathHoldsTheIdentifierAsOneEscapedSegment)
{
    EXPECT_EQ(VpnServerId::configApiPath(json(7)), "/vpn/servers/7/config");
    EXPECT_EQ(VpnServerId::configApiPath(QString(" de-1_a.b~ ")), "/vpn/servers/de-1_a.b~/config");
    // '|' and the space are percent-encoded, while '-', '_', '.' and '~' stay as they are.
    EXPECT_EQ(VpnServerId::configApiPath(QString("partner|de 1")),
              "/vpn/servers/partner%7Cde%201/config");

    // Identifiers come from the service: none of them may reach another path or add a query.
    ServiceEndpoints::setApiBaseOverride("http://127.0.0.1:1/api/v1");
    for (const QString id : {"../../auth/me", "a/b", "a?b=1", "a#b", "%2e%2e", "...", "ü"}) {
        const QString segment = VpnServerId::configPathSegment(id);
        // Decoding the segment gives back the identifier, so the encoding loses nothing.
        EXPECT_EQ(QUrl::fromPercentEncoding(segment.toLatin1()), id);
        const QUrl url = ServiceEndpoints::apiUrl(VpnServerId::configApiPath(id));
        EXPECT_EQ(url.path(QUrl::FullyEncoded), "/api/v1/vpn/servers/" + segment + "/config")
            << id.toStdString();
        // Normalising path segments changes nothing, so no dot segment survived; even
        // "../../auth/me" stays under servers/.
        EXPECT_EQ(url.adjusted(QUrl::NormalizePathSegments).path(QUrl::FullyEncoded),
                  url.path(QUrl::FullyEncoded))
            << id.toStdString();
        // '?' and '#' are encoded, so the URL gains no query and no fragment.
        EXPECT_FALSE(url.hasQuery() || url.hasFragment()) << id.toStdString();
    }
    ServiceEndpoints::setApiBaseOverride(std::nullopt);
}

TEST(VpnServerIdTest, IdentifiersThatCannotBeASegmentHaveNoConfigPath)
{
    const std::vector<std::pair<json, QString>> cases{
        {"   ", "must not be empty"},
        {nullptr, "must not be empty"},
        {" .. ", "must not be a relative path segment"},
        {".", "must not be a relative path segment"},
    };
    for (const auto& [value, message] : cases) {
        // Each value must throw ArgumentError named "serverId" with the row's message. Reaching
        // ADD_FAILURE means nothing was thrown.
        try {
            VpnServerId::configApiPath(value);
            ADD_FAILURE() << value.dump();
        } catch (const ArgumentError& error) {
            EXPECT_EQ(error.name(), "serverId");
            EXPECT_EQ(error.message(), message);
        }
    }
}

TEST(VpnServerIdTest, LegacyIdentifiersAreDigitsOnly)
{
    // Surrounding whitespace is trimmed before the digit check. A sign, a letter, a decimal point
    // or an empty string fails it.
    EXPECT_TRUE(VpnServerId::isLegacyNumeric(" 42 "));
    for (const QString id : {"", "  ", "-1", "4a", "1.5", "de-1"})
        EXPECT_FALSE(VpnServerId::isLegacyNumeric(id)) << id.toStdString();
}

TEST(PartnerCatalogTest, TellsPartnerRowsBySourceAliasOrMode)
{
    struct Case {
        QString alias;
        std::optional<QString> source;
        std::optional<QString> authMode;
        bool partner;
    };
    // The alias prefix before '|' is trimmed and matched without regard to case, but it must be
    // exact ("dovranex" fails) and must have the '|' ("partner" alone fails). A source of "velmo"
    // or an auth mode of "USER_PASS" marks a partner row after trimming, while "partners" and
    // "certificate" do not.
    const std::vector<Case> cases{
        {"  Dovrane|de-1", std::nullopt, std::nullopt, true},
        {"dovranex|de-1", std::nullopt, std::nullopt, false},
        {"velmo|x", std::nullopt, std::nullopt, true},
        {"PARTNER|x", std::nullopt, std::nullopt, true},
        {"partner", std::nullopt, std::nullopt, false},
        {"de-1", " Velmo ", std::nullopt, true},
        {"de-1", "partners", std::nullopt, false},
        {"de-1", std::nullopt, " USER_PASS ", true},
        {"de-1", "service", "certificate", false},
    };
    for (const auto& [alias, source, authMode, partner] : cases)
        EXPECT_EQ(PartnerCatalog::isPartnerRow(alias, source, authMode), partner)
            << alias.toStdString();
    // Only a key with a partner prefix infers the source "partner".
    EXPECT_EQ(PartnerCatalog::inferSourceFromStableKey("velmo|de-1"), "partner");
    EXPECT_EQ(PartnerCatalog::inferSourceFromStableKey("de-1"), std::nullopt);
}

} // namespace
} // namespace velmo
