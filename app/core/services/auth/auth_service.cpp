/*
 * Holds the tunnel session in memory and in the secure store and keeps the two in step. initialize
 * loads a stored session, authenticate signs in with a user name and password, and the Sanctum
 * exchange commits its session through commitSanctumSession. logout, clearTunnelSession and the
 * expiry path of getSessionData drop the session, clear the store and cancel monitoring. Each new
 * session schedules monitoring and publishes an event. Server list and config requests are passed
 * to the two fetchers, with the billing bearer added to the signed-in list request.
 */
#include "core/services/auth/auth_service.h"

#include "core/models/json_fields.h"
#include "core/network/http_client.h"
#include "core/services/account/account_auth_service.h"
#include "core/services/auth/tunnel_answer.h"
#include "core/services/auth/tunnel_session_owner_validation.h"
#include "core/services/auth/tunnel_session_storage.h"
#include "core/services/auth/tunnel_session_validation.h"
#include "core/services/vpn/vpn_credential_persistence.h"
#include "core/utils/application_scope.h"
#include "core/utils/async_utils.h"
#include "core/utils/debug_trace.h"
#include "core/utils/logging/api_correlation_logger.h"
#include "core/utils/logging/app_logger.h"
#include "platform/copy_of.h"

#include <QDateTime>

