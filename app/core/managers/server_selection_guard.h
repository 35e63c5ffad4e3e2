#pragma once

#include "core/models/vpn_server.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace velmo {

// The rules that keep a selection usable: inside the current fleet, away from servers demoted
// on this run and away from preview and catalog-display rows. Identifiers compare exactly.
class ServerSelectionGuard {
public:
    // The first active eligible server, else the first eligible one, else none.
    static std::optional<VpnServer> pickAutoSelectServer(const QList<VpnServer>& fleet,
                                                         const QSet<QString>& excludedIds = {});
    // The fleet's current object for a usable selection, else the selection itself when it
    // qualifies, else none.
    static std::optional<VpnServer>
    resolveConnectEligibleServer(const QList<VpnServer>& fleet, const QSet<QString>& demotedIds,
                                 const std::optional<VpnServer>& selected);
    static bool isServerInDisplayFleet(const QList<VpnServer>& fleet, const VpnServer& server);
    // A live tunnel keeps its own server selected even when the fleet no longer lists it.
    static bool shouldPreserveLiveSessionSelection(const std::optional<QString>& connectedId,
                                                   bool liveTunnel,
                                                   const std::optional<VpnServer>& selected);
};

} // namespace velmo
