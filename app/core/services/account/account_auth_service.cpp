/*
 * Keeps the account token and user in memory, mirrors them in the secure credential store and
 * publishes the sign-in and sign-out events. Sign-in, sign-up and sign-out each pass through
 * inTurn, so they run one after another. A sign-in hands the client a persist callback. That
 * callback snapshots memory and stored keys before it writes anything. finishAccountSignIn and
 * settleSignIn then either publish the success or restore the snapshot. Owner-session work is
 * passed on to m_ownerSession, and billing prefers the account token over the owner-session token.
 */
#include "core/services/account/account_auth_service.h"

#include "core/http/service_endpoints.h"
#include "core/http/velmo_api_headers.h"
#include "core/network/velmo_http_client.h"
#include "core/services/account/account_auth_response_parser.h"
#include "core/services/account/account_storage_failure.h"
#include "core/services/account/account_owner_api_guard.h"
#include "core/services/auth/tunnel_session_account_hooks.h"
#include "core/services/account/user_mode_store.h"
#include "core/utils/application_scope.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/async_utils.h"
#include "core/utils/debug_trace.h"
#include "core/utils/uncaught_errors.h"

namespace velmo {

namespace {

const QString kTraceSource = QStringLiteral("AccountAuthService");

// An empty token counts the same as no token.
bool isFilled(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

// Awaits one step of several that are all tried; the first failure is kept for the end.
QCoro::Task<void> attempt(QCoro::Task<void> step, std::exception_ptr& firstFailure)
{
    try {
        co_await step;
    } catch (...) {
        // Only the first failure is kept. Later steps still run and their failures are dropped.
        if (!firstFailure)
            firstFailure = std::current_exception();
    }
}

// Revocation is a courtesy to the service: the client has already forgotten the token.
QCoro::Task<void> revoke(HttpRequest request)
{
    try {
        // A fresh client is created for each revocation. Because the task runs detached, every
        // failure ends here as a trace and is never rethrown.
        const auto client = HttpClient::create();
        co_await client->send(std::move(request));
    } catch (...) {
        debugTrace(QStringLiteral("Token revocation ended: %1")
                       .arg(describeException(std::current_exception())),
                   kTraceSource);
    }
}

} // namespace

// One sign-in: what it changed, so that a failure can put it back, and what it announces
// once it has succeeded.
struct AccountAuthService::SignIn {
    // Set only once persistSession has taken its snapshot. settleSignIn restores only when this is
    // true, so a sign-in that failed before persisting touches nothing.
    bool storing = false;
    std::optional<QString> tokenBefore;
    std::optional<AccountUser> userBefore;
    bool manageVpnProfilesBefore = false;
    SecureCredentialStore::AccountKeyValues storedBefore;

