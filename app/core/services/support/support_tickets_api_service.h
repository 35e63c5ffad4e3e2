#pragma once

#include "core/http/api_rate_limit_retry.h"
#include "core/http/roridad_avu_client.h"
#include "core/services/account/account_request.h"
#include "core/services/support/support_api_exception.h"
#include "core/services/support/support_ticket_models.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace velmo {

// The support tickets of the signed-in account: list, read, open, reply, close and rate, with
// the account's bearer token. Every service refusal fails with SupportApiException; a success
// body of the wrong shape fails with FormatError. Reads are retried as the rate-limit rule
// says; the requests that change a ticket are repeated only after a 429 or a failure before
// sending, so that a reply the service already took is never sent twice.
class SupportTicketsApiService {
public:
    explicit SupportTicketsApiService(RoridadAvuClient client,
                                      ApiRateLimitRetry::Sleeper sleep = {},
                                      ApiRateLimitRetryTimings retryTimings = {});

    QCoro::Task<QList<SupportTicketSummary>> listTickets();
    QCoro::Task<SupportTicketDetail> getTicket(QString ticketNumber);
    QCoro::Task<SupportTicketDetail> createTicket(QString subject, QString message);
    QCoro::Task<SupportTicketDetail> replyToTicket(QString ticketNumber, QString message);
    QCoro::Task<SupportTicketDetail> closeTicket(QString ticketNumber);
    // The comment is trimmed and left out when empty.
    QCoro::Task<SupportTicketDetail> submitReview(QString ticketNumber, qint64 score,
                                                  QString comment,
                                                  std::optional<QString> submitPath);

    // A ticket number comes from the service or a link and becomes one path segment: letters,
    // digits, ".", "_" and "-", at most 64, starting with a letter or digit.
    static bool isValidTicketNumber(const QString& ticketNumber);
    // Where a review goes: the prompt's path on the API host, or the default review path. The
    // bearer token never goes to another origin.
    static QUrl resolveSubmitUri(const QString& ticketNumber,
                                 const std::optional<QString>& submitPath);
    // The exception a refused answer stands for.
    static SupportApiException parseError(const HttpResponse& response);
    // The summaries of a list payload; anything but an array gives none.
    static QList<SupportTicketSummary> readList(const nlohmann::json& payload);

private:
    using Repeats = RequestRepeats;
    using Send = std::function<QCoro::Task<std::optional<HttpResponse>>()>;

    // Static, with copies: the screen that owns this service may go while a request runs.
    static QCoro::Task<nlohmann::json> request(Send send, Repeats repeats,
                                               ApiRateLimitRetry::Sleeper sleep,
                                               ApiRateLimitRetryTimings timings);
    QCoro::Task<SupportTicketDetail> post(QUrl url, std::optional<QString> body);

    RoridadAvuClient m_client;
    ApiRateLimitRetry::Sleeper m_sleep;
    ApiRateLimitRetryTimings m_retryTimings;
};

} // namespace velmo
