#pragma once

#include "support/api_stand_in.h"

#include <QList>
#include <QSet>
#include <QString>

#include "platform/json.h"

#include <map>
#include <optional>

namespace velmo::test {

// The session-lease and server-feedback endpoints of the service on a stand-in: leases are
// started for an accepted bearer, usage and end check the lease token. Tests replace single
// routes for other answers.
class SessionLeaseStandIn {
public:
    explicit SessionLeaseStandIn(ApiStandIn& standIn, QString acceptedBearer);
    SessionLeaseStandIn(const SessionLeaseStandIn&) = delete;
    SessionLeaseStandIn& operator=(const SessionLeaseStandIn&) = delete;

    static QString startPath() { return QStringLiteral("/api/v1/vpn/sessions/start"); }
    static QString usagePath(qint64 id);
    static QString endPath(qint64 id);
    static QString feedbackPath() { return QStringLiteral("/api/v1/vpn/servers/feedback"); }

    // The expiry written into started and refreshed leases; none leaves it out.
    std::optional<QString> expiresAt = QStringLiteral("2030-01-01T00:00:00Z");
    // Usage answers order a disconnect while set.
    bool orderDisconnect = false;

    // Another account bearer that may take leases.
    void acceptBearer(const QString& token) { m_bearers.insert(token); }

    // Ids of the leases the service counts as open.
    QList<qint64> openLeases() const;
    // The lease object as the service sends it.
    nlohmann::json leaseJson(qint64 id) const;

private:
    bool authorized(const RecordedRequest& request) const;
    // The open lease a usage or end request names with its token; none when refused.
    std::optional<qint64> leaseOf(const RecordedRequest& request) const;
    StandInAnswer refusalOf(const RecordedRequest& request) const;
    StandInAnswer start(const RecordedRequest& request);
    StandInAnswer usage(const RecordedRequest& request);
    StandInAnswer end(const RecordedRequest& request);

    QSet<QString> m_bearers;
    qint64 m_nextId = 41;
    // Open leases by id, with their token.
    std::map<qint64, QString> m_open;
};

} // namespace velmo::test
