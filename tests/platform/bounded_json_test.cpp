#include "platform/bounded_json.h"

#include <gtest/gtest.h>

#include <string>

namespace velmo {
namespace {

std::string nested(std::size_t depth, char open, char close)
{
    return std::string(depth, open) + std::string(depth, close);
}

TEST(BoundedJsonTest, DocumentsAtTheLimitParse)
{
    const auto doc = parseBoundedJson(nested(kMaxJsonDepth, '[', ']'));
    EXPECT_TRUE(doc.is_array());
    const auto obj = parseBoundedJson(std::string(R"({"a":{"b":[1,2,{"c":true}]}})"));
    EXPECT_EQ(obj["a"]["b"][2]["c"], true);
}

TEST(BoundedJsonTest, DeeperDocumentsAreRefusedAtAnyDepth)
{
    for (std::size_t depth : {kMaxJsonDepth + 1, std::size_t{100000}}) {
        for (auto [open, close] : {std::pair{'[', ']'}, std::pair{'{', '}'}}) {
            std::string text;
            if (open == '{') {
                for (std::size_t i = 0; i < depth; ++i)
                    text += R"({"a":)";
                text += "1" + std::string(depth, '}');
            } else {
                text = nested(depth, open, close);
            }
            EXPECT_THROW(parseBoundedJson(text), nlohmann::json::exception) << depth;
            EXPECT_TRUE(parseBoundedJson(text, false).is_discarded()) << depth;
        }
    }
}

TEST(BoundedJsonTest, KeepsTheOrderOfAnOrderedDocumentAndRefusesBadText)
{
    const auto doc = parseBoundedJson<nlohmann::ordered_json>(std::string(R"({"z":1,"a":2})"));
    EXPECT_EQ(doc.begin().key(), "z");
    EXPECT_THROW(parseBoundedJson(std::string("{\"a\":")), nlohmann::json::parse_error);
    EXPECT_TRUE(parseBoundedJson(std::string("{\"a\":"), false).is_discarded());
}

} // namespace
} // namespace velmo
