/*
 * Checks ServerListAnswer::decode, which turns a server-list body into a JSON document plus an
 * optional list of VpnServer rows read later with takeRows. The tests pin down where rows are
 * looked for (a top-level data array or data.servers), that each row in a list decodes as
 * VpnServer::fromJson decodes it alone, and that the document keeps every other member while its
 * server list is left empty. They also check that an unreadable row throws only when the rows are
 * taken, and that a body which is no JSON object throws FormatError from decode itself.
 */
#include "core/exceptions/platform_errors.h"
#include "core/services/auth/server_list_answer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmo {
namespace {

// Reduces servers to their ids in order, so a decoded list can be compared with a plain expected
// string list.
QStringList idsOf(const QList<VpnServer>& servers)
{
    QStringList ids;
    for (const auto& server : servers)
        ids << server.id;
    return ids;
}

// Where the rows are read from, and which; a repeated key counts as the document's parser
// counts it: the last one wins.
TEST(ServerListAnswerTest, ReadsTheRowsWhereverTheDocumentHoldsThem)
{
    struct Case {
        const char* body;
        // nullopt means the body holds no readable row list; an empty list means the list is there
        // but has no rows.
        std::optional<QStringList> rows;
    };
    // Data may be a row array or an object with a servers array; an object without servers gives
    // no rows, and so does a servers that is no array once the later duplicate wins. With data
    // repeated, the later value decides, so the sixth body yields b and the seventh, ending in 5,
    // yields none. A data key nested under another member is not looked at.
    const Case cases[] = {
        {R"({"data":[{"id":"a"},{"id":"b","features":["x"],"health":{"ok":true}}]})",
         QStringList{"a", "b"}},
        {R"({"data":{"servers":[{"id":"a"}],"servers_revision":"r"}})", QStringList{"a"}},
        {R"({"data":{"servers":[]}})", QStringList{}},
        {R"({"data":{"id":"one"}})", std::nullopt},
        {R"({"data":{"servers":[{"id":"a"}],"servers":"none"}})", std::nullopt},
        {R"({"data":[{"id":"a"}],"data":{"servers":[{"id":"b"}]}})", QStringList{"b"}},
        {R"({"data":[{"id":"a"}],"data":5})", std::nullopt},
        {R"({"other":[{"id":"a"}],"nested":{"data":[{"id":"c"}]}})", std::nullopt},
    };
    for (const auto& c : cases) {
        auto answer = ServerListAnswer::decode(QByteArray(c.body));
        // Presence is compared on its own first, so a case that should have no rows fails visibly
        // instead of being skipped by the guard below.
        EXPECT_EQ(answer.rows.has_value(), c.rows.has_value()) << c.body;
        if (answer.rows && c.rows) {
            EXPECT_EQ(idsOf(answer.takeRows()), *c.rows) << c.body;
        }
    }
}

// Rows of shapes that take turns: members left out, added, repeated, null, nested, or of
// another kind than in the row before. Each row reads as it reads on its own.
TEST(ServerListAnswerTest, EachRowReadsAsItReadsOnItsOwn)
{
    // The rows differ in id kind (text, number, or none beside a stable_key), country as object or
    // text, ping under two names and as text, a repeated name, a null city, health.ok as text, and
    // extra members.
    const std::vector<std::string> rows = {
        R"({"id":"a","city":"Berlin","country":{"code":"DE","name":"Germany"},"ping":20.5,)"
        R"("features":["p2p"],"health":{"ok":true},"hostname":"a.example"})",
        R"({"id":"b","country":"France","country_code":"FR","ping_ms":"15","port":"1194"})",
        R"({"id":1003,"city":7,"country":{"code":"JP"},"name":"x","name":"Tokyo #1",)"
        R"("ip":"10.0.0.1"})",
        R"({"stable_key":"partner|x-1","hostname":"x-1.example","city":null,"name":["a"]})",
        R"({"id":"e","city":"Paris","features":[],"ip_address":"10.0.0.2","port":1195,)"
        R"("health":{"ok":"yes"}})",
        R"({"id":"f","name":"Oslo"})",
        R"({"id":"g","tier":"plus","source":"own","audience":"public","name":"Oslo #2"})",
    };
    // All rows go into one body so that each is decoded right after a row of another shape; any
    // state carried from one row into the next would change the later result.
    std::string body = R"({"data":{"servers":[)";
    for (std::size_t i = 0; i < rows.size(); ++i)
        body += (i > 0 ? "," : "") + rows[i];
    body += "]}}";

    auto answer = ServerListAnswer::decode(QByteArray::fromStdString(body));
    const QList<VpnServer> read = answer.takeRows();
    ASSERT_EQ(read.size(), qsizetype(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto alone = VpnServer::fromJson(nlohmann::json::parse(rows[i]));
        // Comparing toJson output covers every member the row type keeps, not only the id.
        EXPECT_EQ(read[qsizetype(i)].toJson(), alone.toJson()) << rows[i];
    }
}

TEST(ServerListAnswerTest, KeepsTheRestOfTheDocumentAndLeavesTheRowsListEmpty)
{
    // takeRows is never called here, yet data.servers already reads as an empty array while
    // servers_revision and the other top-level members stay.
    auto answer = ServerListAnswer::decode(
        R"({"success":true,"data":{"servers":[{"id":"a"}],"servers_revision":"r-1"},"n":42.0})");
    EXPECT_EQ(answer.document["data"]["servers"], nlohmann::json::array());
    EXPECT_EQ(answer.document["data"]["servers_revision"], "r-1");
    // 42.0 must still be a floating-point number in the document, not one turned into an integer.
    EXPECT_TRUE(answer.document["n"].is_number_float());
    EXPECT_EQ(answer.document["success"], true);
}

TEST(ServerListAnswerTest, ARowThatCannotBeReadFailsOnlyWhenTheRowsAreTaken)
{
    // The middle row 7 is no object, so it cannot become a server.
    auto answer = ServerListAnswer::decode(R"({"success":false,"data":[{"id":"a"},7,{"id":"c"}]})");
    EXPECT_EQ(answer.document["success"], false) << "the verdict stays readable first";
    // Decode itself does not throw; it only records the bad row, so the success flag above is
    // still readable before the deferred FormatError from takeRows.
    EXPECT_TRUE(answer.rowError);
    EXPECT_THROW(answer.takeRows(), FormatError);
}

TEST(ServerListAnswerTest, RefusesWhatIsNoJsonObject)
{
    // Eighty nested arrays inside data must also be refused with FormatError, beside plain text,
    // an unclosed object, a top-level array and an empty body.
    const std::string deep = std::string(80, '[') + std::string(80, ']');
    for (const std::string& body :
         {std::string("not json"), std::string(R"({"data":[{"id":"a"})"), std::string("[1,2]"),
          std::string(R"({"data":)") + deep + "}", std::string()})
        EXPECT_THROW(ServerListAnswer::decode(QByteArray::fromStdString(body)), FormatError)
            << body;
}

} // namespace
} // namespace velmo
