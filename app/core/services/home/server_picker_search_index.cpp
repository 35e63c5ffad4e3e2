/*
 * Works out, once per fleet, each server's lower-cased search fields, section label, partner flag
 * and group number, so a keystroke only scans strings and returns fleet positions. matching
 * filters positions by query. groups then takes those positions and builds sections in
 * first-appearance order with partner rows first. It orders the sections through the controller's
 * sectionOrder, and the group keys come from the controller's countryGroupKey.
 */
#include "core/services/home/server_picker_search_index.h"

#include "core/services/home/server_picker_controller.h"
#include "core/utils/partner_catalog.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace velmo {

ServerPickerSearchIndex::ServerPickerSearchIndex(QList<VpnServer> servers)
    : m_servers(std::move(servers))
{
    m_rows.reserve(m_servers.size());
    QHash<QString, qsizetype> groupOf;
    // std::as_const keeps the range loop from detaching the implicitly shared m_servers.
    for (const VpnServer& server : std::as_const(m_servers)) {
        Row row;
        row.country = server.country.toLower();
        row.city = server.city.value_or(QString()).toLower();
        row.address = server.ipAddress.value_or(QString()).toLower();
        const QString label = server.country.trimmed();
        row.label = label.isEmpty() ? QStringLiteral("Unknown") : label;
        row.partner = PartnerCatalog::isPartnerRow(server.alias, server.source);
        // Group numbers are handed out in order of first appearance: a fleet of DE, FR, DE gives
        // groups 0, 1, 0 and m_groupKeys ["DE", "FR"].
        const QString key = ServerPickerController::countryGroupKey(server);
        const auto found = groupOf.constFind(key);
        if (found != groupOf.cend()) {
            row.group = *found;
        } else {
            row.group = m_groupKeys.size();
            groupOf.insert(key, row.group);
            m_groupKeys.append(key);
        }
        m_rows.append(std::move(row));
    }
}

QList<qsizetype> ServerPickerSearchIndex::matching(const QString& query) const
{
    QList<qsizetype> result;
    // An empty query returns every position from 0 to n-1, like the controller's unfiltered list.
    if (query.isEmpty()) {
        result.reserve(m_rows.size());
        for (qsizetype row = 0; row < m_rows.size(); ++row)
            result.append(row);
        return result;
    }
    const QString needle = query.toLower();
    for (qsizetype row = 0; row < m_rows.size(); ++row) {
        const Row& text = m_rows.at(row);
        if (text.country.contains(needle) || text.city.contains(needle) ||
            text.address.contains(needle))
            result.append(row);
    }
    return result;
}

QList<ServerPickerSearchIndex::Group>
ServerPickerSearchIndex::groups(const QList<qsizetype>& rows,
                                const std::optional<QString>& leaveOut) const
{
    struct Building {
        qsizetype group = 0;
        // The label of the group's first row.
        QString label;
        QList<qsizetype> partners;
        QList<qsizetype> others;
    };
    std::vector<Building> building;
    // Maps a group number to its slot in `building`, holding -1 until the group's first row
    // arrives. Sections are therefore created in the order their first row appears in `rows`.
    std::vector<qsizetype> slotOfGroup(size_t(m_groupKeys.size()), -1);
    for (const qsizetype row : rows) {
        // Each entry of `rows` must be a position within the fleet; every server with the leaveOut
        // id is skipped.
        if (leaveOut && m_servers.at(row).id == *leaveOut)
            continue;
        const Row& text = m_rows.at(row);
        qsizetype& slot = slotOfGroup[size_t(text.group)];
        if (slot < 0) {
            slot = qsizetype(building.size());
            // The section takes the label of its first included row.
            building.push_back({text.group, text.label, {}, {}});
        }
        Building& group = building[size_t(slot)];
        (text.partner ? group.partners : group.others).append(row);
    }
    std::vector<ServerPickerController::SectionRank> ranks;
    ranks.reserve(building.size());
    for (const Building& group : building)
        ranks.push_back({!group.partners.isEmpty(), group.label});
    QList<Group> result;
    result.reserve(qsizetype(building.size()));
    for (const qsizetype slot : ServerPickerController::sectionOrder(ranks)) {
        Building& group = building[size_t(slot)];
        // Others go after partners, each part in `rows` order, before the partner list is moved
        // into the result.
        group.partners.append(group.others);
        result.append({m_groupKeys.at(group.group), group.label, std::move(group.partners)});
    }
    return result;
}

} // namespace velmo
