/*
 * Checks the header sets that VelmoApiHeaders builds by comparing each builder's entries, in
 * order, with a fixed list, so both the values and their positions count. json holds the client,
 * agent and accept entries. jsonWithBody and bearer append the content type or the authorization
 * entry, and bearerOnly puts authorization first and has no client entry. An extra header replaces
 * an existing entry in place when its name matches with the same case, and is appended otherwise.
 * A last test shows that each call returns a set of its own.
 */
#include "core/http/velmo_api_headers.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

using Entries = QList<HttpHeaders::Entry>;

// One parameter row. name becomes the row's part of the test name, headers is the set the builder
// produced, and expected is the exact entry list.
struct HeaderCase {
    const char* name;
    HttpHeaders headers;
    Entries expected;
};

class VelmoApiHeadersSets : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(VelmoApiHeadersSets, HoldExactlyTheFixedHeadersInOrder)
{
    // The test compares the whole entry list rather than looking headers up by name, which is what
    // catches a wrong order or a duplicated header.
    EXPECT_EQ(GetParam().headers.entries(), GetParam().expected);
}

// The lambda at the end turns each row's name into its generated test name, so a failing row is
// reported as, for example, bearerOnly rather than by its index. In the extra-header rows,
// "Accept" keeps its third position with the new value, while lowercase "accept" is added as a
// fifth entry next to the original.
INSTANTIATE_TEST_SUITE_P(
    Builders, VelmoApiHeadersSets,
    ::testing::Values(HeaderCase{"json",
                                 VelmoApiHeaders::json(),
                                 {{"X-Client", "mobile"},
                                  {"User-Agent", "VelmoVPN-Mobile"},
                                  {"Accept", "application/json"}}},
                      HeaderCase{"jsonWithBody",
                                 VelmoApiHeaders::jsonWithBody(),
                                 {{"X-Client", "mobile"},
                                  {"User-Agent", "VelmoVPN-Mobile"},
                                  {"Accept", "application/json"},
                                  {"Content-Type", "application/json"}}},
                      HeaderCase{"bearer",
                                 VelmoApiHeaders::bearer("t0k"),
                                 {{"X-Client", "mobile"},
                                  {"User-Agent", "VelmoVPN-Mobile"},
                                  {"Accept", "application/json"},
                                  {"Authorization", "Bearer t0k"}}},
                      HeaderCase{"bearerWithBody",
                                 VelmoApiHeaders::bearer("t0k", true),
                                 {{"X-Client", "mobile"},
                                  {"User-Agent", "VelmoVPN-Mobile"},
                                  {"Accept", "application/json"},
                                  {"Content-Type", "application/json"},
                                  {"Authorization", "Bearer t0k"}}},
                      HeaderCase{"bearerOnly",
                                 VelmoApiHeaders::bearerOnly("t0k", false),
                                 {{"Authorization", "Bearer t0k"},
                                  {"User-Agent", "VelmoVPN-Mobile"},
                                  {"Accept", "application/json"}}},
                      HeaderCase{"bearerOnlyWithBody",
                                 VelmoApiHeaders::bearerOnly("t0k", true),
                                 {{"Authorization", "Bearer t0k"},
                                  {"User-Agent", "VelmoVPN-Mobile"},
                                  {"Accept", "application/json"},
                                  {"Content-Type", "application/json"}}},
                      HeaderCase{
                          "jsonWithExtraReplacingAccept",
                          VelmoApiHeaders::json({{"Accept", "text/csv"}, {"X-Request-Id", "42"}}),
                          {{"X-Client", "mobile"},
                           {"User-Agent", "VelmoVPN-Mobile"},
                           {"Accept", "text/csv"},
                           {"X-Request-Id", "42"}}},
                      HeaderCase{"jsonWithBodyWithExtraInOtherSpelling",
                                 VelmoApiHeaders::jsonWithBody({{"accept", "text/csv"}}),
                                 {{"X-Client", "mobile"},
                                  {"User-Agent", "VelmoVPN-Mobile"},
                                  {"Accept", "application/json"},
                                  {"Content-Type", "application/json"},
                                  {"accept", "text/csv"}}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(VelmoApiHeaders, EachCallGivesANewSet)
{
    auto first = VelmoApiHeaders::json();
    // Changing the returned set must not show in the next call; if the builders handed out one
    // shared set, json() would now read "changed".
    first.set("X-Client", "changed");
    EXPECT_EQ(VelmoApiHeaders::json().value("X-Client"), "mobile");
}

} // namespace
} // namespace velmo
