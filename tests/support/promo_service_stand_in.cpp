#include "support/promo_service_stand_in.h"

namespace velmo::test {

namespace {

QString triggerOf(const nlohmann::json& campaign)
{
    const auto found = campaign.find("in_app_trigger");
    const QString text = found != campaign.end() && found->is_string()
                             ? QString::fromStdString(found->get<std::string>())
                             : QString();
    // Anything other than "after_vpn_connect" after trimming and lowercasing counts as
    // "immediate", including a missing or non-string field.
    return text.trimmed().toLower() == QLatin1String("after_vpn_connect")
               ? QStringLiteral("after_vpn_connect")
               : QStringLiteral("immediate");
}

qint64 idOf(const nlohmann::json& campaign)
{
    const auto found = campaign.find("id");
    // A missing or non-integer id reads as 0.
    return found != campaign.end() && found->is_number_integer() ? found->get<qint64>() : 0;
}

} // namespace

PromoServiceStandIn::PromoServiceStandIn(ApiStandIn& standIn,
                                         std::function<bool(const QString& token)> acceptsBearer)
    : m_acceptsBearer(std::move(acceptsBearer))
{
    standIn.route("GET", path("/active"),
                  [this](const RecordedRequest& request) { return active(request); });
    standIn.route("POST", path("/{id}/dismiss"),
                  [this](const RecordedRequest& request) { return dismiss(request); });
}

QString PromoServiceStandIn::path(const QString& suffix)
{
    return QStringLiteral("/api/v1/promos") + suffix;
}

nlohmann::json PromoServiceStandIn::campaign(qint64 id, const QString& title, const QString& body,
                                             const QString& trigger)
{
    return {{"id", id},
            {"title", utf8(title)},
            {"body", utf8(body)},
            {"cta_label", "See plans"},
            {"cta_url", "https://velmo.example.test/plans"},
            {"deep_link", nullptr},
            {"in_app_trigger", utf8(trigger)}};
}

bool PromoServiceStandIn::authorized(const RecordedRequest& request) const
{
    const QString authorization =
        request.header(QStringLiteral("Authorization")).value_or(QString());
    return authorization.startsWith(QStringLiteral("Bearer ")) &&
           m_acceptsBearer(authorization.mid(7));
}

StandInAnswer PromoServiceStandIn::active(const RecordedRequest& request) const
{
    if (!authorized(request))
        return StandInAnswer::json(401, errorEnvelope(QStringLiteral("unauthenticated"),
                                                      QStringLiteral("Unauthenticated.")));
    // A missing trigger query gives an empty string, which no campaign's trigger matches, so the
    // answer is a null promo.
    const QString trigger = request.query.queryItemValue(QStringLiteral("trigger"));
    // The first matching campaign in list order wins. While offersDismissed is set, dismissed
    // campaigns are offered again.
    for (const nlohmann::json& offered : campaigns) {
        if (triggerOf(offered) != trigger)
            continue;
        if (!offersDismissed && m_dismissed.contains(idOf(offered)))
            continue;
        return StandInAnswer::json(200, successEnvelope({{"promo", offered}}));
    }
    return StandInAnswer::json(200, successEnvelope({{"promo", nullptr}}));
}

StandInAnswer PromoServiceStandIn::dismiss(const RecordedRequest& request)
{
    if (!authorized(request))
        return StandInAnswer::json(401, errorEnvelope(QStringLiteral("unauthenticated"),
                                                      QStringLiteral("Unauthenticated.")));
    bool ok = false;
    // A non-numeric id gets 404, but any number is recorded even if no campaign has that id, and a
    // repeated dismissal is not stored twice.
    const qint64 id = request.pathParameters.at(QStringLiteral("id")).toLongLong(&ok);
    if (!ok)
        return StandInAnswer::json(
            404, errorEnvelope(QStringLiteral("not_found"), QStringLiteral("Campaign not found.")));
    if (!m_dismissed.contains(id))
        m_dismissed << id;
    return StandInAnswer::json(200, successEnvelope());
}

} // namespace velmo::test
