#pragma once

#include "support/api_stand_in.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include "platform/json.h"

#include <functional>
#include <optional>

namespace velmo::test {

// The referral payouts of an account on a stand-in service: the overview with balance and
// request history, payout requests with their statuses and the refusals of a request
// ("amount_below_threshold", "amount_exceeds_balance", "payout_pending", "stripe_connect_required"
// as 422), and the payout account's onboarding URL. Tests replace single routes for the other
// failure shapes (HTML pages, 429 with a wait hint, 5xx).
class PayoutsServiceStandIn {
public:
    struct Request {
        qint64 id = 0;
        qint64 amountMinor = 0;
        // pending, approved, processing, paid, failed, rejected, or any text.
        QString status = QStringLiteral("pending");
        std::optional<QString> notes;
        QDateTime createdAt;
    };

    // Requests whose bearer `acceptsBearer` refuses get 401.
    PayoutsServiceStandIn(ApiStandIn& standIn,
                          std::function<bool(const QString& token)> acceptsBearer);
    PayoutsServiceStandIn(const PayoutsServiceStandIn&) = delete;
    PayoutsServiceStandIn& operator=(const PayoutsServiceStandIn&) = delete;

    static QString path(const QString& suffix = {});

    qint64 availableMinor = 12000;
    qint64 thresholdMinor = 5000;
    QString currency = QStringLiteral("USD");
    bool automaticPayoutsEnabled = false;
    bool stripeConnectReady = true;
    // Where the payout account's onboarding goes.
    QString onboardingUrl = QStringLiteral("https://connect.example.test/onboarding/acct_1");
    QList<Request> requests;
    // The time stamped on new requests.
    std::function<QDateTime()> now = [] {
        return QDateTime(QDate(2026, 3, 14), QTime(9, 30), Qt::UTC);
    };

    // The overview as the service sends it.
    nlohmann::json overviewJson() const;

private:
    StandInAnswer overview(const RecordedRequest& request) const;
    StandInAnswer create(const RecordedRequest& request);
    StandInAnswer stripeConnect(const RecordedRequest& request) const;
    bool authorized(const RecordedRequest& request) const;
    nlohmann::json requestJson(const Request& request) const;

    std::function<bool(const QString&)> m_acceptsBearer;
    qint64 m_nextId = 900;
};

} // namespace velmo::test