    // Filled at the end of persistSession and used only for the success announcement.
    QString email;
    qint64 userId = 0;
    QString source;
};

AccountAuthService::AccountAuthService(SecureCredentialStore& store, AuthEventPublisher& events,
                                       const Clock& clock)
    : AccountAuthService(store, events, clock, Timings())
{
}

AccountAuthService::AccountAuthService(SecureCredentialStore& store, AuthEventPublisher& events,
                                       const Clock& clock, Timings timings)
    : m_store(store), m_events(events), m_timings(timings), m_passwordClient(HttpClient::create()),
      m_registrationClient(HttpClient::create(), store,
                           [this](VpnProfileInfo vpn, std::optional<QString> email) {
                               return syncProfileHint(std::move(vpn), std::move(email));
                           }),
      m_signInClient(VelmoHttpClient::shared(), store,
                     [this](VpnProfileInfo vpn, std::optional<QString> email) {
                         return syncProfileHint(std::move(vpn), std::move(email));
                     }),
      m_ownerSession(*this, store, clock, timings.ownerSession)
{
    // Starts completed so the first queued change does not wait.
    m_lastChangeSettled.complete();
}

AccountAuthService& AccountAuthService::instance()
{
    return ApplicationScope::single<AccountAuthService>([] {
        auto service = std::make_unique<AccountAuthService>(SecureCredentialStore::instance(),
                                                            AuthEventPublisher::instance());
        // The hooks are installed once, when the single instance is created.
        TunnelSessionAccountHooks::install(service->hooks());
        return service;
    });
}

bool AccountAuthService::isAuthenticated() const
{
    return isFilled(m_accountToken);
}

std::optional<QString> AccountAuthService::billingBearerToken() const
{
    // An account sign-in wins over a valid owner session.
    if (isAuthenticated())
        return m_accountToken;
    if (m_ownerSession.hasValidOwnerSession())
        return m_ownerSession.token();
    return std::nullopt;
}

bool AccountAuthService::hasBillingAuth() const
{
    return isAuthenticated() || m_ownerSession.hasValidOwnerSession();
}

QCoro::Task<void> AccountAuthService::initialize()
{
    const auto stored = co_await m_store.getSanctumToken();
    // A filled stored token replaces the one in memory. An empty stored token leaves a token
    // already in memory untouched, and only clears the user when there is none.
    if (isFilled(stored))
        m_accountToken = stored;
    else if (!isAuthenticated())
        m_user.reset();

    co_await m_ownerSession.loadFromStore();

    if (isAuthenticated()) {
        const auto userId = co_await m_store.getAccountUserId();
        const auto email = co_await m_store.getUserEmail();
        m_manageVpnProfiles = co_await m_store.getManageVpnProfiles();
        // The flags and identity published here come from the store, not from memory.
        m_events.syncAccountFromStorage(true, m_manageVpnProfiles, email, userId);
    } else {
        m_manageVpnProfiles = false;
        m_events.syncAccountFromStorage(false, false);
    }
}

QCoro::Task<void> AccountAuthService::applyVpnProfileContext(VpnProfileContext context)
{
    co_await m_ownerSession.applyVpnProfileContext(std::move(context));
}

QCoro::Task<void> AccountAuthService::clearOwnerSession()
{
    co_await m_ownerSession.clearOwnerSession();
}

QCoro::Task<bool> AccountAuthService::refreshOwnerSessionViaVpnAuth()
{
    co_return co_await m_ownerSession.refreshOwnerSessionViaVpnAuth();
}

QCoro::Task<void>
AccountAuthService::applyOwnerSessionSlideFromHeaders(std::map<QString, QString> headers)
{
    co_await m_ownerSession.applyOwnerSessionSlideFromHeaders(std::move(headers));
}

PersistSession AccountAuthService::persistInto(std::shared_ptr<SignIn> signIn)
{
    return [this, signIn](QString token, AccountUser user, QString source) {
        return persistSession(signIn, std::move(token), std::move(user), std::move(source));
    };
}

QCoro::Task<void> AccountAuthService::persistSession(std::shared_ptr<SignIn> signIn, QString token,
                                                     AccountUser user, QString source)
{
    // Read before this sign-in saves its own id, so it can be compared with the new one.
    const auto previousUserId = co_await m_store.getAccountUserId();
    // Read before the first change, so that a failure of this sign-in can put it all back.
    signIn->storedBefore = co_await m_store.readAccountKeys();
    signIn->tokenBefore = m_accountToken;
    signIn->userBefore = m_user;
    signIn->manageVpnProfilesBefore = m_manageVpnProfiles;
    signIn->storing = true;

    m_accountToken = token;
    m_user = user;
    co_await m_store.saveSanctumToken(token);
    co_await m_store.saveUserEmail(user.email);

    // A user id of 0 or below saves no id and never clears the tunnel side.
    if (user.id > 0) {
        // For example, a previous id of 7 and a new id of 9 clear the tunnel side. Previous 7 and
        // new 7 clear it only when a tunnel session is held. With no previous id stored, it is
        // always cleared.
        const bool anotherAccount =
            !previousUserId || (*previousUserId > 0 && *previousUserId != user.id);
        const bool holdsTunnelSession = m_hooks.holdsTunnelSession && m_hooks.holdsTunnelSession();
        if (anotherAccount || holdsTunnelSession)
            co_await clearPreviousUserTunnelSide();
        co_await m_store.saveAccountUserId(user.id);
    }

    // The user mode is set to owner on every sign-in that reaches this point.
    co_await UserModeStore::setMode(UserMode::owner);

    signIn->email = user.email;
    signIn->userId = user.id;
    signIn->source = source;
}

// The tunnel session and the cached profiles are dropped without waiting; a sign-in that
// fails later does not bring them back.
QCoro::Task<void> AccountAuthService::clearPreviousUserTunnelSide()
{
    co_await m_store.clearVpnCredentials();
    if (m_hooks.clearTunnelSession)
        startDetached(m_hooks.clearTunnelSession(), QStringLiteral("clear tunnel session"));
    if (m_hooks.clearAllConfigs)
        startDetached(m_hooks.clearAllConfigs(), QStringLiteral("clear cached profiles"));
}

QCoro::Task<void> AccountAuthService::syncProfileHint(VpnProfileInfo vpn,
                                                      std::optional<QString> email)
{
    // The hook is copied so the callable stays alive across the await even if m_hooks is replaced
    // meanwhile.
    const auto sync = m_hooks.syncProfileHint;
    if (sync)
        co_await sync(std::move(vpn), std::move(email));
}

QCoro::Task<void> AccountAuthService::storeCapabilities(AccountCapabilities capabilities)
{
    // Memory changes before the store. If saving fails, finishAccountSignIn turns the result into
    // a failure, and settleSignIn then restores the earlier flag.
    m_manageVpnProfiles = capabilities.manageVpnProfiles;
    co_await m_store.saveManageVpnProfiles(m_manageVpnProfiles);
}

QCoro::Task<void> AccountAuthService::settleSignIn(std::shared_ptr<SignIn> signIn, bool succeeded)
{
    if (succeeded) {
        // Announced only once everything is stored, with the capabilities already applied.
        m_events.publishUserAuthenticated(signIn->email, m_manageVpnProfiles, signIn->source,
                                          signIn->userId);
        co_return;
    }
    // A sign-in that failed before persisting has nothing to put back.
    if (!signIn->storing)
        co_return;
    m_accountToken = signIn->tokenBefore;
    m_user = signIn->userBefore;
    m_manageVpnProfiles = signIn->manageVpnProfilesBefore;
    // A failed restore is only logged, and the memory values above are already back either way.
    try {
        co_await m_store.restoreAccountKeys(signIn->storedBefore);
    } catch (...) {
        AppLogger::warning(QStringLiteral("Failed sign-in could not restore the stored account: ") +
                               describeException(std::current_exception()),
                           QStringLiteral("auth"));
    }
}

QCoro::Task<AccountAuthResult>
AccountAuthService::finishAccountSignIn(std::shared_ptr<SignIn> signIn, AccountAuthResult result)
{
    if (result.success) {
        try {
            co_await storeCapabilities(result.capabilities);
        } catch (...) {
            debugTrace(QStringLiteral("Storing the account's capabilities failed: %1")
                           .arg(describeException(std::current_exception())),
                       kTraceSource);
            // AccountStorageFailure::reportCurrent decides whether the failure is reported as a
            // storage failure or as a connection failure.
            result = AccountStorageFailure::reportCurrent(QStringLiteral("Sign-in"))
                         ? AccountAuthResult::storageFailure()
                         : AccountAuthResult::connectionFailure();
        }
    }
    co_await settleSignIn(signIn, result.success);
    co_return result;
}

// A sign-in, sign-up or sign-out changes the account in memory and in the store, and a failed
// sign-in puts back what it found; overlapping ones would undo each other.
template <typename T>
QCoro::Task<T> AccountAuthService::inTurn(std::function<QCoro::Task<T>()> change)
{
    Completer<> settled;
    // Each change swaps itself in as the latest and waits for the change before it, so changes run
    // in the order they were called.
    const Completer<> before = std::exchange(m_lastChangeSettled, settled);
    co_await before.wait();
    if constexpr (std::is_void_v<T>) {
        try {
            co_await change();
        } catch (...) {
            // The completer is completed on failure as well, so a throwing change does not block
            // the changes queued after it.
            settled.complete();
            throw;
        }
        settled.complete();
    } else {
        // Held in an optional because T need not be default-constructible.
        std::optional<T> outcome;
        try {
            outcome.emplace(co_await change());
        } catch (...) {
            settled.complete();
            throw;
        }
        settled.complete();
        co_return std::move(*outcome);
    }
}

QCoro::Task<AccountAuthResult> AccountAuthService::loginDashboard(QString email, QString password)
{
    // The lambda captures copies of the arguments, because it may only run after earlier changes
    // finish.
    std::function<QCoro::Task<AccountAuthResult>()> change = [this, email, password] {
        return runLoginDashboard(email, password);
    };
    co_return co_await inTurn(std::move(change));
}

QCoro::Task<AccountAuthResult> AccountAuthService::runLoginDashboard(QString email,
                                                                     QString password)
{
    auto signIn = std::make_shared<SignIn>();
    auto persist = persistInto(signIn);
    auto result = co_await m_signInClient.loginDashboard(std::move(email), std::move(password),
                                                         std::move(persist));
    co_return co_await finishAccountSignIn(signIn, std::move(result));
}

QCoro::Task<AccountAuthResult>
AccountAuthService::signInWithSocial(QString idToken, std::optional<QString> vpnUsername)
{
    std::function<QCoro::Task<AccountAuthResult>()> change = [this, idToken, vpnUsername] {
        return runSignInWithSocial(idToken, vpnUsername);
    };
    co_return co_await inTurn(std::move(change));
}

QCoro::Task<AccountAuthResult>
AccountAuthService::runSignInWithSocial(QString idToken, std::optional<QString> vpnUsername)
{
    auto signIn = std::make_shared<SignIn>();
    auto persist = persistInto(signIn);
    auto result = co_await m_signInClient.signInWithSocial(std::move(idToken), std::move(persist),
                                                           std::move(vpnUsername));
    co_return co_await finishAccountSignIn(signIn, std::move(result));
}

QCoro::Task<RegisterResult> AccountAuthService::registerAccount(QString email, QString name,
                                                                QString password,
                                                                QString passwordConfirmation,
                                                                QString vpnUsername)
{
    std::function<QCoro::Task<RegisterResult>()> change = [this, email, name, password,
                                                           passwordConfirmation, vpnUsername] {
        return runRegisterAccount(email, name, password, passwordConfirmation, vpnUsername);
    };
    co_return co_await inTurn(std::move(change));
}

QCoro::Task<RegisterResult> AccountAuthService::runRegisterAccount(QString email, QString name,
                                                                   QString password,
                                                                   QString passwordConfirmation,
                                                                   QString vpnUsername)
{
    auto signIn = std::make_shared<SignIn>();
    auto persist = persistInto(signIn);
    auto result = co_await m_registrationClient.registerAccount(
        std::move(email), std::move(name), std::move(password), std::move(passwordConfirmation),
        std::move(persist), std::move(vpnUsername));
    // A registration stores no capabilities. It only publishes its success or restores what it
    // changed.
    co_await settleSignIn(signIn, result.success);
    co_return result;
}

QCoro::Task<VpnUsernameCheckResult> AccountAuthService::checkVpnUsername(QString vpnUsername)
{
    // Username checks and password resets do not go through inTurn and change no account state.
    co_return co_await m_registrationClient.checkVpnUsername(std::move(vpnUsername));
}

QCoro::Task<AccountAuthResult> AccountAuthService::forgotPassword(QString email)
{
    co_return co_await m_passwordClient.forgotPassword(std::move(email));
}

QCoro::Task<std::optional<AccountMeResponse>> AccountAuthService::fetchMe()
{
    // Without an account token no request is sent.
    if (!isAuthenticated())
        co_return std::nullopt;
    auto profile = co_await m_signInClient.fetchMe(VelmoApiHeaders::bearer(*m_accountToken));
    // A fetched profile also updates the stored capabilities and republishes the account state.
    if (profile)
        co_await applyAccountCapabilities(profile->capabilities);
    co_return profile;
}

QCoro::Task<void> AccountAuthService::applyAccountCapabilities(AccountCapabilities capabilities)
{
    co_await storeCapabilities(capabilities);
    // Capabilities are stored even when signed out, but the event is published only for a
    // signed-in account.
    if (!isAuthenticated())
        co_return;
    std::optional<qint64> userId;
    std::optional<QString> email;
    // The user in memory is preferred, and the stored id and email are used only when there is
    // none.
    if (m_user) {
        userId = m_user->id;
        email = m_user->email;
    } else {
        userId = co_await m_store.getAccountUserId();
        email = co_await m_store.getUserEmail();
    }
    m_events.syncAccountFromStorage(true, m_manageVpnProfiles, email, userId);
}

QCoro::Task<AccountAuthResult> AccountAuthService::resendVerification()
{
    // The state is reloaded from the store first, so the check below sees the stored token.
    co_await initialize();
    // An owner session allows a resend only when it is valid and belongs to the primary profile.
    const bool mayResend = isAuthenticated() || (m_ownerSession.hasValidOwnerSession() &&
                                                 m_ownerSession.isPrimaryProfile());
    if (!mayResend || !isFilled(billingBearerToken()))
        co_return AccountAuthResult::failure(QStringLiteral("Sign in required"),
                                             QStringLiteral("not_authenticated"));
    // Named before co_await: g++ 12 destroys temporaries converted inside a co_await
    // expression twice.
    AccountOwnerApiGuard::Request request = [](QString bearer) -> QCoro::Task<HttpResponse> {
        HttpRequest resend;
        resend.method = QByteArrayLiteral("POST");
        resend.url = ServiceEndpoints::apiUrl(QStringLiteral("/auth/resend-verification"));
        resend.headers = VelmoApiHeaders::bearer(bearer);
        const auto client = HttpClient::create();
        co_return co_await client->send(std::move(resend));
    };
    try {
        const HttpResponse response =
            co_await AccountOwnerApiGuard::send(*this, std::move(request));
        // Any 2xx status counts as success, whatever the body holds.
        if (response.statusCode >= 200 && response.statusCode <= 299)
            co_return AccountAuthResult::plainSuccess();
        auto result =
            AccountAuthResult::failure(AccountAuthResponseParser::extractMessage(response.body),
                                       AccountAuthResponseParser::extractErrorCode(response.body));
        result.validationErrors = AccountAuthResponseParser::extractValidationErrors(response.body);
        co_return result;
    } catch (...) {
        debugTrace(QStringLiteral("Verification resend failed: %1")
                       .arg(describeException(std::current_exception())),
                   kTraceSource);
    }
    // Reached only after an exception, which is treated as a connection failure.
    co_return AccountAuthResult::connectionFailure();
}

QCoro::Task<void> AccountAuthService::logout()
{
    std::function<QCoro::Task<void>()> change = [this] { return runLogout(); };
    co_await inTurn(std::move(change));
}

// A store that fails half way must not leave the next start signed in while the service and
// the rest of the client believe the user signed out.
QCoro::Task<void> AccountAuthService::runLogout()
{
    const bool wasSignedIn = isAuthenticated();
    // The token is copied before the reset so it can still be revoked.
    const auto token = m_accountToken;

    // Memory is cleared first, so the service counts as signed out even when a store step below
    // fails.
    m_accountToken.reset();
    m_user.reset();
    m_manageVpnProfiles = false;
    std::exception_ptr firstFailure;
    // Each clear runs even when the one before it failed.
    co_await attempt(m_store.clearSanctumToken(), firstFailure);
    co_await attempt(m_store.clearManageVpnProfiles(), firstFailure);
    co_await attempt(m_ownerSession.clearOwnerSession(), firstFailure);

    // The sign-out event and the revocation both happen before any store failure is rethrown.
    if (wasSignedIn)
        m_events.publishUserSignedOut(AuthSignOutScope::account, QStringLiteral("logout"));
    if (isFilled(token))
        revokeOnService(*token);
    if (firstFailure)
        std::rethrow_exception(firstFailure);
}

void AccountAuthService::revokeOnService(const QString& token) const
{
    HttpRequest request;
    request.method = QByteArrayLiteral("POST");
    request.url = ServiceEndpoints::apiUrl(QStringLiteral("/auth/logout"));
    request.headers =
        HttpHeaders{{QStringLiteral("Accept"), QStringLiteral("application/json")},
                    {QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token}};
    // The time limit bounds how long the detached revocation can run.
    request.timeLimit = m_timings.logoutRevocationLimit;
    // Started detached, so the logout does not wait for the service to answer.
    startDetached(revoke(std::move(request)), QStringLiteral("account token revocation"));
}

} // namespace velmo
