#pragma once

#include "core/models/in_app_promo_campaign.h"
#include "core/network/http_response.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace velmo {

class AccountAuthService;

// The service's promotional campaigns for the signed-in account. Neither call ever fails: a
// refusal, a network failure or an answer of the wrong shape gives no campaign or false, and
// anything thrown is logged.
class InAppPromoApiService {
public:
    // The process's account service when left out.
    explicit InAppPromoApiService(AccountAuthService* account = nullptr);

    // The campaign the service offers for `trigger`, when it offers a valid one.
    QCoro::Task<std::optional<InAppPromoCampaign>> fetchActive(QString trigger);
    // Tells the service the campaign's dialog was closed; true on a 2xx answer.
    QCoro::Task<bool> dismiss(qint64 campaignId);

    // The valid campaign under "data"."promo" of a 2xx answer. Fails on a body that is no JSON.
    static std::optional<InAppPromoCampaign> readActive(const HttpResponse& response);

private:
    AccountAuthService& m_account;
};

} // namespace velmo
