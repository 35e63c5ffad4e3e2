/*
 * Tests the static extractors that read error details from an account service response body. Any
 * body that does not parse to a JSON object gives the defaults: the message "Request failed", no
 * code, no validation errors and no suggestions. That covers HTML, truncated JSON, an array, a
 * bare string and an object nested too deeply. Field types are checked rather than converted,
 * except that list items become text.
 */
#include "core/services/account/account_auth_response_parser.h"
#include "support/deep_json.h"

#include <gtest/gtest.h>

#include "platform/json.h"

namespace velmo {
namespace {

using nlohmann::json;
using Parser = AccountAuthResponseParser;

// Serialises a json value into the raw bytes the extractors read.
QByteArray bodyOf(const json& value)
{
    return QByteArray::fromStdString(value.dump());
}

// The last body is valid JSON with usable top-level fields; its depth alone makes it refused, so
// none of those fields are read.
const QList<QByteArray> kBodiesWithoutAnObject{
    "", "<!DOCTYPE html><html><body>502 Bad Gateway</body></html>", "Service unavailable", "[1,2]",
    "\"text\"", "{\"message\": ",
    // Nested deeper than any answer of the service: refused as a whole.
    R"({"message":"Hi","error_code":"x","errors":{"email":)" + test::deeplyNestedJson() +
        R"(},"suggestions":["a"]})"};

TEST(AccountAuthResponseParserTest, BodiesWithoutAnObjectGiveTheDefaults)
{
    for (const auto& body : kBodiesWithoutAnObject) {
        SCOPED_TRACE(body.left(60).toStdString());
        EXPECT_EQ(Parser::extractMessage(body), "Request failed");
        EXPECT_EQ(Parser::extractErrorCode(body), std::nullopt);
        EXPECT_EQ(Parser::extractValidationErrors(body), std::nullopt);
        EXPECT_TRUE(Parser::extractUsernameSuggestions(body).isEmpty());
    }
}

TEST(AccountAuthResponseParserTest, MessageMustBeText)
{
    EXPECT_EQ(Parser::extractMessage(bodyOf({{"message", "Nope"}})), "Nope");
    EXPECT_EQ(Parser::extractMessage(bodyOf({{"message", 5}})), "Request failed");
    EXPECT_EQ(Parser::extractMessage(bodyOf({{"message", nullptr}})), "Request failed");
}

TEST(AccountAuthResponseParserTest, ErrorCodeFallsBackToErrorOnlyWhenMissingOrNull)
{
    // A string error_code wins; a missing or null error_code falls back to error. A non-string
    // error_code gives nothing instead of falling back, and a non-string error gives nothing too.
    const std::vector<std::pair<json, std::optional<QString>>> cases{
        {{{"error_code", "invalid_credentials"}, {"error", "x"}}, "invalid_credentials"},
        {{{"error_code", nullptr}, {"error", "x"}}, "x"},
        {{{"error", "x"}}, "x"},
        {{{"error_code", 5}, {"error", "x"}}, std::nullopt},
        {{{"error", 5}}, std::nullopt},
        {json::object(), std::nullopt},
    };
    for (const auto& [body, code] : cases)
        EXPECT_EQ(Parser::extractErrorCode(bodyOf(body)), code) << body.dump();
}

TEST(AccountAuthResponseParserTest, ValidationErrorsNeedAnObjectOfArrays)
{
    // Each array item becomes text (1 becomes "1") and empty arrays are kept; one value that is
    // not an array, or errors that is not an object, drops the whole result.
    const auto errors = Parser::extractValidationErrors(
        bodyOf({{"errors", {{"email", json::array({"a", 1})}, {"name", json::array()}}}}));
    ASSERT_TRUE(errors);
    EXPECT_EQ(*errors, (ValidationErrors{{"email", {"a", "1"}}, {"name", {}}}));
    EXPECT_EQ(Parser::extractValidationErrors(bodyOf({{"errors", {{"email", "bad"}}}})),
              std::nullopt);
    EXPECT_EQ(Parser::extractValidationErrors(bodyOf({{"errors", json::array({"bad"})}})),
              std::nullopt);
}

TEST(AccountAuthResponseParserTest, ValidationErrorsKeepTheOrderOfTheAnswer)
{
    // Raw body: the result must keep the key order of the answer rather than sort the keys.
    const auto errors = Parser::extractValidationErrors(
        R"({"errors":{"vpn_username":["Taken."],"password":["Short."],"email":[],"name":["x"]}})");
    ASSERT_TRUE(errors);
    EXPECT_EQ(*errors, (ValidationErrors{{"vpn_username", {"Taken."}},
                                         {"password", {"Short."}},
                                         {"email", {}},
                                         {"name", {"x"}}}));
}

TEST(AccountAuthResponseParserTest, SuggestionsFromTheTopElseFromData)
{
    // A non-empty top-level list wins over data.suggestions and loses its empty texts; an empty
    // top list falls back to data, whose numbers become text.
    EXPECT_EQ(Parser::extractUsernameSuggestions(
                  bodyOf({{"suggestions", json::array({"a1", ""})},
                          {"data", {{"suggestions", json::array({"b1"})}}}})),
              QStringList({"a1"}));
    EXPECT_EQ(
        Parser::extractUsernameSuggestions(bodyOf(
            {{"suggestions", json::array()}, {"data", {{"suggestions", json::array({"b1", 2})}}}})),
        QStringList({"b1", "2"}));
    EXPECT_TRUE(Parser::extractUsernameSuggestions(bodyOf({{"data", json::array()}})).isEmpty());
}

TEST(AccountAuthResponseParserTest, StringListDropsEmptyTextsNextStepsKeepThem)
{
    const json list = json::array({"a", "", 3});
    // stringList drops empty texts and turns numbers into text, while parseNextSteps keeps the
    // empty ones. stringList gives an empty list for a value that is not an array, and
    // parseNextSteps gives one for a null pointer.
    EXPECT_EQ(Parser::stringList(&list), QStringList({"a", "3"}));
    EXPECT_EQ(Parser::parseNextSteps(&list), QStringList({"a", "", "3"}));
    const json notAList = "a";
    EXPECT_TRUE(Parser::stringList(&notAList).isEmpty());
    EXPECT_TRUE(Parser::parseNextSteps(nullptr).isEmpty());
}

} // namespace
} // namespace velmo
