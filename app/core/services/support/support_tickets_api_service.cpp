/*
 * Calls the account's support ticket endpoints and turns the answers into ticket values. Each
 * public call builds a Send closure over copies of the client and URL and hands it to request.
 * request runs it through sendAccountRequest with parseError mapping refusals, then unwraps a
 * "data" object when present. Reads use the retried repeat mode; create, reply, close and review
 * go through post with unsentOnly. Ticket numbers are checked before any request is built, and
 * review targets stay on the API's origin.
 */
#include "core/services/support/support_tickets_api_service.h"

#include "core/http/api_envelope.h"
#include "core/http/retry_after_hint.h"
#include "core/http/service_endpoints.h"
#include "core/models/json_fields.h"
#include "core/services/account/account_request.h"
#include "platform/bounded_json.h"

#include <QRegularExpression>

#include "platform/json.h"

namespace velmo {

namespace {

const QString kTicketsPath = QStringLiteral("/account/support/tickets");

int effectivePort(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https")  ? 443
                    : scheme == QLatin1String("http") ? 80
                                                      : -1);
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.isValid() && b.isValid() && a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           effectivePort(a) == effectivePort(b) && a.userInfo().isEmpty();
}

QString ticketPath(const QString& ticketNumber, const QString& action = {})
{
    // The number is percent-encoded into one segment and the action appended as is: "AB-12" with
    // "reply" gives "/account/support/tickets/AB-12/reply".
    QString path = kTicketsPath + QLatin1Char('/') +
                   QString::fromLatin1(QUrl::toPercentEncoding(ticketNumber));
    if (!action.isEmpty())
        path += QLatin1Char('/') + action;
    return path;
}

void requireValidNumber(const QString& ticketNumber)
{
    // Rejects bad numbers as not found before any request is built, so they never reach the
    // network.
    if (!SupportTicketsApiService::isValidTicketNumber(ticketNumber))
        throw SupportApiException(QStringLiteral("Support ticket not found"), 404,
                                  QStringLiteral("ticket_not_found"));
}

QString jsonText(const nlohmann::ordered_json& body)
{
    // ordered_json keeps insertion order, so "subject" is written before "message".
    return QString::fromStdString(body.dump());
}

} // namespace

SupportTicketsApiService::SupportTicketsApiService(RoridadAvuClient client,
                                                   ApiRateLimitRetry::Sleeper sleep,
                                                   ApiRateLimitRetryTimings retryTimings)
    : m_client(std::move(client)), m_sleep(std::move(sleep)), m_retryTimings(retryTimings)
{
}

bool SupportTicketsApiService::isValidTicketNumber(const QString& ticketNumber)
{
    // One leading letter or digit plus up to 63 more: "AB-12" passes, while "-AB", "a/b" and a
    // 65-character number fail.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$"));
    return pattern.match(ticketNumber).hasMatch();
}

QUrl SupportTicketsApiService::resolveSubmitUri(const QString& ticketNumber,
                                                const std::optional<QString>& submitPath)
{
    const QUrl fallback =
        ServiceEndpoints::apiUrl(ticketPath(ticketNumber, QStringLiteral("review")));
    if (!submitPath)
        return fallback;
    const QUrl base(ServiceEndpoints::apiBase());
    const QString path = *submitPath;
    QUrl target;
    // Absolute URLs are parsed strictly as given; anything else is rooted with a leading slash.
    if (path.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
        path.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        target = QUrl(path, QUrl::StrictMode);
    } else {
        const QString rooted = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
        if (rooted.startsWith(QLatin1String("/api/")))
            target = QUrl(base.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
                              .toString() +
                          rooted);
        else
            target = QUrl(ServiceEndpoints::apiBase() + rooted);
    }
    // Whatever the path holds, the account's token stays on the API's own origin.
    return sameOrigin(target, base) ? target : fallback;
}

SupportApiException SupportTicketsApiService::parseError(const HttpResponse& response)
{
    const int status = response.statusCode;
    // A 404 gets the client code "not_found" unless the body carries its own code.
    const std::optional<QString> notFound =
        status == 404 ? std::optional(QStringLiteral("not_found")) : std::nullopt;
    const ApiEnvelope envelope = ApiEnvelope::read(response);
    const auto message = envelope.root().find("message");
    // An answer with no envelope, or whose message is neither text nor null, keeps only the
    // status: a 500 with "message": 7 reads "Support request failed (HTTP 500)" with no retry
    // hint.
    const bool readable = envelope.hasEnvelope() && (message == envelope.root().end() ||
                                                     message->is_string() || message->is_null());
    if (!readable)
        return SupportApiException(QStringLiteral("Support request failed (HTTP %1)").arg(status),
                                   status, notFound);
    return SupportApiException(envelope.messageOr(QStringLiteral("Support request failed")), status,
                               envelope.bodyErrorCode() ? envelope.bodyErrorCode() : notFound,
                               retryAfterHint(envelope, response));
}

