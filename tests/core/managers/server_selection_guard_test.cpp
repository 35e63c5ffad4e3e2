/*
 * Tests the static helpers of ServerSelectionGuard: choosing a server automatically from a fleet,
 * checking a user's selection against the current fleet, and deciding whether a live tunnel keeps
 * the current selection.
 */
#include "core/managers/server_selection_guard.h"

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

// Builds a server whose name equals its id; it is active unless told otherwise.
VpnServer server(const QString& id, bool active = true)
{
    VpnServer result;
    result.id = id;
    result.name = id;
    result.isActive = active;
    return result;
}

QString idOf(const std::optional<VpnServer>& picked)
{
    // An empty pick becomes "none" so the table below can compare plain strings.
    return picked ? picked->id : QStringLiteral("none");
}

TEST(ServerSelectionGuard, TheAutomaticPickSkipsDisplayRowsAndPrefersActiveServers)
{
    // Ids starting "preview-" or "catalog-" are never picked; an active server is preferred, and
    // when none is active the first eligible inactive one is taken (a); excluded ids are skipped.
    const struct {
        QList<VpnServer> fleet;
        QSet<QString> excluded;
        QString expected;
    } cases[] = {
        {{}, {}, "none"},
        {{server("preview-1"), server("a", false), server("b")}, {}, "b"},
        {{server("preview-1"), server("a", false), server("b", false)}, {}, "a"},
        {{server("preview-1"), server("catalog-de")}, {}, "none"},
        {{server("a"), server("b"), server("c", false)}, {"a"}, "b"},
        {{server("a"), server("b")}, {"a", "b"}, "none"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(idOf(ServerSelectionGuard::pickAutoSelectServer(c.fleet, c.excluded)),
                  c.expected);
}

TEST(ServerSelectionGuard, AnEligibleSelectionIsAnsweredWithTheFleetsObject)
{
    VpnServer fresh = server("a");
    fresh.name = QStringLiteral("renamed");
    const QList<VpnServer> fleet{fresh, server("b")};

    // The answer is the fleet's own entry, so its newer name "renamed" wins over the name in the
    // passed selection; an excluded id, a missing id, an empty fleet or no selection all give
    // nothing.
    const auto eligible =
        ServerSelectionGuard::resolveConnectEligibleServer(fleet, {}, server("a"));
    ASSERT_TRUE(eligible);
    EXPECT_EQ(eligible->name, "renamed");
    EXPECT_FALSE(ServerSelectionGuard::resolveConnectEligibleServer(fleet, {"a"}, server("a")));
    EXPECT_FALSE(ServerSelectionGuard::resolveConnectEligibleServer(fleet, {}, server("gone")));
    EXPECT_FALSE(ServerSelectionGuard::resolveConnectEligibleServer({}, {}, server("a")));
    EXPECT_FALSE(ServerSelectionGuard::resolveConnectEligibleServer(fleet, {}, std::nullopt));
    EXPECT_FALSE(
        ServerSelectionGuard::isServerInDisplayFleet({server("preview-a")}, server("preview-a")));
}

TEST(ServerSelectionGuard, ALiveTunnelPreservesOnlyItsOwnServer)
{
    const auto selected = std::optional(server("a"));
    // The connected id " a " matches "a", so surrounding spaces are ignored; without a tunnel, or
    // without a selection, nothing is preserved.
    EXPECT_TRUE(ServerSelectionGuard::shouldPreserveLiveSessionSelection(" a ", true, selected));
    EXPECT_FALSE(ServerSelectionGuard::shouldPreserveLiveSessionSelection("b", true, selected));
    EXPECT_TRUE(
        ServerSelectionGuard::shouldPreserveLiveSessionSelection(std::nullopt, true, selected))
        << "without a known connected server the selection stands";
    EXPECT_FALSE(ServerSelectionGuard::shouldPreserveLiveSessionSelection("a", false, selected));
    EXPECT_FALSE(ServerSelectionGuard::shouldPreserveLiveSessionSelection("a", true, std::nullopt));
}

} // namespace
} // namespace velmo::test
