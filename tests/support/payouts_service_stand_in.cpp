#include "support/payouts_service_stand_in.h"

#include "core/models/payout_models.h"

namespace velmo::test {

namespace {

// Wraps an error envelope in a JSON answer with the given status; every refusal in this file goes
// through it.
StandInAnswer refused(int status, const QString& code, const QString& message)
{
    return StandInAnswer::json(status, errorEnvelope(code, message));
}

} // namespace

PayoutsServiceStandIn::PayoutsServiceStandIn(
    ApiStandIn& standIn, std::function<bool(const QString& token)> acceptsBearer)
    : m_acceptsBearer(std::move(acceptsBearer))
{
    standIn.route("GET", path(),
                  [this](const RecordedRequest& request) { return overview(request); });
    standIn.route("POST", path(),
                  [this](const RecordedRequest& request) { return create(request); });
    standIn.route("POST", path("/stripe-connect"),
                  [this](const RecordedRequest& request) { return stripeConnect(request); });
}

QString PayoutsServiceStandIn::path(const QString& suffix)
{
    return QStringLiteral("/api/v1/referrals/payouts") + suffix;
}

bool PayoutsServiceStandIn::authorized(const RecordedRequest& request) const
{
    const QString authorization =
        request.header(QStringLiteral("Authorization")).value_or(QString());
    // mid(7) drops the seven characters of "Bearer ", so "Bearer abc" hands "abc" to the
    // predicate. The prefix check is case-sensitive, and a header without it is refused without
    // calling the predicate.
    return authorization.startsWith(QStringLiteral("Bearer ")) &&
           m_acceptsBearer(authorization.mid(7));
}

nlohmann::json PayoutsServiceStandIn::requestJson(const Request& request) const
{
    nlohmann::json json{
        {"id", request.id},
        {"amount_minor", request.amountMinor},
        {"amount_label", utf8(formatPayoutFromMinor(request.amountMinor, currency))},
        {"status", utf8(request.status)},
        {"created_at", utf8(request.createdAt.toUTC().toString(Qt::ISODate))}};
    // Absent notes serialise as JSON null rather than leaving the key out.
    json["notes"] = request.notes ? nlohmann::json(utf8(*request.notes)) : nlohmann::json();
    return json;
}

nlohmann::json PayoutsServiceStandIn::overviewJson() const
{
    nlohmann::json history = nlohmann::json::array();
    for (const Request& request : requests)
        history.push_back(requestJson(request));
    // eligible is computed on every call. With the defaults of 12000 available and 5000 threshold
    // it is true; after one 8000 payout, 4000 remains and it becomes false.
    return {{"currency", utf8(currency)},
            {"automatic_payouts_enabled", automaticPayoutsEnabled},
            {"stripe_connect_ready", stripeConnectReady},
            {"balance",
             {{"available_minor", availableMinor},
              {"threshold_minor", thresholdMinor},
              {"eligible", availableMinor >= thresholdMinor},
              {"formatted",
               {{"available", utf8(formatPayoutFromMinor(availableMinor, currency))},
                {"threshold", utf8(formatPayoutFromMinor(thresholdMinor, currency))}}}}},
            {"requests", history}};
}

StandInAnswer PayoutsServiceStandIn::overview(const RecordedRequest& request) const
{
    if (!authorized(request))
        return refused(401, QStringLiteral("UNAUTHENTICATED"), QStringLiteral("Unauthenticated."));
    return StandInAnswer::json(200, successEnvelope(overviewJson()));
}

StandInAnswer PayoutsServiceStandIn::create(const RecordedRequest& request)
{
    if (!authorized(request))
        return refused(401, QStringLiteral("UNAUTHENTICATED"), QStringLiteral("Unauthenticated."));
    const nlohmann::json body = request.json();
    if (!body.is_object() || !body.contains("amount_minor") ||
        !body["amount_minor"].is_number_integer())
        return refused(422, QStringLiteral("validation_failed"),
                       QStringLiteral("The amount minor field is required."));
    const qint64 amount = body["amount_minor"].get<qint64>();
    // A body that breaks several rules gets only the first refusal, in this order: a malformed
    // amount, a missing payout account when payouts are automatic, an open request, the threshold,
    // then the balance.
    if (automaticPayoutsEnabled && !stripeConnectReady)
        return refused(422, QStringLiteral("stripe_connect_required"),
                       QStringLiteral("Connect your payout account first."));
    // A request that is pending, approved or processing blocks a new one; paid, failed, rejected
    // or any other status does not.
    for (const Request& existing : requests)
        if (existing.status == QLatin1String("pending") ||
            existing.status == QLatin1String("approved") ||
            existing.status == QLatin1String("processing"))
            return refused(422, QStringLiteral("payout_pending"),
                           QStringLiteral("A payout request is already in progress."));
    // With the defaults, 4999 is refused as below the threshold, 5000 through 12000 are accepted,
    // and 12001 exceeds the balance.
    if (amount < thresholdMinor)
        return refused(422, QStringLiteral("amount_below_threshold"),
                       QStringLiteral("Amount is below the minimum payout."));
    if (amount > availableMinor)
        return refused(422, QStringLiteral("amount_exceeds_balance"),
                       QStringLiteral("Amount exceeds available balance"));
    Request created{m_nextId++, amount, QStringLiteral("pending"), textMember(body, "notes"),
                    now()};
    // Prepending keeps the newest request first in the overview's history.
    requests.prepend(created);
    availableMinor -= amount;
    return StandInAnswer::json(201, successEnvelope({{"request", requestJson(created)}}));
}

StandInAnswer PayoutsServiceStandIn::stripeConnect(const RecordedRequest& request) const
{
    if (!authorized(request))
        return refused(401, QStringLiteral("UNAUTHENTICATED"), QStringLiteral("Unauthenticated."));
    return StandInAnswer::json(200, successEnvelope({{"url", utf8(onboardingUrl)}}));
}

} // namespace velmo::test
