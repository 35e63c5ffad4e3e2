#pragma once

#include "core/models/vpn_server.h"
#include "core/state/change_notifier.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace velmo {

// What the screens and the connect path read of the catalog: the visible fleet, the selected
// server, whether a load that shows progress runs, and the servers demoted on this run.
// Listeners are called at once inside commit and demoteLocally, also during a frame.
class ServerListStore : public ChangeNotifier {
public:
    ServerListStore();

    static ServerListStore& instance();

    struct Commit {
        std::optional<QList<VpnServer>> servers = std::nullopt;
        std::optional<VpnServer> selected = std::nullopt;
        std::optional<bool> isLoading = std::nullopt;
        bool clearSelected = false;
    };
    void commit(const Commit& change);

    // Shares its storage with the store's list: committing it back unchanged is no change.
    QList<VpnServer> servers() const { return m_servers; }
    const std::optional<VpnServer>& selected() const { return m_selected; }
    bool isLoading() const { return m_isLoading; }
    bool hasServers() const { return !m_servers.isEmpty(); }
    std::optional<VpnServer> serverById(const QString& id) const;
    // Changes whenever a commit replaced the list.
    const void* listInstanceIdentity() const { return m_servers.constData(); }

    // Hides a server for the rest of this run.
    void demoteLocally(const QString& id);
    bool isLocallyDemoted(const QString& id) const;
    const QSet<QString>& locallyDemotedIds() const { return m_demotedIds; }

private:
    // A list that shares storage with this one holds the very same servers; a fleet read anew
    // never does, so it always counts as a change.
    QList<VpnServer> m_servers;
    std::optional<VpnServer> m_selected;
    bool m_isLoading = false;
    QSet<QString> m_demotedIds;
};

} // namespace velmo
