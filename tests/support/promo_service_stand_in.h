#pragma once

#include "support/api_stand_in.h"

#include <QList>
#include <QString>

#include "platform/json.h"

#include <functional>

namespace velmo::test {

// The promotional campaigns of a stand-in service: "/promos/active" answers the first campaign
// whose "in_app_trigger" (read as the client reads it) matches the asked trigger, or a null
// "promo"; "/promos/{id}/dismiss" records the id, after which that campaign is no longer
// offered unless `offersDismissed`. Requests whose bearer `acceptsBearer` refuses get 401.
class PromoServiceStandIn {
public:
    PromoServiceStandIn(ApiStandIn& standIn,
                        std::function<bool(const QString& token)> acceptsBearer);
    PromoServiceStandIn(const PromoServiceStandIn&) = delete;
    PromoServiceStandIn& operator=(const PromoServiceStandIn&) = delete;

    // "/api/v1/promos" followed by `suffix`.
    static QString path(const QString& suffix = {});
    // A campaign object as the service writes it.
    static nlohmann::json campaign(qint64 id, const QString& title, const QString& body,
                                   const QString& trigger = QStringLiteral("immediate"));

    QList<nlohmann::json> campaigns;
    bool offersDismissed = false;
    const QList<qint64>& dismissedIds() const { return m_dismissed; }

private:
    StandInAnswer active(const RecordedRequest& request) const;
    StandInAnswer dismiss(const RecordedRequest& request);
    bool authorized(const RecordedRequest& request) const;

    std::function<bool(const QString&)> m_acceptsBearer;
    QList<qint64> m_dismissed;
};

} // namespace velmo::test
