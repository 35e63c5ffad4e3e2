/*
 * Pure static helpers for the server pickers. They order servers (partner rows first, active
 * before inactive), group them into country sections keyed by a two-letter code or a lower-cased
 * country name, filter by a typed query, decide which section is expanded, and derive a row's
 * disabled state, status line and session badge. groupVpnServersByCountry chains countryGroupKey,
 * partnerFirst and sectionOrder. The search index reuses countryGroupKey and sectionOrder, so both
 * paths build the same sections.
 */
#include "core/services/home/server_picker_controller.h"

#include "core/utils/country_utils.h"
#include "core/utils/partner_catalog.h"
#include "l10n/app_localizations.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace velmo {

namespace {

// Delegates to PartnerCatalog with the server's alias and source; every ordering and ranking in
// this file uses this one test.
bool isPartnerRow(const VpnServer& server)
{
    return PartnerCatalog::isPartnerRow(server.alias, server.source);
}

// An absent field never matches; `query` must already be lower case, since only `text` is lowered
// here.
bool containsQuery(const std::optional<QString>& text, const QString& query)
{
    return text && text->toLower().contains(query);
}

} // namespace

QString serverPickerListStatusKindText(ServerPickerListStatusKind kind)
{
    switch (kind) {
    case ServerPickerListStatusKind::available:
        return QStringLiteral("ServerPickerListStatusKind.available");
    case ServerPickerListStatusKind::connected:
        return QStringLiteral("ServerPickerListStatusKind.connected");
    case ServerPickerListStatusKind::paused:
        return QStringLiteral("ServerPickerListStatusKind.paused");
    case ServerPickerListStatusKind::connecting:
        return QStringLiteral("ServerPickerListStatusKind.connecting");
    case ServerPickerListStatusKind::switching:
        return QStringLiteral("ServerPickerListStatusKind.switching");
    case ServerPickerListStatusKind::unavailable:
        return QStringLiteral("ServerPickerListStatusKind.unavailable");
    }
    // Reached only for a value outside the enumerators, and gives an empty string.
    return {};
}

QList<VpnServer> ServerPickerController::partnerFirst(const QList<VpnServer>& servers)
{
    // Already in order (no partner rows at all, the common case): shared, not copied.
    const auto firstOther = std::find_if_not(servers.cbegin(), servers.cend(), isPartnerRow);
    // Any partner row after the first non-partner row means the order is broken. For [P, O, P],
    // firstOther points at O and a partner follows, so the list is rebuilt as [P, P, O]. For [P,
    // P, O] or an empty list the test passes and the input comes back.
    if (std::none_of(firstOther, servers.cend(), isPartnerRow))
        return servers;
    QList<VpnServer> result;
    result.reserve(servers.size());
    // Two passes keep input order inside each part.
    for (const VpnServer& server : servers)
        if (isPartnerRow(server))
            result.append(server);
    for (const VpnServer& server : servers)
        if (!isPartnerRow(server))
            result.append(server);
    return result;
}

QList<VpnServer> ServerPickerController::orderAvailableFirst(const QList<VpnServer>& servers)
{
    // Positions first: a fleet of thousands is copied once, or shared when already in order.
    std::vector<qsizetype> runs[4];
    for (qsizetype at = 0; at < servers.size(); ++at) {
        const VpnServer& server = servers.at(at);
        // The run index is 0 for an active partner, 1 for an active other, 2 for an inactive
        // partner and 3 for an inactive other. For example, an inactive non-partner server gives 2
        // + 1 = 3.
        runs[(server.isActive ? 0 : 2) + (isPartnerRow(server) ? 0 : 1)].push_back(at);
    }
    std::vector<qsizetype> order;
    order.reserve(size_t(servers.size()));
    for (const std::vector<qsizetype>& run : runs)
        order.insert(order.end(), run.begin(), run.end());
    qsizetype expected = 0;
    // An identity order means nothing moves. For [active P, active O] the order is [0, 1] and the
    // input comes back. For [inactive O, active O], runs[1] = {1} and runs[3] = {0}, so the order
    // is [1, 0] and a reordered copy is built.
    if (std::all_of(order.begin(), order.end(), [&](qsizetype at) { return at == expected++; }))
        return servers;
    QList<VpnServer> result;
    result.reserve(servers.size());
    for (const qsizetype at : order)
        result.append(servers.at(at));
    return result;
}

