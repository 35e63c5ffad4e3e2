#pragma once

#include "core/models/vpn_server.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace velmo {

class AppLocalizations;

// One country section of a picker: the servers sharing a grouping key.
struct VpnServerCountryGroup {
    QString key;
    QString label;
    // Never empty.
    QList<VpnServer> servers;

    // The section header draws its flag, address and signal from it.
    const VpnServer& primary() const { return servers.first(); }
};

enum class ServerPickerListStatusKind {
    available,
    connected,
    paused,
    connecting,
    switching,
    unavailable
};

// "ServerPickerListStatusKind." and the value's name.
QString serverPickerListStatusKindText(ServerPickerListStatusKind kind);

// The status line of one picker row.
struct ServerPickerListRowDisplay {
    QString label;
    ServerPickerListStatusKind kind = ServerPickerListStatusKind::available;
    bool highlighted = false;
    bool showsSpinner = false;

    friend bool operator==(const ServerPickerListRowDisplay&,
                           const ServerPickerListRowDisplay&) = default;
};

// The label of the server that carries the live session; never empty.
struct ActiveServerBadgeInfo {
    QString label;
};

// The rules both server pickers share. Pure: reads its arguments, returns new values.
class ServerPickerController {
public:
    // Active partner rows, active others, inactive partner rows, inactive others; each run
    // in input order.
    static QList<VpnServer> orderAvailableFirst(const QList<VpnServer>& servers);
    // `leaveOut` names a server to group as if it were not in the list.
    static QList<VpnServerCountryGroup>
    groupVpnServersByCountry(const QList<VpnServer>& servers,
                             const std::optional<QString>& leaveOut = std::nullopt);
    static QString countryGroupKey(const VpnServer& server);
    static QList<VpnServer> filterVpnServersByCountry(const QList<VpnServer>& servers,
                                                      const QString& query);
    static std::optional<QString>
    resolveExpandedCountryKey(const std::optional<QString>& currentKey,
                              const QList<VpnServerCountryGroup>& groups, const QString& query);
    // The same from the number of groups and the first one's key and size.
    static std::optional<QString>
    resolveExpandedCountryKey(const std::optional<QString>& currentKey, qsizetype groupCount,
                              const QString& firstKey, qsizetype firstSize, const QString& query);
    static std::optional<QString> toggleExpandedCountryKey(const std::optional<QString>& currentKey,
                                                           const QString& tappedKey);
    static bool isTileDisabled(bool isCurrent, bool isSessionActive, const VpnServer& server,
                               bool pickerLocked);
    static ServerPickerListRowDisplay listRowDisplay(const AppLocalizations& l10n,
                                                     bool isConnectedRow, bool isConnectingRow,
                                                     bool isUnavailable, bool isPaused,
                                                     bool isSwitching);
    static std::optional<ActiveServerBadgeInfo>
    resolveActiveServerBadge(const std::optional<QString>& activeServerId,
                             const QList<VpnServer>& catalog, bool isSessionActive);
    static std::optional<VpnServer> findServerInCatalog(const QList<VpnServer>& catalog,
                                                        const QString& id);
    static bool isVpnSessionActive(const QString& vpnState);
    static int countAvailableServers(const QList<VpnServer>& servers);

    // What orders a country section: whether it holds a partner row, and its label.
    struct SectionRank {
        bool hasPartner = false;
        QString label;
    };
    // The positions of `sections` in picker order: those with partner rows first, then by
    // label in lower case; equal labels keep their order.
    static std::vector<qsizetype> sectionOrder(const std::vector<SectionRank>& sections);

    // Partner rows first, each part in input order; a list under two entries comes back as is.
    static QList<VpnServer> partnerFirst(const QList<VpnServer>& servers);
};

} // namespace velmo
