#include "core/exceptions/app_exceptions.h"
#include "core/exceptions/platform_errors.h"
#include "support/catalog_service_stand_in.h"
#include "tunnel_session_fixture.h"

namespace velmo::test {
namespace {

using nlohmann::json;

class CatalogFetchTest : public TunnelSessionFixture {
protected:
    CatalogFetchTest() : catalog(standIn) {}

    ServerListFetchResult fetch(std::optional<QString> etag = std::nullopt,
                                std::optional<QString> revision = std::nullopt,
                                bool conditional = true)
    {
        return runTask(tunnel.fetchServerListIfChanged(etag, revision, conditional));
    }
    RecordedRequest lastRequest() const
    {
        return standIn.requestsTo("GET", CatalogServiceStandIn::path()).last();
    }
    void answerWith(StandInAnswer answer)
    {
        standIn.route("GET", CatalogServiceStandIn::path(), std::move(answer));
    }
    static QStringList idsOf(const ServerListFetchResult& result)
    {
        QStringList ids;
        for (const auto& server : result.servers.value_or(QList<VpnServer>()))
            ids << server.id;
        return ids;
    }

    CatalogServiceStandIn catalog;
};

TEST_F(CatalogFetchTest, AnUpdatedCatalogCarriesItsRowsTagAndRevisions)
{
    catalog.setCatalog(realisticServerRows({3, 10, 0, 0}), QStringLiteral("rev-9"),
                       QStringLiteral("cfg-4"));
    const auto result = fetch();
    EXPECT_EQ(result.status, ServerListFetchStatus::updated);
    EXPECT_EQ(idsOf(result).size(), 3);
    EXPECT_EQ(result.etag, catalog.etag());
    EXPECT_EQ(result.serversRevision, "rev-9");
    EXPECT_EQ(tunnel.latestConfigsRevision(), "cfg-4");

    const auto request = lastRequest();
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("per_page")), "100");
    EXPECT_EQ(request.header(QStringLiteral("Accept")), "application/json");
    EXPECT_FALSE(request.header(QStringLiteral("Authorization")));
    EXPECT_FALSE(request.header(QStringLiteral("If-None-Match")));

    // Without revisions in the body the tag stands for the catalog's, and the configs
    // revision is forgotten.
    catalog.setCatalog(realisticServerRows({2, 10, 0, 0}));
    const auto plain = fetch();
    EXPECT_EQ(plain.serversRevision, catalog.etag());
    EXPECT_FALSE(tunnel.latestConfigsRevision());
}

TEST_F(CatalogFetchTest, OnlyAConditionalRequestWithAKnownTagSendsIt)
{
    catalog.setRealisticCatalog({4});
    const QString tag = catalog.etag();

    const auto unchanged = fetch(tag, QStringLiteral("rev-mine"));
    EXPECT_EQ(lastRequest().header(QStringLiteral("If-None-Match")), tag);
    EXPECT_EQ(unchanged.status, ServerListFetchStatus::notModified);
    EXPECT_FALSE(unchanged.servers);
    EXPECT_EQ(unchanged.etag, tag);
    EXPECT_EQ(unchanged.serversRevision, "rev-mine");

    // Without a known revision, the one of the answer's headers.
    EXPECT_EQ(fetch(tag).serversRevision, "rev-4");

    for (const auto& [etag, conditional] :
         {std::pair{std::optional(tag), false}, std::pair{std::optional(QString()), true},
          std::pair{std::optional<QString>(), true}}) {
        const auto result = fetch(etag, std::nullopt, conditional);
        EXPECT_FALSE(lastRequest().header(QStringLiteral("If-None-Match")));
        EXPECT_EQ(result.status, ServerListFetchStatus::updated);
    }
}

TEST_F(CatalogFetchTest, TheAccountBearerGoesOnlyWithTheAccountFetch)
{
    signInAccount();
    catalog.setRealisticCatalog({2});
    fetch();
    EXPECT_EQ(lastRequest().header(QStringLiteral("Authorization")), "Bearer acct-7");
    runTask(tunnel.fetchAnonymousServerListIfChanged(std::nullopt, std::nullopt, true));
    EXPECT_FALSE(lastRequest().header(QStringLiteral("Authorization")));
}

TEST_F(CatalogFetchTest, RowsAreReadFromEveryShapeOfData)
{
    const json row{{"id", "de-1"}, {"name", "Berlin"}};
    const struct {
        const char* name;
        json data;
        QStringList ids;
    } cases[] = {
        {"array", json::array({row, {{"id", 7}}}), {"de-1", "7"}},
        {"servers", {{"servers", json::array({row})}, {"total", 1}}, {"de-1"}},
        {"one object", row, {"de-1"}},
        {"servers not an array", {{"id", "x-1"}, {"servers", 3}}, {"x-1"}},
        {"null", nullptr, {}},
        {"text", "none", {}},
    };
    for (const auto& c : cases) {
        answerWith(StandInAnswer::json(200, {{"success", true}, {"data", c.data}}));
        EXPECT_EQ(idsOf(fetch()), c.ids) << c.name;
    }
    answerWith(StandInAnswer::json(200, {{"success", true}}));
    const auto none = fetch();
    EXPECT_EQ(none.status, ServerListFetchStatus::updated);
    EXPECT_TRUE(idsOf(none).isEmpty());
}

TEST_F(CatalogFetchTest, FailuresRaiseWithTheServiceText)
{
    const struct {
        const char* name;
        StandInAnswer answer;
        QString message;
    } refusals[] = {
        {"500", StandInAnswer::text(500, "<html>down</html>", "text/html"), "Server error: 500"},
        {"401", StandInAnswer::json(401, errorEnvelope("unauthenticated", "No")),
         "Server error: 401"},
        {"refused with error", StandInAnswer::json(200, {{"success", false}, {"error", "Paused"}}),
         "Paused"},
        {"refused without error", StandInAnswer::json(200, {{"success", "true"}}),
         "Failed to fetch servers"},
    };
    for (const auto& c : refusals) {
        answerWith(c.answer);
        try {
            fetch();
            ADD_FAILURE() << c.name;
        } catch (const ApiException& e) {
            EXPECT_EQ(e.message(), c.message) << c.name;
        }
    }

    const struct {
        const char* name;
        StandInAnswer answer;
    } unreadable[] = {
        {"not JSON", StandInAnswer::text(200, "{\"success\": tru", "application/json")},
        {"not an object", StandInAnswer::json(200, json::array({1}))},
        {"row not an object", StandInAnswer::json(200, {{"success", true}, {"data", {1, 2}}})},
        {"features of the wrong kind",
         StandInAnswer::json(200, {{"success", true},
                                   {"data", {{"servers", {{{"id", "a"}, {"features", "x"}}}}}}})},
    };
    for (const auto& c : unreadable)
        EXPECT_THROW(
            {
                answerWith(c.answer);
                fetch();
            },
            FormatError)
            << c.name;

    answerWith(StandInAnswer::drop());
    EXPECT_THROW(fetch(), HttpTransportError);
}

} // namespace
} // namespace velmo::test
