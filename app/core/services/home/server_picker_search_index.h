#pragma once

#include "core/models/vpn_server.h"

#include <QList>
#include <QString>

#include <optional>

namespace velmo {

// A picker's fleet made ready for searching as the user types: what a search compares and how
// a row groups are worked out once per fleet, and a search gives positions in the fleet rather
// than copies of its servers. The results are those of the picker controller's filter and
// grouping on the same rows.
class ServerPickerSearchIndex {
public:
    // One country section: its key and label and the positions of its rows, partner rows first.
    struct Group {
        QString key;
        QString label;
        QList<qsizetype> rows;
    };

    ServerPickerSearchIndex() = default;
    explicit ServerPickerSearchIndex(QList<VpnServer> servers);

    const QList<VpnServer>& servers() const { return m_servers; }
    const VpnServer& at(qsizetype row) const { return m_servers.at(row); }

    // The positions of the servers whose country, city or address contains `query` in any
    // letter case, in fleet order; every position for an empty query.
    QList<qsizetype> matching(const QString& query) const;
    // `rows` grouped by country, leaving out every server with the id `leaveOut`; ordered as
    // the controller orders its groups.
    QList<Group> groups(const QList<qsizetype>& rows,
                        const std::optional<QString>& leaveOut = std::nullopt) const;

private:
    // What a search and a grouping read of one server, worked out once.
    struct Row {
        QString country;
        QString city;
        QString address;
        QString label;
        qsizetype group = 0;
        bool partner = false;
    };

    QList<VpnServer> m_servers;
    QList<Row> m_rows;
    // The distinct group keys, in fleet order.
    QList<QString> m_groupKeys;
};

} // namespace velmo
