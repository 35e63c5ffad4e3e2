/*
 * Holds the catalog state the screens read, and notifies listeners only when a commit actually
 * changes something. commit applies the list, the selection and the loading flag one at a time.
 * demoteLocally remembers an id for the run and recommits the current list, so commit's filter
 * drops that server.
 */
#include "core/services/catalog/server_list_store.h"

#include "core/utils/application_scope.h"

namespace velmo {

ServerListStore::ServerListStore() : ChangeNotifier(QStringLiteral("ServerListStore"))
{
}

ServerListStore& ServerListStore::instance()
{
    return ApplicationScope::single<ServerListStore>(
        [] { return std::make_unique<ServerListStore>(); });
}

void ServerListStore::commit(const Commit& change)
{
    bool changed = false;
    if (change.servers) {
        // Every committed list passes through this filter, so a later fleet cannot bring back a
        // demoted server.
        QList<VpnServer> visible = *change.servers;
        if (!m_demotedIds.isEmpty())
            visible.removeIf(
                [this](const VpnServer& server) { return m_demotedIds.contains(server.id); });
        // Lists are compared by storage, not contents. An unchanged copy from servers() is no
        // change, a freshly read equal list is a change, and two empty lists count as the same.
        const bool sameObjects =
            visible.size() == m_servers.size() &&
            (visible.isEmpty() || visible.constData() == m_servers.constData());
        if (!sameObjects) {
            m_servers = std::move(visible);
            changed = true;
        }
    }
    if (change.clearSelected) {
        if (m_selected) {
            m_selected.reset();
            changed = true;
        }
    } else if (change.selected && (!m_selected || m_selected->id != change.selected->id)) {
        m_selected = change.selected;
        changed = true;
    }
    if (change.isLoading && *change.isLoading != m_isLoading) {
        m_isLoading = *change.isLoading;
        changed = true;
    }
    if (changed)
        notifyListeners();
}

std::optional<VpnServer> ServerListStore::serverById(const QString& id) const
{
    for (const auto& server : m_servers)
        if (server.id == id)
            return server;
    return std::nullopt;
}

void ServerListStore::demoteLocally(const QString& id)
{
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty())
        return;
    m_demotedIds.insert(trimmed);
    // Recommits only when the server is selected or listed. Otherwise the id just waits to filter
    // future commits.
    const bool selected = m_selected && m_selected->id == trimmed;
    if (!selected && !serverById(trimmed))
        return;
    commit({.servers = m_servers, .clearSelected = selected});
}

bool ServerListStore::isLocallyDemoted(const QString& id) const
{
    const QString trimmed = id.trimmed();
    return !trimmed.isEmpty() && m_demotedIds.contains(trimmed);
}

} // namespace velmo
