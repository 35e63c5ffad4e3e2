/*
 * Static rules that choose and check a server selection against the current fleet list. Preview
 * and catalog-display rows are never eligible in any of them, and servers match by exact id.
 * resolveConnectEligibleServer relies on isServerInDisplayFleet to confirm each candidate.
 */
#include "core/managers/server_selection_guard.h"

#include "core/preview/preview_vpn_servers.h"

namespace velmo {

namespace {

bool isDisplayOnlyRow(const VpnServer& server)
{
    return isPreviewVpnServer(server) || isCatalogDisplayServer(server);
}

} // namespace

std::optional<VpnServer>
ServerSelectionGuard::pickAutoSelectServer(const QList<VpnServer>& fleet,
                                           const QSet<QString>& excludedIds)
{
    // Keeps the first eligible inactive server while the scan goes on looking for an active one.
    // An empty fleet, or one where every row is skipped, gives none.
    std::optional<VpnServer> firstEligible;
    for (const auto& server : fleet) {
        if (isDisplayOnlyRow(server) || excludedIds.contains(server.id))
            continue;
        if (server.isActive)
            return server;
        if (!firstEligible)
            firstEligible = server;
    }
    return firstEligible;
}

std::optional<VpnServer>
ServerSelectionGuard::resolveConnectEligibleServer(const QList<VpnServer>& fleet,
                                                   const QSet<QString>& demotedIds,
                                                   const std::optional<VpnServer>& selected)
{
    if (!selected || fleet.isEmpty())
        return std::nullopt;
    // The fleet's own entry for the id goes first so that its current fields win; the caller's
    // selection follows as the fallback.
    QList<VpnServer> candidates;
    for (const auto& server : fleet) {
        if (server.id == selected->id) {
            candidates << server;
            break;
        }
    }
    candidates << *selected;
    for (const auto& candidate : candidates) {
        // A blank id skips the demotion check, and a non-blank id is looked up in trimmed form.
        const QString trimmed = candidate.id.trimmed();
        if ((trimmed.isEmpty() || !demotedIds.contains(trimmed)) &&
            isServerInDisplayFleet(fleet, candidate))
            return candidate;
    }
    return std::nullopt;
}

bool ServerSelectionGuard::isServerInDisplayFleet(const QList<VpnServer>& fleet,
                                                  const VpnServer& server)
{
    if (fleet.isEmpty() || isDisplayOnlyRow(server))
        return false;
    for (const auto& member : fleet)
        if (member.id == server.id)
            return true;
    return false;
}

bool ServerSelectionGuard::shouldPreserveLiveSessionSelection(
    const std::optional<QString>& connectedId, bool liveTunnel,
    const std::optional<VpnServer>& selected)
{
    // Nothing is kept without a live tunnel or a selection. An absent or blank connected id keeps
    // any selection; otherwise only an exact match with the trimmed id is kept, so a connected "
    // s1 " keeps a selection whose id is "s1".
    if (!liveTunnel || !selected)
        return false;
    const QString connected = connectedId.value_or(QString()).trimmed();
    if (!connected.isEmpty())
        return selected->id == connected;
    return true;
}

} // namespace velmo