namespace velmo {

namespace {

const QString kAuthCategory = QStringLiteral("auth");

// The refusal of a sign-in: the service's "message", else its "error". Fails with FormatError
// when the message is not text.
QString refusalMessage(const nlohmann::json& answer)
{
    // The text "message" is preferred over "error", and the fixed text is used only when neither
    // is present.
    if (auto message = JsonFields::text(answer, "message"))
        return *message;
    if (auto error = JsonFields::text(answer, "error"))
        return *error;
    return QStringLiteral("Authentication failed");
}

AuthResult refusedSignIn(const nlohmann::json& answer, int status)
{
    const auto* data = JsonFields::member(answer, "data");
    // The profile context is parsed only when the answer has a data member.
    auto context = data ? VpnProfileContext::tryParse(*data) : std::nullopt;
    auto failure = VpnAuthFailure::tryParse(answer);
    ApiCorrelationLogger::logUnexpectedVpnAuth(ApiCorrelationLogger::extractCorrelationId(answer),
                                               failure, status);
    return AuthResult::failed(refusalMessage(answer), std::move(failure), std::move(context));
}

} // namespace

AuthService::AuthService(SecureCredentialStore& store, AuthEventPublisher& events,
                         AccountAuthService& accounts, const Clock& clock)
    : m_store(store), m_events(events), m_accounts(accounts), m_clock(clock),
      m_sanctumExchange(
          store,
          [this](AuthData session) -> QCoro::Task<AuthData> {
              co_await commitSanctumSession(std::move(session));
              co_return copyOf(m_currentSession).value_or(AuthData());
          },
          clock),
      m_serverConfigFetcher(accounts)
{
    debugTrace(QStringLiteral("AuthService instance created with ID: %1")
                   .arg(QDateTime::currentMSecsSinceEpoch()),
               QStringLiteral("AuthService"));
}

AuthService& AuthService::instance()
{
    return ApplicationScope::single<AuthService>([] {
        return std::make_unique<AuthService>(SecureCredentialStore::instance(),
                                             AuthEventPublisher::instance(),
                                             AccountAuthService::instance());
    });
}

std::optional<AuthData> AuthService::getSessionData()
{
    if (!m_currentSession)
        return std::nullopt;
    // The first read after takeSignIn or takeIn returns the session without validating it and
    // resets the flag; every later read validates.
    if (m_sessionJustCommitted) {
        m_sessionJustCommitted = false;
        return m_currentSession;
    }
    if (TunnelSessionValidation::isValid(*m_currentSession, m_clock))
        return m_currentSession;

    // An invalid session is forgotten at once, while the store clearing and the expiry callback
    // run detached. This returns none without waiting; the callback gets "getSessionData" and
    // true.
    forget();
    startDetached(TunnelSessionStorage::clear(m_store), QStringLiteral("clear tunnel session"));
    cancelMonitoring();
    if (const auto expired = m_monitor.onTunnelSessionExpired)
        startDetached(expired(QStringLiteral("getSessionData"), true),
                      QStringLiteral("tunnel session expiry"));
    return std::nullopt;
}

bool AuthService::isAuthenticated() const
{
    // Unlike getSessionData, this neither consumes the just-committed flag nor clears an invalid
    // session.
    return m_currentSession && TunnelSessionValidation::isValid(*m_currentSession, m_clock);
}

std::optional<QDateTime> AuthService::tunnelSessionExpiresAt() const
{
    if (!m_currentSession)
        return std::nullopt;
    return TunnelSessionValidation::expiresAt(*m_currentSession);
}

QCoro::Task<bool> AuthService::hasValidTunnelSessionForOps()
{
    co_return co_await TunnelSessionOwnerValidation::hasValidTunnelSessionForOps(
        m_store, copyOf(m_currentSession), m_clock);
}

QCoro::Task<bool> AuthService::hasValidOwnerTunnelSession()
{
    co_return co_await TunnelSessionOwnerValidation::hasValidOwnerTunnelSession(
        m_store, copyOf(m_currentSession), m_clock);
}

QCoro::Task<bool> AuthService::canFetchServerConfig()
{
    co_return true;
}

QCoro::Task<void> AuthService::initialize()
{
    const auto before = m_currentSession;
    auto loaded = co_await TunnelSessionStorage::loadRaw(m_store, m_clock);
    if (!loaded)
        co_return;

    AuthData session = std::move(loaded->session);
    // An invalid stored session is removed from the store and from memory before returning.
    if (!TunnelSessionValidation::isValid(session, m_clock)) {
        co_await TunnelSessionStorage::clear(m_store);
        m_currentSession.reset();
        co_return;
    }
    // A store without the password keeps the one held for the same user.
    if (session.password.isEmpty() && before && before->user.id == session.user.id &&
        !before->password.isEmpty())
        session.password = before->password;
    m_currentSession = session;
    // A session loaded with a legacy password is written back at once, so the store holds it in
    // the form persist writes.
    if (loaded->hadLegacyPassword)
        co_await TunnelSessionStorage::persist(m_store, session);
    scheduleMonitoring();
    // A restored session is synced to the events rather than published as newly established.
    m_events.syncTunnelFromSession(session);
}

QCoro::Task<AuthResult> AuthService::authenticate(QString username, QString password)
{
    nlohmann::ordered_json body;
    body["username"] = username.toStdString();
    body["password"] = password.toStdString();
    try {
        const auto client = HttpClient::create();
        HttpRequest request = TunnelAnswer::postJson(QStringLiteral("/vpn/auth"), body);
        const HttpResponse response = co_await client->send(std::move(request));
        // Only a 200 goes to takeSignIn. For any other status the body is read as a refusal, and a
        // body that cannot be read gives the generic status text.
        if (response.statusCode == 200)
            co_return co_await takeSignIn(TunnelAnswer::decodeObject(response.body), username,
                                          password);
        try {
            co_return refusedSignIn(TunnelAnswer::decodeObject(response.body), response.statusCode);
        } catch (...) {
            AppLogger::auth(
                QStringLiteral("VPN auth response parse failed status=%1").arg(response.statusCode),
                true);
            co_return AuthResult::failed(TunnelAnswer::serverError(response.statusCode));
        }
    } catch (...) {
        AppLogger::auth(QStringLiteral("VPN auth request failed"), true);
        // Any error (network, decoding a 200 body, persisting the session) becomes a failed
        // AuthResult carrying its description; authenticate itself does not raise.
        co_return AuthResult::failed(describeException(std::current_exception()));
    }
}

QCoro::Task<AuthResult> AuthService::takeSignIn(nlohmann::json answer, QString username,
                                                QString password)
{
    // A 200 whose answer is not a success is still a refusal, logged with status 200.
    if (!TunnelAnswer::isSuccess(answer))
        co_return refusedSignIn(answer, 200);
    const auto* data = JsonFields::member(answer, "data");
    // A missing or non-object data raises here, and authenticate turns that into a failed result.
    JsonFields::requireObject(data ? *data : nlohmann::json(), "The answer's data");
    auto context = VpnProfileContext::tryParse(*data);

    AuthData session = AuthData::fromJson(*data, password, m_clock);
    if (session.user.username.isEmpty())
        session.user.username = username;
    // The order is memory, store, credentials, then the just-committed flag, monitoring and the
    // event.
    m_currentSession = session;
    co_await TunnelSessionStorage::persist(m_store, session);
    co_await storeVpnCredentials(*data, session, username, password);
    m_sessionJustCommitted = true;
    scheduleMonitoring();
    m_events.publishTunnelSessionEstablished(session, QStringLiteral("vpn_auth"));
    co_return AuthResult::succeeded(std::move(session), std::move(context));
}

// The session is established whatever happens here: a store that cannot keep the credentials
// costs a later silent renewal, not this sign-in.
QCoro::Task<void> AuthService::storeVpnCredentials(const nlohmann::json& data,
                                                   const AuthData& session, const QString& username,
                                                   const QString& password)
{
    try {
        co_await VpnCredentialPersistence::persistFromTunnelSessionIfPresent(m_store, data,
                                                                             session.user.email);
        if (password.isEmpty())
            co_return;
        // The typed name is used unless it is blank; e.g. "  " falls back to the session's
        // username, and both are trimmed.
        const QString name =
            (username.trimmed().isEmpty() ? session.user.username : username).trimmed();
        if (name.isEmpty())
            co_return;
        // With an email, the password and name are saved together under it; without one, a
        // username hint and the password are saved separately.
        if (!session.user.email.isEmpty()) {
            co_await m_store.saveVpnCredentials(session.user.email, password, name);
        } else {
            co_await m_store.saveVpnUsernameHint(name);
            co_await m_store.saveVpnPassword(password);
        }
    } catch (...) {
        AppLogger::warning(QStringLiteral("VPN credentials could not be stored: ") +
                               describeException(std::current_exception()),
                           kAuthCategory);
    }
}

QCoro::Task<AuthResult> AuthService::exchangeSanctumSession(nlohmann::ordered_json clientInfo,
                                                            std::optional<qint64> profileId,
                                                            QString accountToken, bool takeover)
{
    co_return co_await m_sanctumExchange.exchange(std::move(clientInfo), profileId,
                                                  std::move(accountToken), takeover);
}

QCoro::Task<void> AuthService::commitSanctumSession(AuthData session)
{
    takeIn(session);
    co_await TunnelSessionStorage::persist(m_store, session);
    scheduleMonitoring();
    m_events.publishTunnelSessionEstablished(session, QStringLiteral("sanctum_exchange"));
}

QCoro::Task<bool> AuthService::invalidateStaleOwnerTunnelSession()
{
    if (!m_currentSession)
        co_return false;
    // Awaited apart from the condition: g++ 12 leaks the frame of a coroutine that returns
    // inside an if whose condition awaits.
    const bool ownerValid = co_await hasValidOwnerTunnelSession();
    // Any session that is not valid as the owner's is cleared, whether or not the account ids
    // mismatch; the mismatch only adds a log line.
    if (ownerValid)
        co_return false;
    const bool mismatch = co_await TunnelSessionOwnerValidation::isAccountIdMismatch(
        m_store, copyOf(m_currentSession));
    clearTunnelSession(TunnelSessionClearReason::manual);
    if (mismatch)
        AppLogger::auth(QStringLiteral(
            "Cleared stale owner tunnel after account_id_mismatch — remint required"));
    co_return true;
}

void AuthService::clearTunnelSession(TunnelSessionClearReason reason)
{
    // Sign-out is published only when a session is held, so a second call publishes nothing.
    if (m_currentSession)
        m_events.publishUserSignedOut(AuthSignOutScope::tunnel,
                                      tunnelSessionClearReasonName(reason));
    forget();
    // Unlike logout, this returns before the store is cleared.
    startDetached(TunnelSessionStorage::clear(m_store), QStringLiteral("clear tunnel session"));
    cancelMonitoring();
}

QCoro::Task<void> AuthService::logout()
{
    if (m_currentSession)
        m_events.publishUserSignedOut(AuthSignOutScope::tunnel, QStringLiteral("logout"));
    // Gone from memory before the store is asked, so nothing hands it out meanwhile.
    forget();
    cancelMonitoring();
    co_await TunnelSessionStorage::clear(m_store);
}

QCoro::Task<ServerListFetchResult>
AuthService::fetchServerListIfChanged(std::optional<QString> etag,
                                      std::optional<QString> knownRevision, bool conditional)
{
    co_await m_accounts.initialize();
    HttpHeaders extraHeaders;
    // The bearer is read after initialize. An empty one sends no Authorization header, making the
    // request the same as the anonymous one.
    const QString bearer = m_accounts.billingBearerToken().value_or(QString());
    if (!bearer.isEmpty())
        extraHeaders.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + bearer);
    co_return co_await fetchServerList(std::move(extraHeaders), std::move(etag),
                                       std::move(knownRevision), conditional);
}

