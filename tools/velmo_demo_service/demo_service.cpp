#include "demo_service.h"

#include "support/joke_service_stand_in.h"
#include "support/server_catalog.h"

#include <QSet>
#include <QUuid>

#include <string>

namespace velmo::demo {

namespace {

using nlohmann::json;

QString textOf(const json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>())
                             : QString::fromStdString(value.dump());
}

} // namespace

json demoFleet(const QString& address)
{
    test::ServerCatalogShape shape;
    shape.count = kFleetSize;
    shape.worldwide = true;
    json rows = test::realisticServerRows(shape);
    for (json& row : rows) {
        row[row.contains("ip") ? "ip" : "ip_address"] = address.toStdString();
        row["port"] = row["port"].is_string() ? json("1194") : json(1194);
        row["protocol"] = "udp";
    }
    return rows;
}

QString profileIdOf(const json& row)
{
    return row.contains("id") ? textOf(row["id"]) : textOf(row["stable_key"]);
}

DemoService::DemoService(quint16 port, const test::OpenVpnTestBed* vpnServer)
    : m_api(port), m_accounts(m_api), m_tunnels(m_api), m_catalog(m_api), m_profiles(m_api),
      // Nobody holds this bearer: leases go to the tokens the sign-ins hand out.
      m_leases(m_api, QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_favorites(m_api,
                  [this](const QString& token) { return m_accounts.liveTokens().contains(token); }),
      m_updates(m_api)
{
    // A run of days would otherwise keep every request.
    m_api.setKeepRequests(false);

    const QString user = QString::fromLatin1(test::OpenVpnTestBed::kUser);
    const QString password = QString::fromLatin1(test::OpenVpnTestBed::kPassword);
    test::AccountServiceStandIn::Account account;
    account.email = QString::fromLatin1(kDemoEmail);
    account.name = QStringLiteral("Demo User");
    account.password = QString::fromLatin1(kDemoPassword);
    account.vpnUsername = user;
    account.manageVpnProfiles = true;
    account.emailVerified = true;
    const qint64 accountId = m_accounts.addAccount(account).id;

    test::TunnelServiceStandIn::Profile tunnelProfile;
    tunnelProfile.id = 1;
    tunnelProfile.accountId = accountId;
    tunnelProfile.userId = QStringLiteral("u-%1").arg(accountId);
    tunnelProfile.username = user;
    tunnelProfile.password = password;
    tunnelProfile.email = account.email;
    m_tunnels.addProfile(tunnelProfile);

    m_accounts.onTokenIssued = [this](const QString& token, qint64 id) {
        m_tunnels.acceptBearer(token, id);
        m_profiles.acceptBearer(token);
        m_leases.acceptBearer(token);
    };

    const QString address = vpnServer ? vpnServer->serverAddress() : QStringLiteral("192.0.2.1");
    m_fleet = demoFleet(address);
    m_catalog.setCatalog(m_fleet, QStringLiteral("demo-1"), QStringLiteral("demo-configs-1"));
    for (const json& row : m_fleet) {
        // Without a server of our own the profiles name the rows' own hosts, which do not
        // resolve: connecting fails as it does when a server is out of reach.
        const QString ovpn = vpnServer
                                 ? vpnServer->profile(test::OpenVpnTestBed::Profile::UserPassword)
                                 : test::realisticOpenVpnProfile(textOf(row["hostname"]));
        const bool partner = row.value("source", "") == "partner";
        auto profile = partner
                           ? test::ProfileServiceStandIn::Profile::partnerOne(ovpn, user, password)
                           : test::ProfileServiceStandIn::Profile::publicOne(ovpn);
        m_profiles.setProfile(profileIdOf(row), profile);
        if (row.contains("alias"))
            m_profiles.setProfile(textOf(row["alias"]), profile);
    }

    test::JokeServiceStandIn::serve(
        m_api, QStringLiteral("Why did the packet cross the tunnel? To get to the other side."));
}

int DemoService::countries() const
{
    QSet<QString> codes;
    for (const json& row : m_fleet)
        codes.insert(row["country"].is_object() ? textOf(row["country"]["code"])
                                                : textOf(row["country_code"]));
    return int(codes.size());
}

} // namespace velmo::demo
