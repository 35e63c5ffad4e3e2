#pragma once

#include "support/api_stand_in.h"

#include <QList>
#include <QString>

#include "platform/json.h"

#include <map>
#include <optional>
#include <variant>

namespace velmo::test {

// The tunnel-session endpoints of the service on a stand-in: the VPN credential sign-in
// (/vpn/auth), the exchange of an account bearer (/vpn/session) and the VPN password calls of
// owners and shared-credential users, with the service's refusal shapes. Tests replace single
// routes for other failure shapes.
class TunnelServiceStandIn {
public:
    // One VPN profile of an account.
    struct Profile {
        qint64 id = 0;
        qint64 accountId = 0;
        QString userId;
        QString username;
        QString password;
        QString email;
        bool isPrimary = true;
        QString identityKind = QStringLiteral("account_owner");
        // In use on another device: an exchange without takeover is refused.
        bool connectedElsewhere = false;
        // The other device comes straight back after a disconnect of the profile.
        bool reconnectsAfterDisconnect = false;
        QString name = QStringLiteral("Primary");
        // The password can still be shown once.
        bool revealAvailable = false;
        // The window for that one view has closed: a reveal is refused as expired.
        bool revealExpired = false;
        // The user name cannot be changed; none follows isPrimary.
        std::optional<bool> lockedToAccount;

        bool locked() const { return lockedToAccount.value_or(isPrimary); }
    };

    explicit TunnelServiceStandIn(ApiStandIn& standIn);
    TunnelServiceStandIn(const TunnelServiceStandIn&) = delete;
    TunnelServiceStandIn& operator=(const TunnelServiceStandIn&) = delete;

    const Profile& addProfile(Profile profile);
    // An account bearer that the exchange accepts for the account's profiles.
    void acceptBearer(const QString& token, qint64 accountId);

    // The expiry a credential sign-in writes into its user block.
    QString sessionExpiresAt = QStringLiteral("2030-01-01T00:00:00Z");
    // The lifetime of an exchanged session's config token, in seconds.
    qint64 configTokenLifetime = 3600;

    // Config tokens and owner-session tokens handed out, in order.
    const QStringList& issuedConfigTokens() const { return m_configTokens; }
    const QStringList& issuedOwnerSessionTokens() const { return m_ownerTokens; }
    // The profile's password as the service now holds it.
    std::optional<QString> passwordOf(const QString& username) const;
    // The password a reset of the primary profile sets.
    QString resetPassword = QStringLiteral("reset-Pa55word");
    // Forgotten-password requests accepted, by user name.
    const QStringList& forgottenPasswordRequests() const { return m_forgotten; }
    // Profiles an account may hold; "can_create" while fewer are used. Without a maximum the
    // list leaves "max_vpn_accounts" out and creating is always allowed.
    std::optional<qint64> maxVpnAccounts = 3;
    // The list's "can_create" in place of the one the slots give.
    std::optional<bool> canCreateOverride;
    // The list tells "used_slots"; else readers count the listed profiles.
    bool reportsUsedSlots = true;
    // Created and set passwords come back in the answer; else a created profile's generated
    // password waits for its one reveal.
    bool echoesPasswords = true;
    // A profile reset leaves its new password to one reveal.
    bool resetOffersReveal = true;
    const QList<Profile>& profiles() const { return m_profiles; }
    // The profile with that id, to change its state between requests.
    Profile& profile(qint64 id);

private:
    StandInAnswer signIn(const RecordedRequest& request);
    StandInAnswer exchange(const RecordedRequest& request);
    StandInAnswer changeOwnerPassword(const RecordedRequest& request);
    StandInAnswer resetOwnerPassword(const RecordedRequest& request);
    StandInAnswer changeSharedPassword(const RecordedRequest& request);
    StandInAnswer forgotSharedPassword(const RecordedRequest& request);
    StandInAnswer listProfiles(const RecordedRequest& request);
    StandInAnswer createProfile(const RecordedRequest& request);
    StandInAnswer renameProfile(const RecordedRequest& request);
    StandInAnswer deleteProfile(const RecordedRequest& request);
    StandInAnswer setProfilePassword(const RecordedRequest& request);
    StandInAnswer resetProfilePassword(const RecordedRequest& request);
    StandInAnswer revealProfilePassword(const RecordedRequest& request);
    StandInAnswer disconnectProfile(const RecordedRequest& request);
    // The account's profile named by the path, or the refusal to give.
    std::variant<Profile*, StandInAnswer> ownedProfile(const RecordedRequest& request);
    qint64 usedSlots(qint64 accountId) const;
    bool hasFreeSlot(qint64 accountId) const;
    std::optional<qint64> accountOfBearer(const RecordedRequest& request) const;
    nlohmann::json profileData(const Profile& profile);
    const Profile* profileForExchange(qint64 accountId, std::optional<qint64> profileId) const;

    QList<Profile> m_profiles;
    std::map<QString, qint64> m_bearers;
    QStringList m_configTokens;
    QStringList m_ownerTokens;
    QStringList m_forgotten;
};

} // namespace velmo::test
