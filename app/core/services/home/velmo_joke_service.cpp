/*
 * Gets one joke for the home screen. nextJoke asks the service's random-joke endpoint with a
 * bounded time and body size, and jokeFrom pulls the text out of the answer. Any failure falls
 * back to the shared catalogue. A joke that did arrive is handed to the catalogue as the current
 * one, so the catalogue's current() agrees with what this service returned.
 */
#include "core/services/home/velmo_joke_service.h"

#include "core/http/service_endpoints.h"
#include "core/http/velmo_api_headers.h"
#include "core/services/home/velmo_joke_catalog.h"
#include "core/utils/application_scope.h"
#include "platform/bounded_json.h"

#include <QRegularExpression>

namespace velmo {

// A null client is replaced by a fresh one from HttpClient::create().
VelmoJokeService::VelmoJokeService(std::shared_ptr<HttpClient> client, VelmoJokeTimings timings)
    : m_client(client ? std::move(client) : HttpClient::create()), m_timings(timings)
{
}

VelmoJokeService& VelmoJokeService::instance()
{
    return ApplicationScope::single<VelmoJokeService>(
        [] { return std::make_unique<VelmoJokeService>(); });
}

// The only accepted answer is an object shaped like {"success": true, "data": {"joke": {"body":
// "..."}}}; any level that is missing or has the wrong type gives none.
std::optional<QString> VelmoJokeService::jokeFrom(const HttpResponse& response)
{
    if (response.statusCode != 200)
        return std::nullopt;
    try {
        const nlohmann::json answer =
            parseBoundedJson(response.body.constBegin(), response.body.constEnd());
        if (!answer.is_object())
            return std::nullopt;
        const auto success = answer.find("success");
        if (success == answer.end() || !success->is_boolean() || !success->get<bool>())
            return std::nullopt;
        const auto data = answer.find("data");
        if (data == answer.end() || !data->is_object())
            return std::nullopt;
        const auto joke = data->find("joke");
        if (joke == data->end() || !joke->is_object())
            return std::nullopt;
        const auto body = joke->find("body");
        if (body == joke->end() || !body->is_string())
            return std::nullopt;
        // Example: "  Why\n\tnot  " becomes "Why not"; a body of only whitespace ends up empty and
        // is rejected below.
        static const QRegularExpression whitespace(QStringLiteral("\\s+"));
        const QString text = QString::fromStdString(body->get<std::string>())
                                 .replace(whitespace, QStringLiteral(" "))
                                 .trimmed();
        if (text.isEmpty())
            return std::nullopt;
        return text;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

QCoro::Task<QString> VelmoJokeService::nextJoke()
{
    HttpRequest request;
    request.url = ServiceEndpoints::apiUrl(QStringLiteral("/jokes/random"));
    request.headers = VelmoApiHeaders::json();
    request.timeLimit = m_timings.requestLimit;
    request.maxBodyBytes = kMaxAnswerBytes;
    std::optional<QString> joke;
    try {
        const HttpResponse response = co_await m_client->send(std::move(request));
        joke = jokeFrom(response);
    } catch (const std::exception&) {
        joke = std::nullopt;
    }
    // A failed request and an unusable answer both land here, so the caller still gets a catalogue
    // joke.
    if (!joke)
        co_return VelmoJokeCatalog::pickNew();
    VelmoJokeCatalog::remember(*joke);
    co_return QString(*joke);
}

} // namespace velmo
