#pragma once

#include "core/http/account_token_source.h"
#include "core/models/account_auth_results.h"
#include "core/models/account_models.h"
#include "core/models/vpn_profile_context.h"
#include "core/services/account/account_auth_hooks.h"
#include "core/services/account/account_password_client.h"
#include "core/services/account/account_registration_client.h"
#include "core/services/account/account_sign_in_client.h"
#include "core/services/account/owner_billing_session.h"
#include "core/services/auth/auth_event_publisher.h"
#include "core/services/auth/secure_credential_store.h"
#include "core/utils/async_utils.h"
#include "core/utils/clock.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace velmo {

// The one holder of the signed-in service account: it signs users up, in and out, keeps the
// account token in memory and in the secure store, reports the account to the auth state,
// and decides which bearer the account-level calls send: the account token when one is
// held, else the owner session. It clears the tunnel side of the previous user when another
// account signs in.
//
// A sign-in either succeeds as a whole or leaves the account as it was: a failure after
// the session was stored puts back the stored keys and the values in memory, and a sign-in
// is announced only once everything it stores is stored. Sign-ins, sign-ups and sign-outs
// run one at a time in the order they were asked for: each waits until the one before it has
// settled, so that neither undoes what the other stored.
class AccountAuthService final : public AccountTokenSource, public OwnerSessionAccount {
public:
    struct Timings {
        // The revocation of the account token at sign-out is abandoned after this long.
        std::chrono::milliseconds logoutRevocationLimit = std::chrono::seconds(8);
        OwnerBillingSession::Timings ownerSession;
    };

    AccountAuthService(SecureCredentialStore& store, AuthEventPublisher& events,
                       const Clock& clock = Clock::system());
    AccountAuthService(SecureCredentialStore& store, AuthEventPublisher& events, const Clock& clock,
                       Timings timings);
    AccountAuthService(const AccountAuthService&) = delete;
    AccountAuthService& operator=(const AccountAuthService&) = delete;

    // The process's service over the process's secure store and auth state, made on first use.
    static AccountAuthService& instance();

    // Where the services of the tunnel side plug in.
    AccountAuthHooks& hooks() { return m_hooks; }
    const AccountAuthHooks& hooks() const override { return m_hooks; }

    // Loads the account and the owner session from the secure store and reports the account
    // to the auth state. A token already held survives a store that lost it. Failures of the
    // store reach the caller.
    QCoro::Task<void> initialize() override;

    std::optional<QString> accountToken() const override { return m_accountToken; }
    const std::optional<AccountUser>& user() const { return m_user; }
    bool manageVpnProfiles() const { return m_manageVpnProfiles; }
    // An account token is held and not empty. An owner session alone does not count.
    bool isAuthenticated() const override;
    // The account token when held, else the owner-session token while that session is valid.
    std::optional<QString> billingBearerToken() const;
    bool hasBillingAuth() const;

    const OwnerBillingSession& ownerSession() const { return m_ownerSession; }
    bool hasValidOwnerSession() const { return m_ownerSession.hasValidOwnerSession(); }
    bool isUsingOwnerSessionBearer() const { return m_ownerSession.isUsingOwnerSessionBearer(); }
    QCoro::Task<void> applyVpnProfileContext(VpnProfileContext context);
    QCoro::Task<void> clearOwnerSession();
    QCoro::Task<bool> refreshOwnerSessionViaVpnAuth();
    QCoro::Task<void> applyOwnerSessionSlideFromHeaders(std::map<QString, QString> headers);

    // Sign-ins give results, never exceptions. The sources they announce are
    // "login_dashboard", "account_auth" (Google) and "register".
    QCoro::Task<AccountAuthResult> loginDashboard(QString email, QString password);
    QCoro::Task<AccountAuthResult> signInWithSocial(QString idToken,
                                                    std::optional<QString> vpnUsername = {});
    // Leaves the account's capabilities as they are.
    QCoro::Task<RegisterResult> registerAccount(QString email, QString name, QString password,
                                                QString passwordConfirmation, QString vpnUsername);
    QCoro::Task<VpnUsernameCheckResult> checkVpnUsername(QString vpnUsername);
    QCoro::Task<AccountAuthResult> forgotPassword(QString email);

    // The profile of the signed-in account; none without an account token, without a request.
    QCoro::Task<std::optional<AccountMeResponse>> fetchMe();
    QCoro::Task<void> applyAccountCapabilities(AccountCapabilities capabilities);
    // Asks for a new verification e-mail, on the account token or the owner session of the
    // primary profile; "not_authenticated" without either.
    QCoro::Task<AccountAuthResult> resendVerification();
    // Forgets the account token and the owner session, announces the sign-out when an account
    // was signed in, and revokes the token on the service without waiting for it. Every
    // clearing step is tried, and the sign-out is announced and the token revoked, even when
    // the store fails; the store's first failure is raised afterwards.
    QCoro::Task<void> logout();

    // The sign-up screen checks suggested names through it directly.
    AccountRegistrationClient& registrationClient() { return m_registrationClient; }

private:
    struct SignIn;

    template <typename T>
    QCoro::Task<T> inTurn(std::function<QCoro::Task<T>()> change);
    QCoro::Task<AccountAuthResult> runLoginDashboard(QString email, QString password);
    QCoro::Task<AccountAuthResult> runSignInWithSocial(QString idToken,
                                                       std::optional<QString> vpnUsername);
    QCoro::Task<RegisterResult> runRegisterAccount(QString email, QString name, QString password,
                                                   QString passwordConfirmation,
                                                   QString vpnUsername);
    QCoro::Task<void> runLogout();

    PersistSession persistInto(std::shared_ptr<SignIn> signIn);
    QCoro::Task<void> persistSession(std::shared_ptr<SignIn> signIn, QString token,
                                     AccountUser user, QString source);
    QCoro::Task<void> clearPreviousUserTunnelSide();
    QCoro::Task<void> storeCapabilities(AccountCapabilities capabilities);
    QCoro::Task<AccountAuthResult> finishAccountSignIn(std::shared_ptr<SignIn> signIn,
                                                       AccountAuthResult result);
    QCoro::Task<void> settleSignIn(std::shared_ptr<SignIn> signIn, bool succeeded);
    QCoro::Task<void> syncProfileHint(VpnProfileInfo vpn, std::optional<QString> email);
    void revokeOnService(const QString& token) const;

    SecureCredentialStore& m_store;
    AuthEventPublisher& m_events;
    Timings m_timings;
    AccountAuthHooks m_hooks;
    AccountPasswordClient m_passwordClient;
    AccountRegistrationClient m_registrationClient;
    AccountSignInClient m_signInClient;
    OwnerBillingSession m_ownerSession;
    std::optional<QString> m_accountToken;
    std::optional<AccountUser> m_user;
    bool m_manageVpnProfiles = false;
    // Settles with the last sign-in, sign-up or sign-out asked for.
    Completer<> m_lastChangeSettled;
};

} // namespace velmo
