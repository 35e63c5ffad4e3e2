/*
 * Keeps the account's favourites on the service with GET, PUT and PATCH on one path. request asks
 * the sync gate, needs both a tunnel session and a billing token, sends with rate-limit retries,
 * records the newest version from the ETag or the body, and turns error answers into exceptions.
 * Single changes go through enqueue, which chains each runEnqueue behind the one before via
 * Completer; each taken-in change is merged into m_pendingOps by server and restarts the debounce
 * pause. Only the latest pause's end flushes every pending change as one PATCH carrying the last
 * known version.
 */
#include "core/services/cache/favorites_service.h"

#include "core/exceptions/app_exceptions.h"
#include "core/http/service_endpoints.h"
#include "core/http/velmo_api_headers.h"
#include "core/services/account/account_auth_service.h"
#include "core/services/auth/auth_service.h"
#include "core/utils/application_scope.h"
#include "core/utils/client_platform.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/vpn_server_id.h"
#include "core/utils/uncaught_errors.h"
#include "platform/bounded_json.h"

#include <QCoroTimer>
#include <QTimer>

#include <algorithm>

namespace velmo {

namespace {

const QString kFavoritesPath = QStringLiteral("/vpn/user/favorites");

// The tunnel session as the favourites of this process see it.
FavoritesSessionView processTunnelSession()
{
    // Both callables read the AuthService singleton at each call, not once at construction.
    return {[] { return AuthService::instance().isAuthenticated(); },
            []() -> std::optional<QString> {
                const auto session = AuthService::instance().getSessionData();
                if (!session || session->user.username.isEmpty())
                    return std::nullopt;
                return session->user.username;
            }};
}

// The answer's body when it is a JSON object.
std::optional<nlohmann::json> decodedAnswer(const HttpResponse& response)
{
    // A body is only read when the content type names JSON; anything that is not a JSON object
    // gives none.
    const auto contentType = response.header(QStringLiteral("content-type"));
    if (!contentType || !contentType->contains(QStringLiteral("application/json")))
        return std::nullopt;
    auto body = parseBoundedJson(response.body, false);
    if (!body.is_object())
        return std::nullopt;
    return body;
}

std::optional<QString> nonEmptyText(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    // A missing, non-string or empty value gives none, so the caller's fallback applies.
    if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// The pause before a PATCH: a precise timer, so toggles just inside it are never split.
QCoro::Task<void> precisePause(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(duration);
    co_await qCoro(timer).waitForTimeout();
}

} // namespace

FavoritesService::FavoritesService(FavoritesSessionView session, AccountAuthService& accounts,
                                   std::shared_ptr<HttpClient> client, FavoritesTimings timings,
                                   ApiRateLimitRetry::Sleeper sleep,
                                   ApiRateLimitRetry::Sleeper flushPause)
    : m_session(std::move(session)), m_accounts(accounts), m_gate(accounts),
      m_client(std::move(client)), m_timings(timings), m_sleep(std::move(sleep)),
      m_flushPause(std::move(flushPause))
{
    if (!m_sleep)
        m_sleep = [](std::chrono::milliseconds duration) { return delayFor(duration); };
    if (!m_flushPause)
        m_flushPause = precisePause;
    // Completed from the start, so the first enqueue's wait on its predecessor returns at once.
    m_lastEnqueue.complete();
}

FavoritesService::~FavoritesService() = default;

FavoritesService& FavoritesService::instance()
{
    return ApplicationScope::single<FavoritesService>([] {
        return std::make_unique<FavoritesService>(
            processTunnelSession(), AccountAuthService::instance(), HttpClient::create());
    });
}

QCoro::Task<nlohmann::json> FavoritesService::getFavorites()
{
    return request("GET", std::nullopt);
}

QCoro::Task<nlohmann::json> FavoritesService::putFavorites(QStringList serverIds)
{
    auto favorites = nlohmann::json::array();
    for (const auto& id : serverIds)
        favorites.push_back({{"server_id", id.toStdString()}});
    return request("PUT", nlohmann::json{{"favorites", favorites}, {"client_meta", clientMeta()}});
}

QCoro::Task<nlohmann::json>
FavoritesService::patchFavorites(nlohmann::json operations, std::optional<QString> lastKnownVersion)
{
    nlohmann::json body{{"operations", std::move(operations)}, {"client_meta", clientMeta()}};
    // The version key is left out entirely when none is known.
    if (lastKnownVersion)
        body["last_known_version"] = lastKnownVersion->toStdString();
    return request("PATCH", std::move(body));
}

void FavoritesService::enqueueAdd(const QString& serverId)
{
    enqueue(QStringLiteral("add"), serverId);
}

void FavoritesService::enqueueRemove(const QString& serverId)
{
    enqueue(QStringLiteral("remove"), serverId);
}

void FavoritesService::enqueue(QString operation, QString serverId)
{
    // The new completer becomes the latest before the task starts, so a change made right after
    // waits on this one; add A then remove A leaves the remove in the queue.
    Completer<> previous = m_lastEnqueue;
    Completer<> done;
    m_lastEnqueue = done;
    startDetached(runEnqueue(std::move(operation), std::move(serverId), previous, done),
                  QStringLiteral("favorites enqueue"));
}

QCoro::Task<void> FavoritesService::runEnqueue(QString operation, QString serverId,
                                               Completer<> previous, Completer<> done)
{
    // Waits before asking the gate, since the gate awaits the network and a later change could
    // otherwise be taken in first.
    co_await previous.wait();
    try {
        // When the gate says no, the change is dropped rather than queued.
        if (co_await m_gate.shouldSyncToBackend()) {
            nlohmann::json entry{{"op", operation.toStdString()},
                                 {"server_id", serverId.toStdString()}};
            const auto queued =
                std::find_if(m_pendingOps.begin(), m_pendingOps.end(),
                             [&](const auto& pending) { return pending.first == serverId; });
            // Replacing keeps the first position: pending [add A, add B] then remove A gives
            // [remove A, add B].
            if (queued == m_pendingOps.end())
                m_pendingOps.emplace_back(serverId, std::move(entry));
            else
                queued->second = std::move(entry);
            AppLogger::cache(
                QStringLiteral("Favorites enqueue %1: serverId=%2").arg(operation, serverId));
            restartFlushPause();
        }
    } catch (...) {
        AppLogger::cache(QStringLiteral("Failed to enqueue %1 favorite: %2 | %3")
                             .arg(operation, serverId, describeException(std::current_exception())),
                         true);
    }
    // Reached after success, refusal and failure alike; without it every later change would wait
    // forever.
    done.complete();
}

void FavoritesService::restartFlushPause()
{
    // The incremented counter numbers this pause; older pauses see a different number when they
    // end.
    startDetached(flushAfterPause(++m_flushPauses), QStringLiteral("favorites flush"));
}

QCoro::Task<void> FavoritesService::flushAfterPause(quint64 pause)
{
    // The weak pointer expires if the service is destroyed during the pause, and the task then
    // returns without touching members.
    const std::weak_ptr<bool> alive = m_alive;
    co_await m_flushPause(m_timings.debounce);
    // Example with 450 ms debounce: toggles at 0 and 300 ms start pauses 1 and 2; pause 1 ends at
    // 450 ms, sees 2 and returns; pause 2 ends at 750 ms and flushes both.
    if (alive.expired() || pause != m_flushPauses)
        co_return;
    co_await flushPatchOps();
}

QCoro::Task<void> FavoritesService::flushPatchOps()
{
    if (m_pendingOps.empty())
        co_return;
    auto operations = nlohmann::json::array();
    for (const auto& [serverId, operation] : m_pendingOps)
        operations.push_back(operation);
    // Taken out before the await, so changes made while the PATCH is in flight gather for the next
    // flush.
    m_pendingOps.clear();
    const auto count = operations.size();
    // Read before sending, since the request itself overwrites m_lastKnownVersion from the answer.
    const auto version = m_lastKnownVersion;
    AppLogger::network(QStringLiteral("Flushing favorites PATCH ops: count=%1").arg(count));
    AppLogger::network(QStringLiteral("Using last_known_version=%1 for PATCH flush")
                           .arg(version.value_or(QStringLiteral("null"))));
    try {
        co_await patchFavorites(std::move(operations), version);
        AppLogger::success(
            QStringLiteral("Favorites PATCH flushed successfully (%1 ops)").arg(count));
    } catch (...) {
        AppLogger::network(QStringLiteral("Favorites PATCH flush failed: %1")
                               .arg(describeException(std::current_exception())),
                           true);
    }
}

QCoro::Task<nlohmann::json> FavoritesService::request(QByteArray method,
                                                      std::optional<nlohmann::json> body)
{
    if (!co_await m_gate.shouldSyncToBackend())
        co_return nlohmann::json{{"status", "skipped"}};
    // A tunnel session and an account token are both required; missing either throws
    // AuthenticationException.
    if (!hasTunnelSession())
        throw AuthenticationException(QStringLiteral("Not authenticated"), std::nullopt);
    const auto token = m_accounts.billingBearerToken();
    if (!token || token->isEmpty())
        throw AuthenticationException(QStringLiteral("Account sign-in required for favorites sync"),
                                      std::nullopt);

    HttpRequest outgoing;
    outgoing.method = std::move(method);
    outgoing.url = ServiceEndpoints::apiUrl(kFavoritesPath);
    outgoing.headers = body ? VelmoApiHeaders::jsonWithBody() : VelmoApiHeaders::json();
    outgoing.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token);
    if (body)
        outgoing.body = QByteArray::fromStdString(body->dump());

