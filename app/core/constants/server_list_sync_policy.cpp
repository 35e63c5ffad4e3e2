/*
 * Decides whether a server list refresh should run from the reason, the refresh state and the
 * timings, and diffs two fleets by identifier. Ages come from the clock's wall time and gaps from
 * its monotonic readings. The clock is held by reference, so it must outlive the policy.
 */
#include "core/constants/server_list_sync_policy.h"

#include <QHash>

namespace velmo {

namespace {

// Identifiers in first-seen order; a later server with a known identifier replaces the earlier.
struct FleetIndex {
    QStringList order;
    QHash<QString, const VpnServer*> byId;

    // Holds pointers into fleet, so the index must not outlive that list. Example: ids a, b, a
    // give order a, b, with a pointing at the third server.
    explicit FleetIndex(const QList<VpnServer>& fleet)
    {
        byId.reserve(fleet.size());
        for (const auto& server : fleet) {
            auto it = byId.find(server.id);
            if (it == byId.end()) {
                order << server.id;
                byId.insert(server.id, &server);
            } else {
                it.value() = &server;
            }
        }
    }
};

} // namespace

ServerListSyncPolicy::ServerListSyncPolicy(const Clock& clock)
    : ServerListSyncPolicy(clock, Timings{})
{
}

ServerListSyncPolicy::ServerListSyncPolicy(const Clock& clock, Timings timings)
    : m_clock(clock), m_timings(timings)
{
}

qint64 ServerListSyncPolicy::ageMs(const QDateTime& refreshTime) const
{
    // A refresh time in the future gives a negative age, which is never stale.
    return refreshTime.msecsTo(m_clock.now());
}

bool ServerListSyncPolicy::sinceAtLeast(qint64 monotonicMs, std::chrono::milliseconds gap) const
{
    return m_clock.monotonicMs() - monotonicMs >= gap.count();
}

bool ServerListSyncPolicy::isSoftStale(const QDateTime& refreshTime) const
{
    return ageMs(refreshTime) > m_timings.softStaleAfter.count();
}

bool ServerListSyncPolicy::isHardExpired(const QDateTime& refreshTime) const
{
    return ageMs(refreshTime) > m_timings.hardExpiredAfter.count();
}

bool ServerListSyncPolicy::shouldRefresh(const QString& reason,
                                         const ServerListRefreshState& state) const
{
    // The attempt gap comes before every reason. Example: an attempt 60 s ago blocks any refresh
    // under the default 120 s gap.
    if (state.lastAttemptMonotonicMs &&
        !sinceAtLeast(*state.lastAttemptMonotonicMs, m_timings.minimumAttemptGap))
        return false;

    const auto& refreshTime = state.refreshTime;
    if (reason == u"resume")
        return state.lastPauseMonotonicMs &&
               sinceAtLeast(*state.lastPauseMonotonicMs, m_timings.resumeAfterPause) &&
               refreshTime && isSoftStale(*refreshTime) && !state.serverSwitchInProgress;
    if (reason == u"config_unavailable" || reason == u"fcm" || reason == u"fcm_background")
        return true;

    // With the defaults, a fleet refreshed an hour ago is soft stale but not hard expired, so
    // launch refreshes and load does not. A missing refresh time sets mustLoad, so it is never
    // dereferenced.
    const bool mustLoad = state.fleetEmpty || !refreshTime || isHardExpired(*refreshTime);
    if (reason == u"launch" || reason == u"event")
        return mustLoad || isSoftStale(*refreshTime);
    if (reason == u"load")
        return mustLoad;
    // Other reasons, such as manual, refresh only a soft-stale fleet.
    return refreshTime && isSoftStale(*refreshTime);
}

ServerListDiff ServerListSyncPolicy::computeDiff(const QList<VpnServer>& previous,
                                                 const QList<VpnServer>& fetched)
{
    const FleetIndex before(previous);
    const FleetIndex after(fetched);
    ServerListDiff diff;
    for (const auto& id : after.order)
        if (!before.byId.contains(id))
            diff.added << id;
    for (const auto& id : before.order) {
        const auto fetchedServer = after.byId.constFind(id);
        if (fetchedServer == after.byId.cend())
            diff.removed << id;
        else if (serverDisplayFingerprint(*before.byId.value(id)) !=
                 serverDisplayFingerprint(**fetchedServer))
            diff.changed << id;
    }
    return diff;
}

QString ServerListSyncPolicy::serverDisplayFingerprint(const VpnServer& server)
{
    return server.displayFingerprint();
}

} // namespace velmo
