#include "core/services/auth/auth_server_list_fetcher.h"

#include "core/exceptions/app_exceptions.h"
#include "core/http/service_endpoints.h"
#include "core/services/auth/tunnel_answer.h"

#include <nlohmann/json.hpp>

namespace velmo {

namespace {

std::optional<QString> revisionIn(const nlohmann::json& holder, const char* snakeKey,
                                  const char* camelKey)
{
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

// The rows of "data": its elements when an array, its "servers" when that is an array, or the
// object itself as the one row; anything else has none.
QList<VpnServer> serversOf(const nlohmann::json& answer)
{
    const auto data = answer.find("data");
    if (data == answer.end())
        return {};
    const nlohmann::json* rows = nullptr;
    if (data->is_array()) {
        rows = &*data;
    } else if (data->is_object()) {
        const auto servers = data->find("servers");
        if (servers == data->end() || !servers->is_array())
            return {VpnServer::fromJson(*data)};
        rows = &*servers;
    } else {
        return {};
    }
    QList<VpnServer> servers;
    servers.reserve(qsizetype(rows->size()));
    for (const auto& row : *rows)
        servers.append(VpnServer::fromJson(row));
    return servers;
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
    if (conditional && etag && !etag->isEmpty())
        request.headers.set(QStringLiteral("If-None-Match"), *etag);

    const HttpResponse response = co_await m_client->send(std::move(request));
    if (response.statusCode == 304) {
        auto tag = etag ? etag : TunnelAnswer::trimmedHeader(response, QStringLiteral("etag"));
        auto revision =
            knownRevision
                ? knownRevision
                : TunnelAnswer::trimmedHeader(response, QStringLiteral("x-servers-revision"));
        co_return ServerListFetchResult::notModified(std::move(tag), std::move(revision));
    }
    if (response.statusCode != 200)
        throw ApiException(TunnelAnswer::serverError(response.statusCode));

    const nlohmann::json answer = TunnelAnswer::decodeObject(response.body);
    if (!TunnelAnswer::isSuccess(answer))
        throw ApiException(TunnelAnswer::textForm(answer, "error")
                               .value_or(QStringLiteral("Failed to fetch servers")));
    if (onConfigsRevision)
        onConfigsRevision(revisionOf(answer, "configs_revision", "configsRevision"));
    QList<VpnServer> servers = serversOf(answer);
    auto tag = TunnelAnswer::trimmedHeader(response, QStringLiteral("etag"));
    auto revision = revisionOf(answer, "servers_revision", "serversRevision");
    co_return ServerListFetchResult::updated(tag, std::move(servers), revision ? revision : tag);
}

} // namespace velmo
