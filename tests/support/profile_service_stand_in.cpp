#include "support/profile_service_stand_in.h"

#include "support/test_certificates.h"

#include <QCryptographicHash>
#include <QUrl>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace velmo::test {

QString realisticOpenVpnProfile(const QString& remote, int port, const QString& protocol)
{
    // The first arg call fills %1 and %2 with the protocol and remote, then the port fills %3 and
    // the shared test authority's PEM fills the <ca> block.
    return QStringLiteral("client\n"
                          "dev tun\n"
                          "proto %1\n"
                          "remote %2 %3\n"
                          "resolv-retry infinite\n"
                          "nobind\n"
                          "persist-key\n"
                          "persist-tun\n"
                          "remote-cert-tls server\n"
                          "data-ciphers AES-256-GCM:AES-128-GCM\n"
                          "auth-user-pass\n"
                          "verb 3\n"
                          "<ca>\n%4</ca>\n")
        .arg(protocol, remote)
        .arg(port)
        .arg(QString::fromLatin1(TestCertificates::shared().authorityPem));
}

ProfileServiceStandIn::Profile ProfileServiceStandIn::Profile::publicOne(QString ovpn)
{
    Profile profile;
    profile.ovpn = std::move(ovpn);
    return profile;
}

ProfileServiceStandIn::Profile
ProfileServiceStandIn::Profile::partnerOne(QString ovpn, QString username, QString password)
{
    // A partner profile is a public one plus the flag and credentials; authMode stays unset in
    // both factories.
    Profile profile = publicOne(std::move(ovpn));
    profile.partner = true;
    profile.username = std::move(username);
    profile.password = std::move(password);
    return profile;
}

ProfileServiceStandIn::ProfileServiceStandIn(ApiStandIn& standIn)
{
    standIn.route("GET", pattern(),
                  [this](const RecordedRequest& request) { return answer(request); });
}

QString ProfileServiceStandIn::pattern()
{
    return QStringLiteral("/api/v1/vpn/servers/{id}/config");
}

QString ProfileServiceStandIn::path(const QString& serverId)
{
    return QStringLiteral("/api/v1/vpn/servers/%1/config").arg(serverId);
}

void ProfileServiceStandIn::setProfile(const QString& serverId, Profile profile)
{
    m_profiles[serverId] = std::move(profile);
}

void ProfileServiceStandIn::setPublicProfile(const QString& serverId)
{
    // The remote is the id with ".vpn.example" appended, using the default port and protocol, so
    // servers with different ids get different texts and tags.
    setProfile(serverId, Profile::publicOne(
                             realisticOpenVpnProfile(serverId + QStringLiteral(".vpn.example"))));
}

void ProfileServiceStandIn::script(const QString& serverId, QList<StandInAnswer> answers)
{
    if (answers.isEmpty())
        throw std::invalid_argument("a script needs at least one answer");
    // Replacing a script resets it to the first answer. An empty list is refused because answer()
    // reads index size()-1.
    m_scripts[serverId] = {std::move(answers), 0};
}

void ProfileServiceStandIn::removeProfile(const QString& serverId)
{
    m_profiles.erase(serverId);
}

QString ProfileServiceStandIn::etag(const QString& serverId) const
{
    // The tag is the first 16 hex digits of the SHA-1 of the profile text, in double quotes, so it
    // changes when the text does. It throws out_of_range for a server without a profile.
    return QStringLiteral("\"%1\"").arg(QString::fromLatin1(
        QCryptographicHash::hash(profileText(serverId).toUtf8(), QCryptographicHash::Sha1)
            .toHex()
            .left(16)));
}

const QString& ProfileServiceStandIn::profileText(const QString& serverId) const
{
    const auto found = m_profiles.find(serverId);
    if (found == m_profiles.end())
        throw std::out_of_range("no profile for this server");
    return found->second.ovpn;
}

StandInAnswer ProfileServiceStandIn::answer(const RecordedRequest& request)
{
    const QString serverId = request.pathParameters.at(QStringLiteral("id"));
    const auto found = m_profiles.find(serverId);
    const auto scripted = m_scripts.find(serverId);
    StandInAnswer reply;
    if (scripted != m_scripts.end()) {
        auto& [answers, next] = scripted->second;
        // next keeps counting, but the index is clamped, so with three answers the fourth and
        // every later request get the third.
        reply = answers.at(std::min(next, answers.size() - 1));
        ++next;
    } else if (found == m_profiles.end()) {
        reply = StandInAnswer::json(404, errorEnvelope(QStringLiteral("server_not_found"),
                                                       QStringLiteral("Server not found")));
    } else {
        const Profile& profile = found->second;
        // remove strips every "Bearer " occurrence, not just a prefix. A missing header gives an
        // empty bearer, which gets 401 unless an empty token was accepted.
        const QString bearer = request.header(QStringLiteral("Authorization"))
                                   .value_or(QString())
                                   .remove(QStringLiteral("Bearer "));
        // A refused bearer gets 403 only if it is also accepted; an unaccepted one gets 401 first.
        if (profile.partner && !m_bearers.contains(bearer)) {
            reply = StandInAnswer::json(401, errorEnvelope(QStringLiteral("unauthenticated"),
                                                           QStringLiteral("Unauthenticated.")));
        } else if (profile.partner && m_refused.contains(bearer)) {
            reply = StandInAnswer::json(
                403, errorEnvelope(QStringLiteral("PARTNER_ACCESS_DENIED"),
                                   QStringLiteral("Your plan does not include partner servers")));
        } else if (request.header(QStringLiteral("If-None-Match")) == etag(serverId)) {
            reply = StandInAnswer::empty(304);
        } else {
            nlohmann::json data{{"ovpn", profile.ovpn.toStdString()}};
            if (profile.authMode)
                data["auth_mode"] = profile.authMode->toStdString();
            if (profile.partner) {
                data["username"] = profile.username.toStdString();
                data["password"] = profile.password.toStdString();
            }
            reply = StandInAnswer::json(200, successEnvelope(data));
        }
        // The ETag is attached only to 200 and 304 answers, never to 401 or 403.
        if (reply.status == 200 || reply.status == 304)
            reply.withHeader("ETag", etag(serverId).toUtf8());
    }
    // std::exchange clears the gate as it is used, so only this one answer waits. Scripted and 404
    // answers are held too.
    if (gate)
        reply.heldUntil(*std::exchange(gate, std::nullopt));
    return reply;
}

} // namespace velmo::test
