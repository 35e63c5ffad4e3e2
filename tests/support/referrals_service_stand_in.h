#pragma once

#include "support/api_stand_in.h"
#include "support/payouts_service_stand_in.h"

#include <QList>
#include <QString>

#include "platform/json.h"

#include <functional>
#include <optional>

namespace velmo::test {

// The referral programme of an account on a stand-in service: the overview (started or still
// being set up, with programme terms, statistics, payout progress, codes and activity), code
// creation, and archiving or restoring a code. Refusals as the service sends them: 401
// "unauthenticated", 422 "referral_code_limit_reached" with the limit, "code_taken",
// "referral_bootstrap_code_locked", 404 "not_found", and 429 "rate_limited" with
// "retry_after_seconds" once the hour's creations are used up. Tests replace single routes for
// other shapes (HTML pages, dropped connections).
class ReferralsServiceStandIn {
public:
    struct Code {
        qint64 id = 0;
        QString code;
        bool active = true;
        bool bootstrap = false;
        // The service's own rule when unset: an active code may go while another stays active.
        std::optional<bool> canArchive;
    };

    // Requests whose bearer `acceptsBearer` refuses get 401.
    ReferralsServiceStandIn(ApiStandIn& standIn,
                            std::function<bool(const QString& token)> acceptsBearer);
    ReferralsServiceStandIn(const ReferralsServiceStandIn&) = delete;
    ReferralsServiceStandIn& operator=(const ReferralsServiceStandIn&) = delete;

    // "/api/v1/referrals" followed by `suffix`.
    static QString path(const QString& suffix = {});

    // Not started: no code, no link and no codes, "has_started" false.
    bool started = true;
    QString slug = QStringLiteral("jo");
    QString currency = QStringLiteral("USD");
    qint64 referredCount = 3;
    qint64 rewardBalanceMinor = 2450;
    qint64 pendingMinor = 500;
    // Payout progress; the payout object is left out when `payoutShown` is false.
    bool payoutShown = true;
    bool payoutEligible = false;
    qint64 availableMinor = 4000;
    qint64 thresholdMinor = 5000;
    // When set, the payout progress is that of these payouts, in place of the three above: a
    // payout requested there takes from the balance shown here.
    const PayoutsServiceStandIn* payouts = nullptr;
    // The programme terms; an empty object when `programShown` is false.
    bool programShown = true;
    QString discountLabel = QStringLiteral("Save 20 % on every plan");
    QString commissionLabel = QStringLiteral("30% recurring");
    double discountPercent = 20;
    qint64 cookieDays = 30;
    qint64 maxCodes = 5;
    QList<Code> codes;
    // Each an object with "label", "detail" and "at".
    nlohmann::json activity = nlohmann::json::array();
    // Creations the hour allows; beyond them 429 with `retryAfterSeconds` (none leaves it out).
    int creationsPerHour = 10;
    std::optional<qint64> retryAfterSeconds = 999;
    // A creation that is made but answered with this status, as behind a failing gateway.
    std::optional<int> statusAfterCreating;
    // A toggle answered with the item in its old state, as when the service ignores it.
    bool ignoresToggles = false;
    // Codes toggled are gone from the next overview.
    bool forgetsToggledCodes = false;

    // Codes with ids from 1, the first the account's default code.
    void setCodes(const QStringList& active, const QStringList& archived = {});
    int creations() const { return m_creations; }

    nlohmann::json overviewJson() const;

private:
    StandInAnswer overview(const RecordedRequest& request) const;
    StandInAnswer create(const RecordedRequest& request);
    StandInAnswer toggle(const RecordedRequest& request);
    bool authorized(const RecordedRequest& request) const;
    bool archivable(const Code& code) const;
    nlohmann::json codeJson(const Code& code) const;
    qint64 activeCount() const;

    std::function<bool(const QString&)> m_acceptsBearer;
    qint64 m_nextId = 100;
    int m_creations = 0;
};

} // namespace velmo::test
