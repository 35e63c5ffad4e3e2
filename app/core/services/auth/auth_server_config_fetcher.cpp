/*
 * Fetches one server's OpenVPN profile and turns every HTTP answer into a ServerConfigFetchResult.
 * fetchServerConfig first asks PartnerCatalog whether the row belongs to a partner. The service's
 * own rows are sent once with the JSON headers. Partner rows need the account's billing bearer and
 * go through sendWithRetry. readAnswer then splits the reply by status: 304 keeps an entity tag,
 * 200 goes to profileAnswer for the profile and credentials, and any other status becomes a
 * refusal with a message and an error code. Network errors are logged and rethrown.
 */
#include "core/services/auth/auth_server_config_fetcher.h"

#include "core/http/service_endpoints.h"
#include "core/http/velmo_api_headers.h"
#include "core/models/json_fields.h"
#include "core/services/account/account_auth_service.h"
#include "core/services/auth/tunnel_answer.h"
#include "core/utils/async_utils.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/partner_catalog.h"
#include "core/utils/uncaught_errors.h"
#include "core/utils/vpn_server_id.h"
#include "platform/bounded_json.h"

namespace velmo {

namespace {

const QString kConfigMissing = QStringLiteral("OpenVPN config missing in response");

// An empty text counts as missing, the same as none.
bool isFilled(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

// The member of "data" when present there, else of the top level.
std::optional<QString> firstTextForm(const nlohmann::json* data, const nlohmann::json& answer,
                                     const char* key)
{
    // A data object that has the key wins even when the top level has it too; if data lacks the
    // key, the top level is tried.
    if (data)
        if (auto value = TunnelAnswer::textForm(*data, key))
            return value;
    return TunnelAnswer::textForm(answer, key);
}

ServerConfigFetchResult profileAnswer(const HttpResponse& response, bool partnerRow)
{
    nlohmann::json answer;
    try {
        // A body that cannot be parsed is logged and reported exactly like a missing profile:
        // status 200 with code config_unavailable.
        answer = parseBoundedJson(response.body.constBegin(), response.body.constEnd());
    } catch (...) {
        AppLogger::auth(QStringLiteral("Velmo config parse failed: ") +
                            describeException(std::current_exception()),
                        true);
        return ServerConfigFetchResult::failure(200, kConfigMissing,
                                                QStringLiteral("config_unavailable"));
    }
    if (!answer.is_object())
        return ServerConfigFetchResult::failure(200, kConfigMissing,
                                                QStringLiteral("config_unavailable"));

    const auto dataMember = answer.find("data");
    // data is used only when it is an object, so "data": [] or "data": "x" makes every lookup go
    // to the top level.
    const nlohmann::json* data =
        dataMember != answer.end() && dataMember->is_object() ? &*dataMember : nullptr;
    // Unlike the credentials, the profile is read only from data when data is an object, with no
    // fallback to the top level. A profile of only whitespace counts as missing.
    const auto ovpn = TunnelAnswer::textForm(data ? *data : answer, "ovpn");
    if (!ovpn || ovpn->trimmed().isEmpty())
        return ServerConfigFetchResult::failure(200, kConfigMissing,
                                                QStringLiteral("config_unavailable"));

    auto authMode = firstTextForm(data, answer, "auth_mode");
    auto username = firstTextForm(data, answer, "username");
    if (username)
        username = username->trimmed();
    auto password = firstTextForm(data, answer, "password");
    const QString mode = authMode.value_or(QString()).trimmed().toLower();
    // A partner row whose auth mode is absent, empty or user_pass must carry a non-empty username
    // and password. Case and surrounding spaces of the mode are ignored, so " USER_PASS " matches.
    // The username was trimmed above, so one made of spaces fails, while the password is not
    // trimmed. Any other mode, e.g. "cert", passes without credentials.
    if (partnerRow && (mode.isEmpty() || mode == u"user_pass") &&
        (!isFilled(username) || !isFilled(password))) {
        AppLogger::auth(QStringLiteral("Partner config missing username/password"), true);
        return ServerConfigFetchResult::failure(
            200,
            QStringLiteral(
                "Partner VPN credentials are temporarily unavailable. Please try again."),
            QStringLiteral("partner_credentials_unavailable"));
    }
    // The tag kept with the profile is this answer's own etag header, trimmed, or none if the
    // header is absent.
    return ServerConfigFetchResult::ok(
        *ovpn, std::move(authMode), TunnelAnswer::trimmedHeader(response, QStringLiteral("etag")),
        std::move(password), std::move(username));
}

ServerConfigFetchResult refusal(const HttpResponse& response)
{
    // The message starts as the generic text for the status. Only a JSON content type whose body
    // decodes replaces it with the body's "message", or else its "error".
    QString message = TunnelAnswer::serverError(response.statusCode);
    std::optional<QString> code;
    const auto contentType = response.header(QStringLiteral("content-type"));
    if (contentType && contentType->contains(QStringLiteral("application/json"))) {
        try {
            const auto answer = TunnelAnswer::decodeObject(response.body);
            auto text = JsonFields::text(answer, "message");
            if (!text)
                text = JsonFields::text(answer, "error");
            auto errorCode = TunnelAnswer::textForm(answer, "error_code");
            // "error" serves as the fallback for both the message and the code, so
            // {"error":"partner_access_x"} supplies both.
            if (!errorCode)
                errorCode = TunnelAnswer::textForm(answer, "error");
            if (text)
                message = *text;
            code = std::move(errorCode);
        } catch (...) {
            // A JSON body that cannot be decoded falls back to the status text and drops any code
            // already read.
            message = TunnelAnswer::serverError(response.statusCode);
            code.reset();
        }
    }
    // Only a 403 is normalized. Its code is matched case-insensitively, so e.g.
    // "PARTNER_ACCESS_REVOKED" becomes partner_access_denied; codes on other statuses are kept as
    // sent.
    if (response.statusCode == 403 && code &&
        code->toLower().contains(QStringLiteral("partner_access")))
        code = QStringLiteral("partner_access_denied");
    return ServerConfigFetchResult::failure(response.statusCode, message, std::move(code));
}

ServerConfigFetchResult readAnswer(const HttpResponse& response, bool partnerRow,
                                   const std::optional<QString>& sentTag)
{
    if (response.statusCode == 304) {
        auto tag = TunnelAnswer::trimmedHeader(response, QStringLiteral("etag"));
        // The server's tag is preferred; without one, the tag that was sent is kept, so the cached
        // profile keeps a tag across the 304.
        return ServerConfigFetchResult::notModifiedWith(tag ? tag : sentTag);
    }
    if (response.statusCode == 200)
        return profileAnswer(response, partnerRow);
    return refusal(response);
}

} // namespace

AuthServerConfigFetcher::AuthServerConfigFetcher(AccountAuthService& accounts,
                                                 std::shared_ptr<HttpClient> client,
                                                 ApiRateLimitRetry::Sleeper sleep,
                                                 ApiRateLimitRetryTimings retryTimings)
    : m_accounts(accounts), m_client(std::move(client)), m_sleep(std::move(sleep)),
      m_retryTimings(retryTimings)
{
}

QCoro::Task<ServerConfigFetchResult> AuthServerConfigFetcher::fetchServerConfig(Request request)
{
    const bool partnerRow =
        PartnerCatalog::isPartnerRow(request.alias, request.source, request.authMode);
    const QString path = VpnServerId::configApiPath(request.serverId);
    // An empty If-None-Match counts as none: no header goes out, and a later 304 can carry only
    // the server's own tag.
    const auto sentTag = isFilled(request.ifNoneMatch) ? request.ifNoneMatch : std::nullopt;

    HttpRequest outgoing;
    // Service rows make a single attempt with no bearer; the retry path is for partner rows only.
    if (!partnerRow) {
        outgoing.url = ServiceEndpoints::apiUrl(path);
        outgoing.headers = VelmoApiHeaders::json();
        if (sentTag)
            outgoing.headers.set(QStringLiteral("If-None-Match"), *sentTag);
        HttpResponse response;
        try {
            response = co_await m_client->send(std::move(outgoing));
        } catch (...) {
            AppLogger::auth(QStringLiteral("Velmo config fetch network error: ") +
                                describeException(std::current_exception()),
                            true);
            throw;
        }
        co_return readAnswer(response, false, sentTag);
    }

    // The account bearer, or the owner session standing in for it.
    auto bearer = m_accounts.billingBearerToken();
    // The account service is initialized only when the bearer is missing or empty, and then asked
    // again. If it is still empty, the result is 401 sign_in_required and no request is sent.
    if (!isFilled(bearer)) {
        co_await m_accounts.initialize();
        bearer = m_accounts.billingBearerToken();
    }
    if (!isFilled(bearer)) {
        AppLogger::auth(QStringLiteral("Partner config denied: no Sanctum bearer"), true);
        co_return ServerConfigFetchResult::failure(401, QStringLiteral("Sign in required"),
                                                   QStringLiteral("sign_in_required"));
    }
    ServiceEndpoints::QueryItems query;
    // Only partner requests can ask for fresh credentials, via refresh_credentials=1 in the query.
    if (request.refreshCredentials)
        query.append({QStringLiteral("refresh_credentials"), QStringLiteral("1")});
    outgoing.url = ServiceEndpoints::apiUrl(path, query);
    outgoing.headers = VelmoApiHeaders::bearer(*bearer);
    if (sentTag)
        outgoing.headers.set(QStringLiteral("If-None-Match"), *sentTag);
    HttpResponse response;
    try {
        response = co_await sendWithRetry(std::move(outgoing));
    } catch (...) {
        AppLogger::auth(QStringLiteral("Partner config fetch network error: ") +
                            describeException(std::current_exception()),
                        true);
        throw;
    }
    co_return readAnswer(response, true, sentTag);
}

QCoro::Task<HttpResponse> AuthServerConfigFetcher::sendWithRetry(HttpRequest request)
{
    // The client and sleeper are taken into locals; without an injected sleeper, delayFor does the
    // waiting.
    auto client = m_client;
    auto sleep =
        m_sleep ? m_sleep : [](std::chrono::milliseconds delay) { return delayFor(delay); };
    // These counters are shared by reference between the sender and the sleeper, so each retry log
    // line shows the number of sends so far and the last status, e.g. "status=429 attempt=1
    // delayMs=…".
    int attempt = 0;
    int lastStatus = 0;
    co_return co_await ApiRateLimitRetry::withRetry(
        ApiRateLimitRetry::Request([&]() -> QCoro::Task<HttpResponse> {
            ++attempt;
            try {
                // The same request is sent on every attempt; a network error is logged here and
                // rethrown to withRetry.
                auto response = co_await client->send(request);
                lastStatus = response.statusCode;
                co_return response;
            } catch (...) {
                AppLogger::auth(QStringLiteral("Config fetch (GET) network error: ") +
                                    describeException(std::current_exception()),
                                true);
                throw;
            }
        }),
        [&](std::chrono::milliseconds delay) -> QCoro::Task<void> {
            AppLogger::auth(QStringLiteral("Config fetch retry: status=%1 attempt=%2 delayMs=%3")
                                .arg(lastStatus)
                                .arg(attempt)
                                .arg(delay.count()));
            co_await sleep(delay);
        },
        m_retryTimings, ApiRateLimitRetry::TransportErrors::final);
}

} // namespace velmo