QCoro::Task<ServerListFetchResult> AuthService::fetchAnonymousServerListIfChanged(
    std::optional<QString> etag, std::optional<QString> knownRevision, bool conditional)
{
    return fetchServerList({}, std::move(etag), std::move(knownRevision), conditional);
}

QCoro::Task<ServerListFetchResult>
AuthService::fetchServerList(HttpHeaders extraHeaders, std::optional<QString> etag,
                             std::optional<QString> knownRevision, bool conditional)
{
    return m_serverListFetcher.fetchIfChanged(
        std::move(extraHeaders), std::move(etag), std::move(knownRevision),
        [this](std::optional<QString> revision) { m_latestConfigsRevision = std::move(revision); },
        conditional);
}

QCoro::Task<ServerConfigFetchResult>
AuthService::fetchServerConfig(AuthServerConfigFetcher::Request request)
{
    return m_serverConfigFetcher.fetchServerConfig(std::move(request));
}

void AuthService::takeIn(AuthData session)
{
    m_currentSession = std::move(session);
    // takeIn sets the flag that lets the next getSessionData skip validation, and forget resets
    // it.
    m_sessionJustCommitted = true;
}

void AuthService::forget()
{
    m_currentSession.reset();
    m_sessionJustCommitted = false;
}

void AuthService::scheduleMonitoring()
{
    // Both monitoring hooks are optional; an unset hook makes scheduling or cancelling do nothing.
    if (const auto schedule = m_monitor.scheduleMonitoring)
        schedule();
}

void AuthService::cancelMonitoring()
{
    if (const auto cancel = m_monitor.cancelMonitoring)
        cancel();
}

} // namespace velmo
