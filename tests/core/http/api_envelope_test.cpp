/*
 * Checks how ApiEnvelope::read splits an HTTP status and body into the envelope members success,
 * data, message and error_code. The tests cover which success values count, where the payload is
 * taken from, the order in which the error code is chosen and how bodies that are not a JSON
 * object are handled.
 */
#include "core/http/api_envelope.h"
#include "support/deep_json.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(ApiEnvelope, ReadsTheMembersOfAnEnvelope)
{
    const auto envelope = ApiEnvelope::read(
        200, R"({"success":true,"data":{"id":7},"message":"Saved","error_code":"none"})");
    EXPECT_TRUE(envelope.hasEnvelope());
    EXPECT_TRUE(envelope.isHttpSuccess());
    EXPECT_TRUE(envelope.successFlag());
    EXPECT_EQ(envelope.payload(), nlohmann::json({{"id", 7}}));
    EXPECT_EQ(envelope.message(), "Saved");
    EXPECT_EQ(envelope.errorCode(), "none");
}

TEST(ApiEnvelope, CountsOnlyTheJsonValueTrueAsSuccess)
{
    // A string "true", the number 1, a missing member and a top-level array all read as not
    // successful.
    for (const char* body : {R"({"success":"true"})", R"({"success":1})", R"({})", "[true]"}) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(ApiEnvelope::read(200, body).successFlag());
    }
}

TEST(ApiEnvelope, ReadsThePayloadFromTheRootWhenDataIsNoObject)
{
    // data() gives the data member whatever its JSON type, while payload() falls back to the whole
    // root when data is not an object, so "latest" is read from the root.
    const auto withList = ApiEnvelope::read(200, R"({"data":[1,2],"latest":"2.0"})");
    ASSERT_TRUE(withList.data());
    EXPECT_EQ(*withList.data(), nlohmann::json({1, 2}));
    // A JSON null data member counts as absent.
    EXPECT_FALSE(ApiEnvelope::read(200, R"({"data":null})").data());
    EXPECT_EQ(withList.payload().at("latest"), "2.0");
    EXPECT_EQ(ApiEnvelope::read(200, R"({"latest":"2.0"})").payload().at("latest"), "2.0");
}

TEST(ApiEnvelope, TakesTheErrorCodeFromErrorCodeThenErrorThenTheStatus)
{
    struct Case {
        const char* body;
        int status;
        const char* code;
    };
    for (const auto& c : {
             // error_code wins when present and a null one is skipped; a non-string error is
             // written as its JSON text, so 42 becomes "42"; without either, the status gives
             // "http_" plus its number, as 410 gives "http_410".
             Case{R"({"error_code":"rate_limited","error":"Too many"})", 429, "rate_limited"},
             Case{R"({"error":"invalid_credentials"})", 401, "invalid_credentials"},
             Case{R"({"error":{"field":"email"}})", 422, R"({"field":"email"})"},
             Case{R"({"error_code":null,"error":42})", 400, "42"},
             Case{R"({"message":"Gone"})", 410, "http_410"},
             Case{"<html>Bad gateway</html>", 502, "http_502"},
         }) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(ApiEnvelope::read(c.status, c.body).errorCode(), c.code);
    }
}

TEST(ApiEnvelope, ABodyThatIsNoJsonObjectHasNoEnvelope)
{
    // A body nested too deep to parse is handled like any other unreadable body, even though it
    // begins as a valid envelope.
    const QByteArray deep = R"({"success":true,"data":)" + test::deeplyNestedJson() + "}";
    for (const QByteArray& body : {QByteArray(""), QByteArray("not json"), QByteArray("[1]"),
                                   QByteArray("\"text\""), QByteArray("null"), deep}) {
        SCOPED_TRACE(body.left(40).toStdString());
        const auto envelope = ApiEnvelope::read(503, body);
        EXPECT_FALSE(envelope.hasEnvelope());
        // Without an envelope the root is empty, messageOr returns its fallback and there is no
        // body error code.
        EXPECT_TRUE(envelope.root().empty());
        EXPECT_EQ(envelope.messageOr("Service unavailable"), "Service unavailable");
        EXPECT_FALSE(envelope.bodyErrorCode());
    }
}

} // namespace
} // namespace velmo
