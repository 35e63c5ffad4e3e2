#pragma once

#include "core/models/auth_models.h"
#include "core/models/server_list_fetch_result.h"
#include "core/services/auth/auth_event_publisher.h"
#include "core/services/auth/auth_server_config_fetcher.h"
#include "core/services/auth/auth_server_list_fetcher.h"
#include "core/services/auth/sanctum_session_exchange.h"
#include "core/services/auth/secure_credential_store.h"
#include "core/services/auth/tunnel_session_clear_reason.h"
#include "core/services/auth/tunnel_session_monitor_hooks.h"
#include "core/utils/clock.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include "platform/json.h"

#include <optional>

namespace velmo {

class AccountAuthService;

// The one holder of the tunnel session in the running client. It loads the stored session at
// start, signs in with VPN credentials (POST /vpn/auth), takes in sessions won by the bearer
// exchange, and drops the session on request or at logout. Every change goes to the storage,
// to the expiry monitoring and to the auth state. Sign-ins never raise: failures are results.
// It also fronts the catalog fetch and keeps the configs revision the catalog last reported.
class AuthService {
public:
    AuthService(SecureCredentialStore& store, AuthEventPublisher& events,
                AccountAuthService& accounts, const Clock& clock = Clock::system());
    AuthService(const AuthService&) = delete;
    AuthService& operator=(const AuthService&) = delete;

    // The process's service over the process's secure store and auth state, made on first use.
    static AuthService& instance();

    // Where the VPN connection lifecycle plugs in its monitoring of the session's expiry.
    TunnelSessionMonitorHooks& monitorHooks() { return m_monitor; }

    const std::optional<AuthData>& currentSession() const { return m_currentSession; }

    // The session to use for a connect. One just taken in is handed out once unchecked; an
    // invalid one is dropped and reported as expired.
    std::optional<AuthData> getSessionData();
    // A session is held and valid.
    bool isAuthenticated() const;
    // The expiry that the monitoring schedules on; none without a session.
    std::optional<QDateTime> tunnelSessionExpiresAt() const;
    QCoro::Task<bool> hasValidTunnelSessionForOps();
    QCoro::Task<bool> hasValidOwnerTunnelSession();
    // Profiles of any server may be fetched with the session held.
    QCoro::Task<bool> canFetchServerConfig();

    // Loads the stored session; each call reloads. Nothing stored keeps the session held.
    QCoro::Task<void> initialize();
    QCoro::Task<AuthResult> authenticate(QString username, QString password);
    QCoro::Task<AuthResult> exchangeSanctumSession(nlohmann::ordered_json clientInfo,
                                                   std::optional<qint64> profileId,
                                                   QString accountToken, bool takeover);
    QCoro::Task<void> commitSanctumSession(AuthData session);
    // Drops a held session that is not owner-valid; whether it dropped one.
    QCoro::Task<bool> invalidateStaleOwnerTunnelSession();
    void clearTunnelSession(TunnelSessionClearReason reason = TunnelSessionClearReason::manual);
    // Drops the session and its stored copy as part of a sign-out.
    QCoro::Task<void> logout();

    // The catalog, with the account bearer when the account service holds one. Raises on
    // failure; the caller keeps what it has.
    QCoro::Task<ServerListFetchResult>
    fetchServerListIfChanged(std::optional<QString> etag, std::optional<QString> knownRevision,
                             bool conditional);
    // The catalog without any Authorization header.
    QCoro::Task<ServerListFetchResult>
    fetchAnonymousServerListIfChanged(std::optional<QString> etag,
                                      std::optional<QString> knownRevision, bool conditional);
    // The configs revision of the last successful catalog answer; none when it carried none.
    const std::optional<QString>& latestConfigsRevision() const { return m_latestConfigsRevision; }
    const AuthServerListFetcher& serverListFetcher() const { return m_serverListFetcher; }

    // A server's OpenVPN profile; partner rows go out with the account bearer. Every answer is
    // a result; raises on a network failure.
    QCoro::Task<ServerConfigFetchResult>
    fetchServerConfig(AuthServerConfigFetcher::Request request);

private:
    QCoro::Task<AuthResult> takeSignIn(nlohmann::json answer, QString username, QString password);
    QCoro::Task<void> storeVpnCredentials(const nlohmann::json& data, const AuthData& session,
                                          const QString& username, const QString& password);
    void takeIn(AuthData session);
    void scheduleMonitoring();
    void cancelMonitoring();
    void forget();
    QCoro::Task<ServerListFetchResult> fetchServerList(HttpHeaders extraHeaders,
                                                       std::optional<QString> etag,
                                                       std::optional<QString> knownRevision,
                                                       bool conditional);

    SecureCredentialStore& m_store;
    AuthEventPublisher& m_events;
    AccountAuthService& m_accounts;
    const Clock& m_clock;
    TunnelSessionMonitorHooks m_monitor;
    SanctumSessionExchange m_sanctumExchange;
    AuthServerListFetcher m_serverListFetcher;
    AuthServerConfigFetcher m_serverConfigFetcher;
    std::optional<QString> m_latestConfigsRevision;
    std::optional<AuthData> m_currentSession;
    bool m_sessionJustCommitted = false;
};

} // namespace velmo
