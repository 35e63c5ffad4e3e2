#pragma once

#include "support/api_stand_in.h"

#include <QList>
#include <QSet>
#include <QString>

#include <map>
#include <optional>
#include <utility>

namespace velmo::test {

// A client profile the way the service hands it out: a real OpenVPN client configuration for
// the endpoint, with the test authority inlined and a user/password sign-in.
QString realisticOpenVpnProfile(const QString& remote, int port = 1194,
                                const QString& protocol = QStringLiteral("udp"));

// The profile endpoint of the service (GET /vpn/servers/{id}/config) on a stand-in. Each
// server's profile is served with an entity tag of its content, and an If-None-Match that
// names the current tag gets 304. Partner profiles come with a user name and password and
// need one of the accepted account bearers: any other bearer gets a plain 401, and a bearer
// refused for the partner a 403 "PARTNER_ACCESS_DENIED". Unknown servers get 404.
class ProfileServiceStandIn {
public:
    struct Profile {
        QString ovpn;
        // Partner rows only: checked against the bearer and answered with the credentials.
        bool partner = false;
        QString username;
        QString password;
        std::optional<QString> authMode;

        static Profile publicOne(QString ovpn);
        static Profile partnerOne(QString ovpn, QString username, QString password);
    };

    explicit ProfileServiceStandIn(ApiStandIn& standIn);
    ProfileServiceStandIn(const ProfileServiceStandIn&) = delete;
    ProfileServiceStandIn& operator=(const ProfileServiceStandIn&) = delete;

    // The route's pattern and the path one server's profile is asked at.
    static QString pattern();
    static QString path(const QString& serverId);

    void setProfile(const QString& serverId, Profile profile);
    // A realistic public profile whose remote names the server.
    void setPublicProfile(const QString& serverId);
    void removeProfile(const QString& serverId);
    // These answers in turn for one server in place of its profile; the last one repeats.
    void script(const QString& serverId, QList<StandInAnswer> answers);
    void acceptBearer(const QString& token) { m_bearers.insert(token); }
    void refusePartnerAccessFor(const QString& token) { m_refused.insert(token); }

    // The quoted entity tag of a server's profile as served now.
    QString etag(const QString& serverId) const;
    const QString& profileText(const QString& serverId) const;
    // While set, the next profile answer waits for the gate.
    std::optional<Completer<void>> gate;

private:
    StandInAnswer answer(const RecordedRequest& request);

    std::map<QString, Profile> m_profiles;
    std::map<QString, std::pair<QList<StandInAnswer>, qsizetype>> m_scripts;
    QSet<QString> m_bearers;
    QSet<QString> m_refused;
};

} // namespace velmo::test