QList<SupportTicketSummary> SupportTicketsApiService::readList(const nlohmann::json& payload)
{
    JsonFields::requireObject(payload, "a support tickets answer");
    const nlohmann::json* list = JsonFields::member(payload, "tickets");
    // The list is read from "tickets", or from "data" when that key is missing or null.
    if (!list || list->is_null())
        list = JsonFields::member(payload, "data");
    QList<SupportTicketSummary> tickets;
    // A missing or non-array list gives an empty result, and non-object elements are skipped.
    if (!list || !list->is_array())
        return tickets;
    for (const auto& element : *list)
        if (element.is_object())
            tickets.append(SupportTicketSummary::fromJson(element));
    return tickets;
}

QCoro::Task<nlohmann::json> SupportTicketsApiService::request(Send send, Repeats repeats,
                                                              ApiRateLimitRetry::Sleeper sleep,
                                                              ApiRateLimitRetryTimings timings)
{
    QCoro::Task<HttpResponse> sent = sendAccountRequest(
        std::move(send), repeats, accountRequestFailures(&parseError), std::move(sleep), timings);
    const HttpResponse response = co_await std::move(sent);
    nlohmann::json body = parseBoundedJson(response.body);
    // A success body must be an object. It is the payload itself unless it holds a non-null
    // "data", which must then be an object: {"data": {"tickets": []}} yields {"tickets": []}.
    JsonFields::requireObject(body, "a support answer");
    const auto data = body.find("data");
    if (data == body.end() || data->is_null())
        co_return body;
    JsonFields::requireObject(*data, "the data of a support answer");
    nlohmann::json payload = *data;
    co_return payload;
}

// The sends and tasks below are named rather than temporaries of the co_await: GCC 12
// destroys some temporaries of a co_await expression twice.
QCoro::Task<QList<SupportTicketSummary>> SupportTicketsApiService::listTickets()
{
    // The client is copied into the closure, so each repeat of the send calls it again without
    // touching this object.
    RoridadAvuClient client = m_client;
    Send send = [client]() mutable { return client.get(ServiceEndpoints::apiUrl(kTicketsPath)); };
    QCoro::Task<nlohmann::json> sent =
        request(std::move(send), Repeats::retried, m_sleep, m_retryTimings);
    const nlohmann::json payload = co_await std::move(sent);
    co_return readList(payload);
}

QCoro::Task<SupportTicketDetail> SupportTicketsApiService::getTicket(QString ticketNumber)
{
    requireValidNumber(ticketNumber);
    RoridadAvuClient client = m_client;
    const QUrl url = ServiceEndpoints::apiUrl(ticketPath(ticketNumber));
    Send send = [client, url]() mutable { return client.get(url); };
    QCoro::Task<nlohmann::json> sent =
        request(std::move(send), Repeats::retried, m_sleep, m_retryTimings);
    const nlohmann::json payload = co_await std::move(sent);
    co_return SupportTicketDetail::fromJson(payload);
}

QCoro::Task<SupportTicketDetail> SupportTicketsApiService::post(QUrl url,
                                                                std::optional<QString> body)
{
    RoridadAvuClient client = m_client;
    // The URL and body are captured by value, so a repeat after a failure before sending posts the
    // same text.
    Send send = [client, url, body]() mutable { return client.post(url, body); };
    QCoro::Task<nlohmann::json> sent =
        request(std::move(send), Repeats::unsentOnly, m_sleep, m_retryTimings);
    const nlohmann::json payload = co_await std::move(sent);
    co_return SupportTicketDetail::fromJson(payload);
}

QCoro::Task<SupportTicketDetail> SupportTicketsApiService::createTicket(QString subject,
                                                                        QString message)
{
    // Both fields are trimmed before sending; empty text is not rejected here.
    nlohmann::ordered_json body{{"subject", subject.trimmed().toStdString()},
                                {"message", message.trimmed().toStdString()}};
    co_return co_await post(ServiceEndpoints::apiUrl(kTicketsPath), jsonText(body));
}

QCoro::Task<SupportTicketDetail> SupportTicketsApiService::replyToTicket(QString ticketNumber,
                                                                         QString message)
{
    requireValidNumber(ticketNumber);
    nlohmann::ordered_json body{{"message", message.trimmed().toStdString()}};
    co_return co_await post(
        ServiceEndpoints::apiUrl(ticketPath(ticketNumber, QStringLiteral("reply"))),
        jsonText(body));
}

QCoro::Task<SupportTicketDetail> SupportTicketsApiService::closeTicket(QString ticketNumber)
{
    requireValidNumber(ticketNumber);
    // Closing sends no body.
    co_return co_await post(
        ServiceEndpoints::apiUrl(ticketPath(ticketNumber, QStringLiteral("close"))), std::nullopt);
}

QCoro::Task<SupportTicketDetail>
SupportTicketsApiService::submitReview(QString ticketNumber, qint64 score, QString comment,
                                       std::optional<QString> submitPath)
{
    requireValidNumber(ticketNumber);
    // The score is sent as given, without checking it against the prompt's range.
    nlohmann::ordered_json body{{"score", score}};
    const QString trimmed = comment.trimmed();
    if (!trimmed.isEmpty())
        body["comment"] = trimmed.toStdString();
    co_return co_await post(resolveSubmitUri(ticketNumber, submitPath), jsonText(body));
}

} // namespace velmo
