/*
 * Typed tests run the same preview-filter checks on both server types. Ids are matched
 * case-sensitively at their very start. Ids starting with "preview-" are dropped by every filter,
 * while those starting with "catalog-" are kept only by withoutPreviewVpnServers. Capitalised or
 * space-led variants count as ordinary servers, and every filter keeps the input order.
 */
#include "core/models/auth_models.h"
#include "core/models/server.h"
#include "core/preview/preview_vpn_servers.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

// Builds servers that differ only in their id, in the order given.
template <typename ServerT>
QList<ServerT> serversWithIds(const QStringList& ids)
{
    QList<ServerT> servers;
    for (const auto& id : ids) {
        ServerT server;
        server.id = id;
        servers << server;
    }
    return servers;
}

template <typename ServerT>
QStringList idsOf(const QList<ServerT>& servers)
{
    QStringList ids;
    for (const auto& server : servers)
        ids << server.id;
    return ids;
}

template <typename ServerT>
class PreviewVpnServersTest : public ::testing::Test {
};

using ServerTypes = ::testing::Types<VpnServer, Server>;
TYPED_TEST_SUITE(PreviewVpnServersTest, ServerTypes);

TYPED_TEST(PreviewVpnServersTest, FiltersByExactPrefixKeepingTheOrder)
{
    const auto servers = serversWithIds<TypeParam>(
        {"de-1", "preview-a", "catalog-b", "Preview-c", " preview-d", "Catalog-e", "us-2"});
    EXPECT_EQ(idsOf(withoutPreviewVpnServers(servers)),
              QStringList({"de-1", "catalog-b", "Preview-c", " preview-d", "Catalog-e", "us-2"}));
    const QStringList real{"de-1", "Preview-c", " preview-d", "Catalog-e", "us-2"};
    EXPECT_EQ(idsOf(withPreviewCatalogServers(servers)), real);
    EXPECT_EQ(idsOf(withOnboardingFavoriteServers(servers)), real);

    EXPECT_TRUE(isPreviewVpnServer(servers.at(1)));
    EXPECT_TRUE(isCatalogDisplayServer(servers.at(2)));
    EXPECT_FALSE(isCatalogDisplayServer(servers.at(5)));
}

} // namespace
} // namespace velmo
