#pragma once

#include "support/api_stand_in.h"

#include <QList>
#include <QString>
#include <QStringList>

#include "platform/json.h"

#include <functional>
#include <map>
#include <optional>

namespace velmo::test {

// The account endpoints of the service on a stand-in: accounts that sign in with e-mail and
// password or with a Google identity token, sign-up with its field checks, the VPN user-name
// check, bearer checks on the account calls, and every answer in the service's shapes. Tests
// replace single routes of the stand-in for the failure shapes they need.
class AccountServiceStandIn {
public:
    struct Account {
        qint64 id = 0;
        QString email;
        QString name;
        QString password;
        QString vpnUsername;
        bool manageVpnProfiles = false;
        bool emailVerified = false;
        // The Google identity token that signs this account in; empty for none.
        QString googleIdToken;
    };

    explicit AccountServiceStandIn(ApiStandIn& standIn);
    AccountServiceStandIn(const AccountServiceStandIn&) = delete;
    AccountServiceStandIn& operator=(const AccountServiceStandIn&) = delete;

    // An id of 0 takes the next free one.
    const Account& addAccount(Account account);
    // A Google identity the service has no account for yet: signing in with it and a VPN
    // user name creates one.
    void addNewGoogleIdentity(const QString& idToken, const QString& email);
    // Owner-session bearers that the guarded endpoints accept, and their withdrawal.
    void acceptOwnerSessionToken(const QString& token);
    void rejectOwnerSessionToken(const QString& token);

    // Told of every account token handed out, so that the other endpoints can accept it.
    std::function<void(const QString& token, qint64 accountId)> onTokenIssued;

    const QList<Account>& accounts() const { return m_accounts; }
    // Account tokens issued and not revoked, and those revoked by a sign-out.
    QStringList liveTokens() const;
    const QStringList& revokedTokens() const { return m_revokedTokens; }

    // The id of the VPN profile that the account's blocks name as its primary one: the
    // tunnel-session side serves the account's primary profile under this id.
    static qint64 primaryProfileId(const Account& account) { return account.id * 10; }

    // The service's blocks of an account.
    static nlohmann::json userJson(const Account& account);
    static nlohmann::json vpnJson(const Account& account);
    // The "data" of a sign-in success with this token.
    static nlohmann::json sessionData(const Account& account, const QString& token);

private:
    StandInAnswer login(const RecordedRequest& request);
    StandInAnswer registerAccount(const RecordedRequest& request);
    StandInAnswer checkVpnUsername(const RecordedRequest& request) const;
    StandInAnswer forgotPassword(const RecordedRequest& request) const;
    StandInAnswer googleSignIn(const RecordedRequest& request);
    StandInAnswer me(const RecordedRequest& request) const;
    StandInAnswer resendVerification(const RecordedRequest& request) const;
    StandInAnswer logout(const RecordedRequest& request);

    QString issueToken(const Account& account);
    const Account* accountOfBearer(const RecordedRequest& request) const;
    const Account* accountWithEmail(const QString& email) const;
    bool vpnUsernameTaken(const QString& name) const;

    QList<Account> m_accounts;
    std::map<QString, qint64> m_tokens;
    QStringList m_revokedTokens;
    QStringList m_ownerSessionTokens;
    std::map<QString, QString> m_newGoogleIdentities;
    int m_issued = 0;
};

} // namespace velmo::test
