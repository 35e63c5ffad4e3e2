/*
 * Routes the lease start, usage and end endpoints and the server-feedback endpoint to handlers
 * that share one map of open leases. Start checks the bearer and a device_id, then opens a lease
 * under the next id. Usage and end go through leaseOf, which needs both an accepted bearer and
 * that lease's own token. When that check fails, refusalOf picks 401 or 404. End removes the
 * lease, so any later call on it is refused.
 */
#include "support/session_lease_stand_in.h"

namespace velmo::test {

namespace {

StandInAnswer refused(int status, const QString& code, const QString& message)
{
    return StandInAnswer::json(status, errorEnvelope(code, message));
}

} // namespace

SessionLeaseStandIn::SessionLeaseStandIn(ApiStandIn& standIn, QString acceptedBearer)
    : m_bearers{std::move(acceptedBearer)}
{
    standIn.route("POST", startPath(), [this](const RecordedRequest& r) { return start(r); });
    standIn.route("POST", QStringLiteral("/api/v1/vpn/sessions/{id}/usage"),
                  [this](const RecordedRequest& r) { return usage(r); });
    standIn.route("POST", QStringLiteral("/api/v1/vpn/sessions/{id}/end"),
                  [this](const RecordedRequest& r) { return end(r); });
    standIn.route("POST", feedbackPath(), [this](const RecordedRequest& r) {
        const nlohmann::json body = r.json();
        // Feedback checks no bearer; only a body that is not an object or has no reason member
        // gets 422.
        if (!body.is_object() || !body.contains("reason"))
            return refused(422, QStringLiteral("validation_error"), QStringLiteral("reason"));
        return StandInAnswer::json(200, successEnvelope());
    });
}

QString SessionLeaseStandIn::usagePath(qint64 id)
{
    return QStringLiteral("/api/v1/vpn/sessions/%1/usage").arg(id);
}

QString SessionLeaseStandIn::endPath(qint64 id)
{
    return QStringLiteral("/api/v1/vpn/sessions/%1/end").arg(id);
}

QList<qint64> SessionLeaseStandIn::openLeases() const
{
    QList<qint64> ids;
    for (const auto& [id, token] : m_open)
        ids << id;
    return ids;
}

nlohmann::json SessionLeaseStandIn::leaseJson(qint64 id) const
{
    nlohmann::json lease{{"id", id}, {"status", "active"}};
    // The token appears only while the lease is open; after end, the same id gives a lease without
    // lease_token.
    if (const auto open = m_open.find(id); open != m_open.end())
        lease["lease_token"] = utf8(open->second);
    if (expiresAt)
        lease["expires_at"] = utf8(*expiresAt);
    return lease;
}

bool SessionLeaseStandIn::authorized(const RecordedRequest& request) const
{
    const auto authorization = request.header(QStringLiteral("Authorization"));
    const QString prefix = QStringLiteral("Bearer ");
    // A missing header, a prefix in other case such as "bearer ", or a token not in the accepted
    // set all refuse.
    return authorization && authorization->startsWith(prefix) &&
           m_bearers.contains(authorization->mid(prefix.size()));
}

std::optional<qint64> SessionLeaseStandIn::leaseOf(const RecordedRequest& request) const
{
    if (!authorized(request))
        return std::nullopt;
    // A non-numeric id turns into 0, which is never opened because ids start at 41, so it ends as
    // a 404.
    const qint64 id = request.pathParameters.at(QStringLiteral("id")).toLongLong();
    const auto open = m_open.find(id);
    // A body without lease_token fails the comparison as well, so a wrong or missing token is
    // treated like an unknown lease.
    if (open == m_open.end() || textMember(request.json(), "lease_token") != open->second)
        return std::nullopt;
    return id;
}

StandInAnswer SessionLeaseStandIn::refusalOf(const RecordedRequest& request) const
{
    // The bearer is checked again here so a bad bearer gets 401; an unknown id, an ended lease and
    // a wrong token all get the same 404.
    if (!authorized(request))
        return refused(401, QStringLiteral("unauthenticated"), QStringLiteral("Unauthenticated."));
    return refused(404, QStringLiteral("session_not_found"), QStringLiteral("No lease."));
}

StandInAnswer SessionLeaseStandIn::start(const RecordedRequest& request)
{
    if (!authorized(request))
        return refused(401, QStringLiteral("unauthenticated"), QStringLiteral("Unauthenticated."));
    const nlohmann::json body = request.json();
    if (!textMember(body, "device_id"))
        return refused(422, QStringLiteral("validation_error"), QStringLiteral("device_id"));
    // The first lease gets id 41 and token "lease-token-41", the next gets 42 and
    // "lease-token-42"; ids are never reused after an end.
    const qint64 id = m_nextId++;
    m_open[id] = QStringLiteral("lease-token-%1").arg(id);
    return StandInAnswer::json(200, successEnvelope({{"session", leaseJson(id)}}));
}

StandInAnswer SessionLeaseStandIn::usage(const RecordedRequest& request)
{
    const auto id = leaseOf(request);
    if (!id)
        return refusalOf(request);
    nlohmann::json data{{"session", leaseJson(*id)}};
    // The lease stays open and the session is still sent; only the disconnect members are added
    // while the flag is set.
    if (orderDisconnect) {
        data["must_disconnect"] = true;
        data["disconnect_reason"] = "device_limit";
    }
    return StandInAnswer::json(200, successEnvelope(data));
}

StandInAnswer SessionLeaseStandIn::end(const RecordedRequest& request)
{
    const auto id = leaseOf(request);
    if (!id)
        return refusalOf(request);
    // Erasing after the token check means a second end with the same token gets 404.
    m_open.erase(*id);
    return StandInAnswer::json(200, successEnvelope({{"ended", true}}));
}

} // namespace velmo::test
