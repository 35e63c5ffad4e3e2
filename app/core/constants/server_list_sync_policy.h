#pragma once

#include "core/constants/server_list_diff.h"
#include "core/models/vpn_server.h"
#include "core/utils/clock.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace velmo {

// What the refresh decision knows about the fleet and its owner when a refresh is asked for.
struct ServerListRefreshState {
    // Monotonic readings of the owner's last refresh attempt and last pause of the application.
    std::optional<qint64> lastAttemptMonotonicMs;
    std::optional<qint64> lastPauseMonotonicMs;
    bool fleetEmpty = false;
    // When the service last delivered the fleet or confirmed it unchanged.
    std::optional<QDateTime> refreshTime;
    bool serverSwitchInProgress = false;
};

// When the fleet is worth a request, and how two fleets differ. Staleness compares wall-clock
// refresh times strictly (a fleet exactly at a threshold is still within it); the gaps between
// attempts are measured on the monotonic clock.
class ServerListSyncPolicy {
public:
    struct Timings {
        std::chrono::milliseconds softStaleAfter = std::chrono::minutes(45);
        std::chrono::milliseconds hardExpiredAfter = std::chrono::hours(6);
        // No reason refreshes again this soon after an attempt.
        std::chrono::milliseconds minimumAttemptGap = std::chrono::seconds(120);
        // A resume refreshes only after the application was away at least this long.
        std::chrono::milliseconds resumeAfterPause = std::chrono::seconds(300);
    };

    explicit ServerListSyncPolicy(const Clock& clock = Clock::system());
    ServerListSyncPolicy(const Clock& clock, Timings timings);

    bool isSoftStale(const QDateTime& refreshTime) const;
    bool isHardExpired(const QDateTime& refreshTime) const;

    // Whether a refresh asked for with `reason` ("launch", "manual", "resume",
    // "config_unavailable", ...) should run. Forced loads do not ask.
    bool shouldRefresh(const QString& reason, const ServerListRefreshState& state) const;

    static ServerListDiff computeDiff(const QList<VpnServer>& previous,
                                      const QList<VpnServer>& fetched);
    static QString serverDisplayFingerprint(const VpnServer& server);

private:
    qint64 ageMs(const QDateTime& refreshTime) const;
    bool sinceAtLeast(qint64 monotonicMs, std::chrono::milliseconds gap) const;

    const Clock& m_clock;
    Timings m_timings;
};

} // namespace velmo
