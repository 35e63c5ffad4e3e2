#pragma once

#include "core/http/api_rate_limit_retry.h"
#include "core/network/http_client.h"
#include "core/services/cache/favorites_sync_gate.h"
#include "core/utils/async_utils.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include "platform/json.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velmo {

class AccountAuthService;

// What the favourites need of the tunnel session.
struct FavoritesSessionView {
    // A valid tunnel session is held.
    std::function<bool()> isAuthenticated;
    // The session's user name; none without a session or a name.
    std::function<std::optional<QString>()> userName;
};

struct FavoritesTimings {
    // Toggles closer together than this go to the service as one PATCH.
    std::chrono::milliseconds debounce{450};
    ApiRateLimitRetryTimings retry;
};

// The account's copy of the favourites on the service: read it, replace it, or change it by
// single additions and removals, which are gathered for a short pause and sent together. Every
// request first asks the sync gate; an account that may not sync sends nothing.
class FavoritesService {
public:
    // `sleep` is the retry waits' pause and `flushPause` the pause before a PATCH goes out;
    // both wait for real when unset.
    FavoritesService(FavoritesSessionView session, AccountAuthService& accounts,
                     std::shared_ptr<HttpClient> client, FavoritesTimings timings = {},
                     ApiRateLimitRetry::Sleeper sleep = {},
                     ApiRateLimitRetry::Sleeper flushPause = {});
    ~FavoritesService();
    FavoritesService(const FavoritesService&) = delete;
    FavoritesService& operator=(const FavoritesService&) = delete;

    static FavoritesService& instance();

    FavoritesSyncGate& syncGate() { return m_gate; }

    // Each gives the decoded answer, {"status": "ok"} for an empty success and
    // {"status": "skipped"} when the gate says no; a refusal or failure throws.
    QCoro::Task<nlohmann::json> getFavorites();
    QCoro::Task<nlohmann::json> putFavorites(QStringList serverIds);
    // Operations are {"op": "add" or "remove", "server_id": identifier}.
    QCoro::Task<nlohmann::json> patchFavorites(nlohmann::json operations,
                                               std::optional<QString> lastKnownVersion);

    // Queue the change for the next PATCH and return at once. A later change of the same
    // server replaces the earlier one in its place.
    void enqueueAdd(const QString& serverId);
    void enqueueRemove(const QString& serverId);

    const std::optional<QString>& lastKnownVersion() const { return m_lastKnownVersion; }

    // The non-empty server identifiers of an answer's favourites, in order.
    static QStringList serverIdsOf(const nlohmann::json& answer);

private:
    void enqueue(QString operation, QString serverId);
    QCoro::Task<void> runEnqueue(QString operation, QString serverId, Completer<> previous,
                                 Completer<> done);
    // Starts the pause again: only the latest pause's end flushes.
    void restartFlushPause();
    QCoro::Task<void> flushAfterPause(quint64 pause);
    QCoro::Task<void> flushPatchOps();
    QCoro::Task<nlohmann::json> request(QByteArray method, std::optional<nlohmann::json> body);
    QCoro::Task<HttpResponse> withRetry(HttpRequest outgoing);
    nlohmann::json clientMeta() const;
    bool hasTunnelSession() const;
    void updateVersion(const HttpResponse& response, const nlohmann::json* answer);

    FavoritesSessionView m_session;
    AccountAuthService& m_accounts;
    FavoritesSyncGate m_gate;
    std::shared_ptr<HttpClient> m_client;
    FavoritesTimings m_timings;
    ApiRateLimitRetry::Sleeper m_sleep;
    ApiRateLimitRetry::Sleeper m_flushPause;
    quint64 m_flushPauses = 0;
    // Pauses still running when the service goes end without touching it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::vector<std::pair<QString, nlohmann::json>> m_pendingOps;
    std::optional<QString> m_lastKnownVersion;
    // Settles when the latest queued change has been taken in, so changes are taken in the
    // order they were made even though each first asks the gate.
    Completer<> m_lastEnqueue;
};

} // namespace velmo