    const HttpResponse response = co_await withRetry(std::move(outgoing));
    auto answer = decodedAnswer(response);
    // The version is taken from error answers too, before the status is checked.
    updateVersion(response, answer ? &*answer : nullptr);
    if (response.statusCode >= 200 && response.statusCode <= 299) {
        // A success with no JSON object or an empty one becomes {"status": "ok"}.
        if (!answer || answer->empty())
            co_return nlohmann::json{{"status", "ok"}};
        co_return std::move(*answer);
    }
    QString message = QStringLiteral("Server error: %1").arg(response.statusCode);
    if (answer)
        message = nonEmptyText(*answer, "message")
                      .value_or(nonEmptyText(*answer, "error").value_or(message));
    throw ApiException(message);
}

QCoro::Task<HttpResponse> FavoritesService::withRetry(HttpRequest outgoing)
{
    // The client's shared pointer is held in the frame, so it stays alive through every attempt.
    auto client = m_client;
    auto sleep = m_sleep;
    int attempt = 0;
    std::exception_ptr transient;
    try {
        co_return co_await ApiRateLimitRetry::withRetry(
            ApiRateLimitRetry::Request([&]() -> QCoro::Task<HttpResponse> {
                ++attempt;
                // Cleared at each attempt, so only a throw from the latest attempt is logged
                // before the wait.
                transient = nullptr;
                try {
                    co_return co_await client->send(outgoing);
                } catch (...) {
                    transient = std::current_exception();
                    // Rethrown so ApiRateLimitRetry decides whether to try again.
                    throw;
                }
            }),
            [&](std::chrono::milliseconds delay) -> QCoro::Task<void> {
                // A retry caused by an answer rather than a throw just sleeps without this log
                // line.
                if (transient)
                    AppLogger::network(QStringLiteral("Transient network error on favorites "
                                                      "request: %1 (attempt=%2) | nextDelayMs=%3")
                                           .arg(describeException(transient))
                                           .arg(attempt)
                                           .arg(delay.count()),
                                       true);
                co_await sleep(delay);
            },
            m_timings.retry);
    } catch (...) {
        const auto error = std::current_exception();
        // Every error is rethrown; only those isRetriedError does not recognise are logged here.
        if (!ApiRateLimitRetry::isRetriedError(error))
            AppLogger::network(QStringLiteral("Non-retryable error on favorites request: %1")
                                   .arg(describeException(error)),
                               true);
        throw;
    }
}

nlohmann::json FavoritesService::clientMeta() const
{
    std::optional<QString> userName;
    try {
        // A missing or throwing callable gives no name, and an empty name is sent as JSON null.
        if (m_session.userName)
            userName = m_session.userName();
    } catch (...) {
        userName.reset();
    }
    return {{"username", userName && !userName->isEmpty() ? nlohmann::json(userName->toStdString())
                                                          : nlohmann::json()},
            {"platform", kClientPlatform}};
}

bool FavoritesService::hasTunnelSession() const
{
    try {
        // No callable or a throwing one counts as no session.
        return m_session.isAuthenticated && m_session.isAuthenticated();
    } catch (...) {
        return false;
    }
}

void FavoritesService::updateVersion(const HttpResponse& response, const nlohmann::json* answer)
{
    std::optional<QString> version;
    // The trimmed ETag is the fallback; a body version wins, read from "data" when it is an object
    // holding "version", else from the top level. Example: ETag abc and {"data":{"version":"7"}}
    // give 7; with neither, the old version is kept.
    if (const auto tag = response.header(QStringLiteral("etag")); tag && !tag->trimmed().isEmpty())
        version = tag->trimmed();
    if (answer) {
        const auto data = answer->find("data");
        const bool dataHasVersion =
            data != answer->end() && data->is_object() && data->contains("version");
        if (const auto fromBody = nonEmptyText(dataHasVersion ? *data : *answer, "version"))
            version = fromBody;
    }
    if (version)
        m_lastKnownVersion = version;
}

QStringList FavoritesService::serverIdsOf(const nlohmann::json& answer)
{
    QStringList ids;
    if (!answer.is_object())
        return ids;
    const auto data = answer.find("data");
    // When "data" is an object without "favorites", the result is empty; the top level is not
    // tried.
    const auto& holder = data != answer.end() && data->is_object() ? *data : answer;
    const auto favorites = holder.find("favorites");
    if (favorites == holder.end() || !favorites->is_array())
        return ids;
    for (const auto& favorite : *favorites) {
        if (!favorite.is_object())
            continue;
        const auto id = favorite.find("server_id");
        // A missing identifier, or one that VpnServerId::parse turns empty, is skipped.
        const QString text = id == favorite.end() ? QString() : VpnServerId::parse(*id);
        if (!text.isEmpty())
            ids << text;
    }
    return ids;
}

} // namespace velmo