QString ServerPickerController::countryGroupKey(const VpnServer& server)
{
    // A code of exactly two characters after trimming wins, upper-cased: " de " gives "DE".
    // Otherwise the trimmed, lower-cased country is the key, so code "DEU" with country " Germany
    // " gives "germany". With neither, the server lands in "_unknown".
    const QString code = server.countryCode.value_or(QString()).trimmed();
    if (code.size() == 2)
        return code.toUpper();
    const QString country = server.country.trimmed().toLower();
    return country.isEmpty() ? QStringLiteral("_unknown") : country;
}

QList<VpnServerCountryGroup>
ServerPickerController::groupVpnServersByCountry(const QList<VpnServer>& servers,
                                                 const std::optional<QString>& leaveOut)
{
    QList<VpnServerCountryGroup> groups;
    // Maps each key to its group's position, so later servers of that country join the group
    // created first.
    QHash<QString, qsizetype> indexByKey;
    for (const VpnServer& server : servers) {
        // Every server with the leaveOut id is skipped, not just the first.
        if (leaveOut && server.id == *leaveOut)
            continue;
        const QString key = countryGroupKey(server);
        const auto found = indexByKey.constFind(key);
        if (found != indexByKey.cend()) {
            groups[*found].servers.append(server);
            continue;
        }
        // The label comes from the first server seen for the key; later servers with other
        // spellings of the country keep it.
        const QString country = server.country.trimmed();
        indexByKey.insert(key, groups.size());
        // Each group starts with its first server, so no group is empty and primary() has an
        // element.
        groups.append({key, country.isEmpty() ? QStringLiteral("Unknown") : country, {server}});
    }
    // Partner rows move to the front within each section before the sections are ranked.
    for (VpnServerCountryGroup& group : groups)
        group.servers = partnerFirst(group.servers);

    std::vector<SectionRank> ranks;
    ranks.reserve(size_t(groups.size()));
    for (const VpnServerCountryGroup& group : groups)
        ranks.push_back({std::any_of(group.servers.cbegin(), group.servers.cend(),
                                     [](const VpnServer& s) { return isPartnerRow(s); }),
                         group.label});
    QList<VpnServerCountryGroup> result;
    result.reserve(groups.size());
    for (const qsizetype at : sectionOrder(ranks))
        result.append(std::move(groups[at]));
    return result;
}

std::vector<qsizetype>
ServerPickerController::sectionOrder(const std::vector<SectionRank>& sections)
{
    struct Ranked {
        bool hasPartner;
        QString lowerLabel;
        qsizetype at;
    };
    // Each entry keeps its original position so the sorted result can be handed back as indices.
    std::vector<Ranked> ranked;
    ranked.reserve(sections.size());
    for (qsizetype at = 0; at < qsizetype(sections.size()); ++at)
        ranked.push_back(
            {sections[size_t(at)].hasPartner, sections[size_t(at)].label.toLower(), at});
    // Stable: equal labels keep the order in which their keys first appeared.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        // Partner sections sort ahead. Among sections of the same kind, lower-cased labels compare
        // with QString's operator<, by UTF-16 code unit. For example, [{false, "Chile"}, {true,
        // "Zambia"}, {false, "austria"}] gives [1, 2, 0].
        if (a.hasPartner != b.hasPartner)
            return a.hasPartner;
        return a.lowerLabel < b.lowerLabel;
    });
    std::vector<qsizetype> order;
    order.reserve(ranked.size());
    for (const Ranked& entry : ranked)
        order.push_back(entry.at);
    return order;
}

QList<VpnServer> ServerPickerController::filterVpnServersByCountry(const QList<VpnServer>& servers,
                                                                   const QString& query)
{
    // An empty query returns the input list unfiltered.
    if (query.isEmpty())
        return servers;
    // The needle is lowered once and each field per server, so this is a case-insensitive
    // substring match over country, city and address; "PAR" matches city "Paris".
    const QString needle = query.toLower();
    QList<VpnServer> result;
    for (const VpnServer& server : servers) {
        if (server.country.toLower().contains(needle) || containsQuery(server.city, needle) ||
            containsQuery(server.ipAddress, needle))
            result.append(server);
    }
    return result;
}

std::optional<QString>
ServerPickerController::resolveExpandedCountryKey(const std::optional<QString>& currentKey,
                                                  const QList<VpnServerCountryGroup>& groups,
                                                  const QString& query)
{
    // With no groups there is nothing to expand and the current choice stands.
    if (groups.isEmpty())
        return currentKey;
    return resolveExpandedCountryKey(currentKey, groups.size(), groups.first().key,
                                     groups.first().servers.size(), query);
}

