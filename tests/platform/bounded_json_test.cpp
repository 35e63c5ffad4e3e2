/*
 * Checks `parseBoundedJson`, which parses JSON text under a nesting limit of `kMaxJsonDepth`,
 * either throwing or returning a discarded value on failure. It also checks `describeJsonError`,
 * which turns a library exception into a message that leaves out the text that was parsed.
 */
#include "platform/bounded_json.h"
#include "platform/json_error_text.h"

#include <gtest/gtest.h>

#include <string>

namespace velmo {
namespace {

// Produces `depth` openers followed by as many closers, for example "[[]]" for a depth of 2.
std::string nested(std::size_t depth, char open, char close)
{
    return std::string(depth, open) + std::string(depth, close);
}

TEST(BoundedJsonTest, DocumentsAtTheLimitParse)
{
    // A depth of exactly `kMaxJsonDepth` must still be accepted; the limit refuses only what goes
    // deeper.
    const auto doc = parseBoundedJson(nested(kMaxJsonDepth, '[', ']'));
    EXPECT_TRUE(doc.is_array());
    const auto obj = parseBoundedJson(std::string(R"({"a":{"b":[1,2,{"c":true}]}})"));
    EXPECT_EQ(obj["a"]["b"][2]["c"], true);
}

TEST(BoundedJsonTest, DeeperDocumentsAreRefusedAtAnyDepth)
{
    // One step past the limit and a far deeper input must both be refused, for arrays and for
    // objects alike.
    for (std::size_t depth : {kMaxJsonDepth + 1, std::size_t{100000}}) {
        for (auto [open, close] : {std::pair{'[', ']'}, std::pair{'{', '}'}}) {
            std::string text;
            // An object level needs a key and a value, so each level is `{"a":` with 1 at the
            // bottom and one closing brace per level.
            if (open == '{') {
                for (std::size_t i = 0; i < depth; ++i)
                    text += R"({"a":)";
                text += "1" + std::string(depth, '}');
            } else {
                text = nested(depth, open, close);
            }
            EXPECT_THROW(parseBoundedJson(text), nlohmann::json::exception) << depth;
            // With `false` the same failure comes back as a discarded value instead of an
            // exception.
            EXPECT_TRUE(parseBoundedJson(text, false).is_discarded()) << depth;
        }
    }
}

TEST(BoundedJsonTest, KeepsTheOrderOfAnOrderedDocumentAndRefusesBadText)
{
    // `ordered_json` keeps the keys in insertion order, whereas plain `json` would put "a" first.
    const auto doc = parseBoundedJson<nlohmann::ordered_json>(std::string(R"({"z":1,"a":2})"));
    EXPECT_EQ(doc.begin().key(), "z");
    EXPECT_THROW(parseBoundedJson(std::string("{\"a\":")), nlohmann::json::parse_error);
    EXPECT_TRUE(parseBoundedJson(std::string("{\"a\":"), false).is_discarded());
}

// The library's messages quote what they were reading; the description gives kind and place.
TEST(BoundedJsonTest, AFailureIsDescribedWithoutItsInput)
{
    struct Case {
        std::string document;
        std::string description;
    };
    // Each description has the error kind, the byte position and the library's error id, but none
    // of the document's content.
    const Case cases[] = {
        {R"({"password":"Sx9)", "JSON invalid string at byte 17 (101)"},
        {R"({"token":"Sx9",)", "JSON unexpected end of input at byte 16 (101)"},
        {R"({"key":Sx9})", "JSON invalid literal at byte 8 (101)"},
        {R"({"pin":-Sx9})", "JSON invalid number at byte 9 (101)"},
        {nested(kMaxJsonDepth + 1, '[', ']'), "JSON nested too deeply"},
    };
    for (const Case& entry : cases) {
        try {
            (void)parseBoundedJson(entry.document);
            ADD_FAILURE() << entry.document;
        } catch (const nlohmann::json::exception& error) {
            EXPECT_EQ(describeJsonError(error), entry.description) << error.what();
        }
    }
    try {
        (void)nlohmann::json("Sx9").get<int>();
    } catch (const nlohmann::json::exception& error) {
        EXPECT_EQ(describeJsonError(error), "JSON value of the wrong type (302)");
    }
}

} // namespace
} // namespace velmo
