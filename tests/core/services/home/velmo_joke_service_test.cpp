/*
 * Exercises VelmoJokeService against the ApiStandIn HTTP server and checks the VelmoJokeCatalog it
 * falls back to. The fixture points ServiceEndpoints at the server before each test and clears the
 * override afterwards, and builds the service with no first argument and a 300 ms timing. A good
 * answer is expected to come back with its whitespace folded and to become the catalogue's current
 * joke. Every malformed, failed, oversized, stalled or dropped answer, and an unreachable host, is
 * expected to yield a joke from the built-in catalogue instead.
 */
#include "core/services/home/velmo_joke_service.h"

#include "core/http/service_endpoints.h"
#include "core/services/home/velmo_joke_catalog.h"
#include "support/joke_service_stand_in.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

using nlohmann::json;

class VelmoJokeServiceTest : public ::testing::Test {
protected:
    // Appends // to the base, so requests must still reach JokeServiceStandIn::path() when the
    // base carries extra slashes.
    VelmoJokeServiceTest() { ServiceEndpoints::setApiBaseOverride(standIn.apiBase() + "//"); }
    // Clearing the override keeps this server's address from reaching later tests.
    ~VelmoJokeServiceTest() override { ServiceEndpoints::setApiBaseOverride(std::nullopt); }

    // Runs one nextJoke request to completion and returns its text.
    QString fetch() { return runTask(service.nextJoke()); }

    ApiStandIn standIn;
    // Declared after standIn, so it is destroyed first and the server is still up while the
    // service is torn down.
    VelmoJokeService service{nullptr, VelmoJokeTimings{std::chrono::milliseconds(300)}};
};

TEST_F(VelmoJokeServiceTest, AsksWithoutTokenAndFoldsWhitespaceOfTheServiceJoke)
{
    // Leading and trailing whitespace is dropped, and inner runs of spaces, tabs and line breaks
    // become single spaces in the expected text.
    JokeServiceStandIn::serve(standIn, QStringLiteral("  Two\nlines  and\t tabs \r\n"));

    EXPECT_EQ(fetch(), QStringLiteral("Two lines and tabs"));
    EXPECT_EQ(VelmoJokeCatalog::current(), QStringLiteral("Two lines and tabs"));

    // Exactly one GET must reach the joke path, with no Authorization header in any letter case
    // and with X-Client: mobile.
    const auto requests = standIn.requestsTo("GET", JokeServiceStandIn::path());
    ASSERT_EQ(requests.size(), 1);
    bool client = false;
    for (const auto& [name, value] : requests.front().headers) {
        EXPECT_NE(name.toLower(), QByteArray("authorization"));
        client = client || (name == "X-Client" && value == "mobile");
    }
    EXPECT_TRUE(client);
}

// A named answer; the name becomes the suffix of the generated test instance.
struct BadAnswer {
    const char* name;
    StandInAnswer answer;
};

class VelmoJokeServiceFallbackTest : public VelmoJokeServiceTest,
                                     public ::testing::WithParamInterface<BadAnswer> {};

TEST_P(VelmoJokeServiceFallbackTest, GivesACatalogueJoke)
{
    standIn.route("GET", JokeServiceStandIn::path(), GetParam().answer);

    const QString joke = fetch();

    EXPECT_TRUE(VelmoJokeCatalog::jokes().contains(joke)) << joke.toStdString();
}

// Builds the success/data envelope, so each bad case can break one part of an otherwise valid
// answer.
json answer(json success, json data)
{
    return {{"success", std::move(success)}, {"data", std::move(data)}};
}

// Each value breaks one expectation: success that is not boolean true, a body that is not a
// non-blank string, joke or data of the wrong shape, non-JSON or empty content, status 500, a 2
// MiB body, a stalled answer or a dropped connection.
INSTANTIATE_TEST_SUITE_P(
    Answers, VelmoJokeServiceFallbackTest,
    ::testing::Values(
        BadAnswer{"SuccessAsText",
                  StandInAnswer::json(200, answer("true", {{"joke", {{"body", "A pun."}}}}))},
        BadAnswer{"SuccessFalse",
                  StandInAnswer::json(200, answer(false, {{"joke", {{"body", "A pun."}}}}))},
        BadAnswer{"BodyNumber", StandInAnswer::json(200, answer(true, {{"joke", {{"body", 42}}}}))},
        BadAnswer{"JokeText", StandInAnswer::json(200, answer(true, {{"joke", "A pun."}}))},
        BadAnswer{"DataList", StandInAnswer::json(200, answer(true, json::array()))},
        BadAnswer{"BlankBody",
                  StandInAnswer::json(200, answer(true, {{"joke", {{"body", " \n\t "}}}}))},
        BadAnswer{"NotJson", StandInAnswer::text(200, "<html><b>joke</b></html>")},
        BadAnswer{"EmptyBody", StandInAnswer::empty(200)},
        BadAnswer{"Status500", StandInAnswer::json(500, JokeServiceStandIn::answerWith("A pun."))},
        BadAnswer{"HugeBody", StandInAnswer::json(200, JokeServiceStandIn::answerWith(
                                                           std::string(2 * 1024 * 1024, 'a')))},
        BadAnswer{"Stall", StandInAnswer::stall()}, BadAnswer{"Dropped", StandInAnswer::drop()}),
    [](const auto& named) { return std::string(named.param.name); });

TEST_F(VelmoJokeServiceTest, AnUnreachableServiceGivesACatalogueJoke)
{
    // Port 1 on loopback gives a connection failure instead of a bad answer.
    ServiceEndpoints::setApiBaseOverride(QStringLiteral("http://127.0.0.1:1/api/v1"));

    EXPECT_TRUE(VelmoJokeCatalog::jokes().contains(fetch()));
}

// The catalogue holds 80 distinct jokes, and 2000 successive pickNew calls never repeat the
// previous pick, and each pick becomes the current joke.
TEST(VelmoJokeCatalogTest, HoldsEightyJokesAndNeverPicksTheSameTwiceInARow)
{
    EXPECT_EQ(VelmoJokeCatalog::jokes().size(), 80);
    QStringList distinct = VelmoJokeCatalog::jokes();
    EXPECT_EQ(distinct.removeDuplicates(), 0);
    QString previous = VelmoJokeCatalog::pickNew();
    for (int draw = 0; draw < 2000; ++draw) {
        const QString next = VelmoJokeCatalog::pickNew();
        ASSERT_NE(next, previous);
        EXPECT_EQ(VelmoJokeCatalog::current(), next);
        previous = next;
    }
}

TEST(VelmoJokeCatalogTest, RemembersOnlyNonBlankTexts)
{
    // Remembered text is trimmed, and the blank text after it leaves the current joke unchanged.
    VelmoJokeCatalog::remember(QStringLiteral("  From the service.  "));
    VelmoJokeCatalog::remember(QStringLiteral("   "));
    EXPECT_EQ(VelmoJokeCatalog::current(), QStringLiteral("From the service."));
}

} // namespace
} // namespace velmo::test
