/*
 * Fetches the first page of up to 100 servers, sending the caller's extra headers and, when the
 * fetch is conditional and a tag is known, If-None-Match. A 304 hands back the caller's tag and
 * revision, falling back to the response headers. A 200 is decoded by ServerListAnswer and checked
 * for success; its configs revision goes to the callback, and it is turned into rows, an entity
 * tag and a servers revision. Any other status, or an answer that is not a success, raises
 * ApiException.
 */
#include "core/services/auth/auth_server_list_fetcher.h"

#include "core/exceptions/app_exceptions.h"
#include "core/http/service_endpoints.h"
#include "core/services/auth/server_list_answer.h"
#include "core/services/auth/tunnel_answer.h"

#include "platform/json.h"

namespace velmo {

namespace {

std::optional<QString> revisionIn(const nlohmann::json& holder, const char* snakeKey,
                                  const char* camelKey)
{
    // The snake-case key is checked before the camel-case one, and an empty text is skipped, so
    // {"servers_revision":"", "serversRevision":"7"} gives "7".
    for (const char* key : {snakeKey, camelKey}) {
        auto text = TunnelAnswer::textForm(holder, key);
        if (text && !text->isEmpty())
            return text;
    }
    return std::nullopt;
}

// A revision of the answer: its "data" first, then the top level.
std::optional<QString> revisionOf(const nlohmann::json& answer, const char* snakeKey,
                                  const char* camelKey)
{
    const auto data = answer.find("data");
    if (data != answer.end() && data->is_object())
        if (auto revision = revisionIn(*data, snakeKey, camelKey))
            return revision;
    return revisionIn(answer, snakeKey, camelKey);
}

// The rows of "data": its elements when an array, its "servers" when that is an array (both
// read while decoding), or the object itself as the one row; anything else has none.
QList<VpnServer> serversOf(ServerListAnswer& answer)
{
    // Rows read while decoding, or a row error found then, are handed over by takeRows. Otherwise
    // a data object becomes the single row, and anything else gives an empty list.
    if (answer.rows || answer.rowError)
        return answer.takeRows();
    const auto data = answer.document.find("data");
    if (data == answer.document.end() || !data->is_object())
        return {};
    return {VpnServer::fromJson(*data)};
}

} // namespace

AuthServerListFetcher::AuthServerListFetcher(std::shared_ptr<HttpClient> client)
    : m_client(std::move(client))
{
}

QCoro::Task<ServerListFetchResult>
AuthServerListFetcher::fetchIfChanged(HttpHeaders extraHeaders, std::optional<QString> etag,
                                      std::optional<QString> knownRevision,
                                      ConfigsRevisionReceiver onConfigsRevision, bool conditional)
{
    HttpRequest request;
    request.url = ServiceEndpoints::apiUrl(QStringLiteral("/vpn/servers"),
                                           {{QStringLiteral("per_page"), QStringLiteral("100")}});
    request.headers.set(QStringLiteral("Accept"), QStringLiteral("application/json"));
    request.headers.setAll(extraHeaders);
    // The check is skipped when conditional is false, so a full fetch can be forced even with a
    // known tag.
    if (conditional && etag && !etag->isEmpty())
        request.headers.set(QStringLiteral("If-None-Match"), *etag);

    const HttpResponse response = co_await m_client->send(std::move(request));
    if (response.statusCode == 304) {
        // On 304 the caller's values win over the response headers. An empty etag still counts as
        // present here, unlike in the If-None-Match check above.
        auto tag = etag ? etag : TunnelAnswer::trimmedHeader(response, QStringLiteral("etag"));
        auto revision =
            knownRevision
                ? knownRevision
                : TunnelAnswer::trimmedHeader(response, QStringLiteral("x-servers-revision"));
        co_return ServerListFetchResult::notModified(std::move(tag), std::move(revision));
    }
    if (response.statusCode != 200)
        throw ApiException(TunnelAnswer::serverError(response.statusCode));

    ServerListAnswer decoded = ServerListAnswer::decode(response.body);
    const nlohmann::json& answer = decoded.document;
    if (!TunnelAnswer::isSuccess(answer))
        throw ApiException(TunnelAnswer::textForm(answer, "error")
                               .value_or(QStringLiteral("Failed to fetch servers")));
    // The callback runs before the rows are taken, and it receives none when no configs revision
    // is found.
    if (onConfigsRevision)
        onConfigsRevision(revisionOf(answer, "configs_revision", "configsRevision"));
    QList<VpnServer> servers = serversOf(decoded);
    auto tag = TunnelAnswer::trimmedHeader(response, QStringLiteral("etag"));
    auto revision = revisionOf(answer, "servers_revision", "serversRevision");
    // Without a servers revision in the body, the entity tag stands in for it, so the revision is
    // none only when both are missing.
    co_return ServerListFetchResult::updated(tag, std::move(servers), revision ? revision : tag);
}

} // namespace velmo
