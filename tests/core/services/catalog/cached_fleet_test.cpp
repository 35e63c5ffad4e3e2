/*
 * Checks that readCachedFleet, a one-pass reader over raw bytes, gives the same result as parsing
 * with nlohmann::json and then ServerListCacheEnvelope::fromJsonMap. The texts cover duplicates,
 * wrongly typed members, missing members and malformed input. outcome() flattens either reader's
 * result, or the kind of failure it threw, into one string, so each pair can be compared with a
 * single equality check.
 */
#include "core/services/catalog/cached_fleet.h"

#include "core/exceptions/platform_errors.h"
#include "core/services/cache/base_cache_service.h"

#include "platform/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmo {
namespace {

using nlohmann::json;

// What a read gave: the envelope's members as text, "none", or the failure's kind.
std::string outcome(const std::function<std::optional<ServerListCacheEnvelope>()>& read)
{
    // Only the cache's UnreadableJson and FormatError are caught, so both readers must fail with
    // the same kind for their outcomes to match.
    try {
        const auto envelope = read();
        if (!envelope)
            return "none";
        std::string text;
        for (const auto& server : envelope->servers)
            text += server.toJson().dump() + "\n";
        // The timestamp is printed with milliseconds, so the ".250" of the first text takes part
        // in the comparison.
        text += envelope->timestamp ? envelope->timestamp->toString(Qt::ISODateWithMs).toStdString()
                                    : "no time";
        text += " " + envelope->serversRevision.value_or("-").toStdString();
        text += " " + envelope->etag.value_or("-").toStdString();
        text += " " + toString(envelope->authScope).toStdString();
        text += " " + envelope->apiBaseUrl.value_or("-").toStdString();
        return text;
    } catch (const BaseCacheService::UnreadableJson&) {
        return "unreadable";
    } catch (const FormatError&) {
        return "bad row";
    }
}

// The one-pass reader reads every cached fleet as the tree reader reads it parsed.
TEST(CachedFleet, ReadsAsTheParsedFleetReads)
{
    // The texts are, in order: a full envelope; a snake_case base URL with wrongly typed members
    // and an unparsable time; a duplicated "servers" key; rows nested under other keys; empty,
    // null, object-valued and absent servers; a non-object row; and a row whose features is a
    // number.
    const std::vector<std::string> texts{
        R"({"servers":[{"id":"1","port":1194,"country":"DE"},{"port":443,"id":"7","features":["p2p"]}],
            "timestamp":"2026-03-14T08:00:01.250","count":2,"serversRevision":"rev-9",
            "etag":"\"abc\"","authScope":"bearer","apiBaseUrl":"https://api.example.test/api/v1"})",
        R"({"api_base_url":"https://api.example.test/api/v1/","servers":[{"id":"a"}],
            "serversRevision":12,"etag":false,"authScope":true,"timestamp":"yesterday"})",
        R"({"servers":[{"id":"a","name":"A"},{"id":"b"},{"name":"C","id":"c"}],"servers":[{"id":"z"}]})",
        R"({"servers":[{"id":"a"}],"extra":{"servers":[{"id":"nested"}]},"data":[{"id":"d"}]})",
        R"({"servers":[]})",
        R"({"servers":null})",
        R"({"servers":{"id":"a"}})",
        R"({})",
        R"({"servers":[1]})",
        R"({"servers":[{"id":"a"},{"features":1}]})",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        // Whichever duplicate key or odd type the tree reader settles on is the expected answer,
        // so the one-pass reader is held to it case by case.
        const std::string parsed =
            outcome([&] { return ServerListCacheEnvelope::fromJsonMap(json::parse(text)); });
        EXPECT_EQ(outcome([&] { return readCachedFleet(QByteArray::fromStdString(text)); }),
                  parsed);
    }
    // These are checked only against a fixed answer, because json::parse itself throws on
    // truncated or empty text before any envelope could be built.
    EXPECT_EQ(outcome([] { return readCachedFleet(R"({"servers":[{"id":"a"})"); }), "unreadable");
    EXPECT_EQ(outcome([] { return readCachedFleet(R"([{"servers":[{"id":"a"}]}])"); }),
              "unreadable");
    EXPECT_EQ(outcome([] { return readCachedFleet(""); }), "unreadable");
}

} // namespace
} // namespace velmo