std::optional<QString>
ServerPickerController::resolveExpandedCountryKey(const std::optional<QString>& currentKey,
                                                  qsizetype groupCount, const QString& firstKey,
                                                  qsizetype firstSize, const QString& query)
{
    // Expansion is forced only while a search narrows the list to exactly one section.
    if (query.isEmpty() || groupCount != 1)
        return currentKey;
    // A lone server needs no expanding. Query "par" leaving one group "FR" with three servers
    // returns "FR"; with one server it returns currentKey.
    if (firstSize > 1)
        return firstKey;
    return currentKey;
}

std::optional<QString>
ServerPickerController::toggleExpandedCountryKey(const std::optional<QString>& currentKey,
                                                 const QString& tappedKey)
{
    // Tapping the expanded section collapses it. Tapping any other, or any section when nothing is
    // expanded, makes that one the only expanded section.
    if (currentKey == tappedKey)
        return std::nullopt;
    return tappedKey;
}

bool ServerPickerController::isTileDisabled(bool isCurrent, bool isSessionActive,
                                            const VpnServer& server, bool pickerLocked)
{
    // The checks run in priority order. The current server stays enabled even when inactive; any
    // other inactive server is disabled; while a session is live, active tiles stay enabled
    // despite the lock; only then does pickerLocked decide.
    if (isCurrent)
        return false;
    if (!server.isActive)
        return true;
    if (isSessionActive)
        return false;
    return pickerLocked;
}

ServerPickerListRowDisplay ServerPickerController::listRowDisplay(const AppLocalizations& l10n,
                                                                  bool isConnectedRow,
                                                                  bool isConnectingRow,
                                                                  bool isUnavailable, bool isPaused,
                                                                  bool isSwitching)
{
    using Kind = ServerPickerListStatusKind;
    // Priority is unavailable, connected, connecting, then available. isPaused is read only for
    // the connected row and isSwitching only for the connecting row. The fields are label, kind,
    // highlighted and showsSpinner, so only connecting and switching rows show a spinner.
    if (isUnavailable)
        return {l10n.inactive(), Kind::unavailable, false, false};
    if (isConnectedRow)
        return {l10n.connectedTo(), isPaused ? Kind::paused : Kind::connected, true, false};
    if (isConnectingRow) {
        if (isSwitching)
            return {l10n.switchingGeneric(), Kind::switching, true, true};
        return {l10n.connectingTo(), Kind::connecting, true, true};
    }
    return {l10n.available(), Kind::available, false, false};
}

std::optional<ActiveServerBadgeInfo>
ServerPickerController::resolveActiveServerBadge(const std::optional<QString>& activeServerId,
                                                 const QList<VpnServer>& catalog,
                                                 bool isSessionActive)
{
    // No badge unless the caller reports a live session and gives an id.
    if (!isSessionActive || !activeServerId)
        return std::nullopt;
    // The id is trimmed before lookup but catalog ids are compared as stored, so " abc " finds the
    // server whose id is "abc".
    const QString id = activeServerId->trimmed();
    if (id.isEmpty())
        return std::nullopt;
    const std::optional<VpnServer> server = findServerInCatalog(catalog, id);
    if (!server)
        return std::nullopt;
    // A badge is returned only when this label is non-empty after trimming, which keeps
    // ActiveServerBadgeInfo's label non-empty.
    const QString label =
        CountryUtils::getServerDisplayLabel(server->city, server->country).trimmed();
    if (label.isEmpty())
        return std::nullopt;
    return ActiveServerBadgeInfo{label};
}

std::optional<VpnServer>
ServerPickerController::findServerInCatalog(const QList<VpnServer>& catalog, const QString& id)
{
    // A linear scan that returns the first server with an exactly equal id; a duplicate id later
    // in the list is never found.
    for (const VpnServer& server : catalog)
        if (server.id == id)
            return server;
    return std::nullopt;
}

bool ServerPickerController::isVpnSessionActive(const QString& vpnState)
{
    // This is a case-sensitive exact match, so "Connected" or "connecting" count as no session.
    return vpnState == u"connected" || vpnState == u"paused";
}

int ServerPickerController::countAvailableServers(const QList<VpnServer>& servers)
{
    // Counts the servers whose isActive flag is set; the count is narrowed to int.
    return int(std::count_if(servers.cbegin(), servers.cend(),
                             [](const VpnServer& s) { return s.isActive; }));
}

} // namespace velmo
