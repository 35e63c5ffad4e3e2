/*
 * Checks how ServiceEndpoints builds service addresses. The base comes from the override when one
 * is set and from the build settings otherwise, and it loses its trailing slashes. apiUrl then
 * appends a path and percent-encoded query items to that base. The fixture clears the override
 * after each test, so a base set in one test never reaches the next, including the test of the
 * build defaults.
 */
#include "core/utils/build_settings.h"
#include "core/http/service_endpoints.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

class ServiceEndpointsTest : public ::testing::Test {
protected:
    void TearDown() override { ServiceEndpoints::setApiBaseOverride(std::nullopt); }
};

TEST_F(ServiceEndpointsTest, DropsEveryTrailingSlashBeforeAPathIsAppended)
{
    ServiceEndpoints::setApiBaseOverride("https://api.example.test/api/v1///");
    EXPECT_EQ(ServiceEndpoints::apiBase(), "https://api.example.test/api/v1");
    EXPECT_EQ(ServiceEndpoints::apiUrl("/bootstrap").toString(),
              "https://api.example.test/api/v1/bootstrap");
    // Only slashes at the very end are dropped: a doubled slash inside the path stays, and a
    // string of nothing but slashes becomes empty.
    EXPECT_EQ(ServiceEndpoints::withoutTrailingSlashes("/a//b/"), "/a//b");
    EXPECT_EQ(ServiceEndpoints::withoutTrailingSlashes("///"), "");
}

TEST_F(ServiceEndpointsTest, PercentEncodesQueryItemsInOrder)
{
    ServiceEndpoints::setApiBaseOverride("http://127.0.0.1:9/api/v1");
    const QUrl url = ServiceEndpoints::apiUrl("/updates/check",
                                              {{"current_version", "1.0.1"}, {"q", "a b&c=d+e/é"}});
    // FullyEncoded shows the escaping. Space, ampersand, equals, plus and slash inside a value are
    // all escaped, and é goes out as its two UTF-8 bytes %C3%A9. The query items keep the order
    // they were given in.
    EXPECT_EQ(url.toString(QUrl::FullyEncoded),
              "http://127.0.0.1:9/api/v1/updates/"
              "check?current_version=1.0.1&q=a%20b%26c%3Dd%2Be%2F%C3%A9");
}

TEST_F(ServiceEndpointsTest, ComeFromTheBuildUnlessOverridden)
{
    EXPECT_EQ(ServiceEndpoints::apiBase(),
              ServiceEndpoints::withoutTrailingSlashes(build_settings::kApiBase));
    EXPECT_EQ(ServiceEndpoints::webOrigin(),
              ServiceEndpoints::withoutTrailingSlashes(build_settings::kWebOrigin));
    EXPECT_TRUE(ServiceEndpoints::apiBase().endsWith("/api/v1"));
}

} // namespace
} // namespace velmo
