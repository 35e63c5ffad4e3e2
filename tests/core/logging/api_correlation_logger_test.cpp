/*
 * Checks ApiCorrelationLogger in two parts. The first extracts a correlation id from a response
 * body, either at the top level or under data. A string id is trimmed, another value is printed as
 * JSON, and a blank top-level id falls back to the one under data. A missing or null id, a body
 * that is not an object, and a value nested too deep all give none. The second part logs only VPN
 * auth failures whose reason is not among the expected ones, as errors in the auth category.
 */
#include "core/utils/logging/api_correlation_logger.h"
#include "support/capture.h"

#include <gtest/gtest.h>

#include "platform/bounded_json.h"
#include "platform/json.h"

namespace velmo {
namespace {

using nlohmann::json;

TEST(ApiCorrelationLogger, FindsTheCorrelationIdAtTheTopOrInData)
{
    const struct {
        json body;
        std::optional<QString> id;
    } cases[] = {
        {json{{"correlation_id", " abc "}}, QString("abc")},
        {json{{"correlation_id", "  "}, {"data", {{"correlation_id", "abc "}}}}, QString("abc")},
        {json{{"correlation_id", 42}}, QString("42")},
        {json{{"data", {{"correlation_id", nullptr}}}}, std::nullopt},
        {json{{"data", "correlation_id"}}, std::nullopt},
        {json::array(), std::nullopt},
        {json::object(), std::nullopt},
    };
    // Row by row: the spaces around an id are trimmed, and a top-level id of only spaces falls
    // through to the one under data. A number is printed as "42". A null id, a data value that is
    // not an object, an array body and an empty object each give none.
    for (const auto& c : cases)
        EXPECT_EQ(ApiCorrelationLogger::extractCorrelationId(c.body), c.id) << c.body.dump();
}

// A value built in memory may nest far deeper than the reader lets a document nest; printing
// it would recurse once a level.
TEST(ApiCorrelationLogger, ACorrelationIdNestedTooDeepIsNone)
{
    const auto nested = [](std::size_t levels) {
        json value = "x";
        for (std::size_t level = 0; level < levels; ++level) {
            json outer = json::array();
            outer.push_back(std::move(value));
            value = std::move(outer);
        }
        return value;
    };
    // At exactly kMaxJsonDepth levels, the nested array is still printed in full and used as the
    // id. At 20000 levels the result is none, both at the top level and under data, so the depth
    // limit lies between those two sizes.
    EXPECT_EQ(
        ApiCorrelationLogger::extractCorrelationId(json{{"correlation_id", nested(kMaxJsonDepth)}}),
        QString::fromStdString(nested(kMaxJsonDepth).dump()));
    json deep = json::object();
    deep["correlation_id"] = nested(20000);
    EXPECT_EQ(ApiCorrelationLogger::extractCorrelationId(deep), std::nullopt);
    json inData = json::object();
    inData["data"] = std::move(deep);
    EXPECT_EQ(ApiCorrelationLogger::extractCorrelationId(inData), std::nullopt);
}

TEST(ApiCorrelationLogger, LogsOnlyUnexpectedTunnelAuthFailures)
{
    test::LogCapture capture;
    ApiCorrelationLogger::logUnexpectedVpnAuth(QString("c-1"), std::nullopt, 500);
    ApiCorrelationLogger::logUnexpectedVpnAuth(
        QString(""), VpnAuthFailure{VpnAuthFailureReason::profileAlreadyConnected}, 409);
    ApiCorrelationLogger::logUnexpectedVpnAuth(
        QString("c-2"), VpnAuthFailure{VpnAuthFailureReason::invalidCredentials}, 401);
    ApiCorrelationLogger::logUnexpectedVpnAuth(
        std::nullopt, VpnAuthFailure{VpnAuthFailureReason::profileNotReady}, 403);
    // Only two lines are logged. The 500 response without a failure logs its reason as unknown,
    // together with its id. profileAlreadyConnected is logged without an id because the id it got
    // was empty. invalidCredentials and profileNotReady count as expected and stay silent.
    EXPECT_EQ(capture.messages(),
              (QStringList{"Unexpected VPN auth response status=500 failure_reason=unknown "
                           "correlation_id=c-1",
                           "Unexpected VPN auth response status=409 "
                           "failure_reason=profileAlreadyConnected"}));
    EXPECT_EQ(capture.entries()[0].category, "auth");
    EXPECT_EQ(capture.entries()[0].level, LogLevel::error);
    // Both the absence of a failure and accountExpired count as unexpected.
    EXPECT_FALSE(ApiCorrelationLogger::isExpectedVpnAuthFailure(std::nullopt));
    EXPECT_FALSE(ApiCorrelationLogger::isExpectedVpnAuthFailure(
        VpnAuthFailure{VpnAuthFailureReason::accountExpired}));
}

} // namespace
} // namespace velmo
