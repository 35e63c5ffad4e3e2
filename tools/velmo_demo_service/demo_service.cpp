#include "demo_service.h"

#include "support/joke_service_stand_in.h"
#include "support/server_catalog.h"

#include <QSet>
#include <QUuid>

#include <string>
#include <tuple>

namespace velmo::demo {

namespace {

using nlohmann::json;

QString textOf(const json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>())
                             : QString::fromStdString(value.dump());
}

bool isPartner(const json& row)
{
    return row.value("source", "") == "partner";
}

// What the public echo and geolocation services would say of a client of the demo: the demo
// server is where its traffic leaves, in a place of the fleet.
json whereaboutsOf(const QString& exitAddress, const json& row, bool countryAsCode)
{
    const json& country = row.at("country");
    const json code = country.is_object() ? country.at("code") : row.at("country_code");
    const json name = country.is_object() ? country.at("name") : country;
    return {{"ip", exitAddress.toStdString()},
            {"city", row.at("city")},
            {"country", countryAsCode ? code : name},
            {"country_name", name},
            {"country_code", code},
            {"org", "Velmo demo"}};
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
        const int port = isPartner(row) ? test::OpenVpnTestBed::kPasswordPort
                                        : test::OpenVpnTestBed::kCertificatePort;
        row["port"] = row["port"].is_string() ? json(std::to_string(port)) : json(port);
        row["protocol"] = "udp";
    }
    return rows;
}

QString profileIdOf(const json& row)
{
    return row.contains("id") ? textOf(row["id"]) : textOf(row["stable_key"]);
}

DemoService::DemoService(quint16 port, const test::OpenVpnTestBed* vpnServer,
                         std::optional<QString> resolver)
    : m_api(port), m_accounts(m_api), m_tunnels(m_api), m_catalog(m_api), m_profiles(m_api),
      // Nobody holds this bearer: leases go to the tokens the sign-ins hand out.
      m_leases(m_api, QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_favorites(m_api, signedInBearer()), m_updates(m_api), m_promos(m_api, signedInBearer()),
      m_support(m_api, signedInBearer()), m_payouts(m_api, signedInBearer()),
      m_referrals(m_api, signedInBearer())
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
    tunnelProfile.id = test::AccountServiceStandIn::primaryProfileId(m_accounts.accounts().last());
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
        // Public rows sign in with a client certificate, partner rows with the user name and
        // password that come with their profile. Without a server of our own the profiles
        // name the rows' own hosts, which do not resolve: connecting fails as it does when a
        // server is out of reach.
        const bool partner = isPartner(row);
        const QString ovpn =
            vpnServer ? vpnServer->profile(partner ? test::OpenVpnTestBed::Profile::UserPassword
                                                   : test::OpenVpnTestBed::Profile::CertificateOnly)
                      : test::realisticOpenVpnProfile(textOf(row["hostname"]));
        auto profile = partner
                           ? test::ProfileServiceStandIn::Profile::partnerOne(ovpn, user, password)
                           : test::ProfileServiceStandIn::Profile::publicOne(ovpn);
        m_profiles.setProfile(profileIdOf(row), profile);
        if (row.contains("alias"))
            m_profiles.setProfile(textOf(row["alias"]), profile);
    }

    const QDateTime start = QDateTime::currentDateTimeUtc();
    seedSupport(start);
    seedReferrals(start);
    // Once per installation, shortly after a start that finds the account signed in.
    m_promos.campaigns << test::PromoServiceStandIn::campaign(
        1, QString::fromLatin1(kPromotionTitle),
        QStringLiteral("Switch to the yearly plan this week and get two extra months at no cost."));

    serveWhereabouts(address, resolver);
    test::JokeServiceStandIn::serve(
        m_api, QStringLiteral("Why did the packet cross the tunnel? To get to the other side."));
}

std::function<bool(const QString&)> DemoService::signedInBearer()
{
    return [this](const QString& token) { return m_accounts.liveTokens().contains(token); };
}

// A ticket in each state the inbox tells apart, with its thread; what the user opens,
// answers or closes stamps the time of the moment.
void DemoService::seedSupport(const QDateTime& start)
{
    using Ticket = test::SupportServiceStandIn::Ticket;
    const auto ago = [&start](int hours) { return start.addSecs(-qint64(hours) * 3600); };
    const nlohmann::json prompt{{"eligible", true}, {"score_min", 1}, {"score_max", 5}};
    m_support.now = [] { return QDateTime::currentDateTimeUtc(); };
    m_support.promptForNewTickets = prompt;
    qint64 id = 1;
    const auto add = [&](const QString& number, const QString& subject, const QString& status,
                         const QList<std::tuple<int, bool, QString>>& thread) -> Ticket& {
        Ticket ticket;
        ticket.number = number;
        ticket.subject = subject;
        ticket.status = status;
        for (const auto& [hours, staff, body] : thread)
            ticket.messages.append({id++, body, staff, ago(hours)});
        ticket.promptWhenClosed = prompt;
        return m_support.addTicket(std::move(ticket));
    };
    add(QStringLiteral("T-1045"), QStringLiteral("Kill switch setting keeps turning itself off"),
        QStringLiteral("open"),
        {{2, false,
          QStringLiteral("Every time I restart the app the kill switch is off again. Is that "
                         "expected?")}});
    add(QStringLiteral("T-1044"), QStringLiteral("Connection drops every few minutes"),
        QStringLiteral("open"),
        {{30, false,
          QStringLiteral("Since yesterday the connection drops every five minutes or so, on "
                         "any server.")},
         {27, true,
          QStringLiteral("Sorry about that! Could you send us your logs from Settings > Logs "
                         "so we can take a look?")}});
    add(QStringLiteral("T-1043"), QStringLiteral("Cannot reach the Tokyo servers"),
        QStringLiteral("in_progress"),
        {{75, false, QStringLiteral("None of the Tokyo servers connect; Osaka works fine.")},
         {72, true,
          QStringLiteral("Thanks for the report. Our network team is looking into Tokyo now.")},
         {50, false, QStringLiteral("Thank you, it still happens this morning.")}});
    add(QStringLiteral("T-1041"), QStringLiteral("Charged twice for my plan"),
        QStringLiteral("resolved"),
        {{170, false, QStringLiteral("My card was charged twice for this month's plan.")},
         {166, true,
          QStringLiteral("We have refunded the second charge; it shows within 5 business "
                         "days.")},
         {160, false, QStringLiteral("Got it, thanks for the quick help!")}});
    Ticket& closed =
        add(QStringLiteral("T-1038"), QStringLiteral("How do I change my VPN password?"),
            QStringLiteral("closed"),
            {{240, false, QStringLiteral("Where can I change the password of my VPN profile?")},
             {236, true,
              QStringLiteral("Open Settings > VPN profiles, pick the profile and choose Change "
                             "password.")}});
    closed.closed = true;
    closed.closedAt = ago(230);
    closed.reviewPrompt = prompt;
    closed.reviewPrompt["submitted"] = true;
    closed.review = {{"score", 5}, {"comment", "Clear answer, thanks."}};
}

// A started programme with its code, some referrals and a balance above the minimum payout,
// and a payout history whose requests are all settled, so that a new one can be asked for.
void DemoService::seedReferrals(const QDateTime& start)
{
    const auto daysAgo = [&start](int days) { return start.addDays(-days); };
    m_payouts.now = [] { return QDateTime::currentDateTimeUtc(); };
    m_payouts.availableMinor = 8650;
    m_payouts.thresholdMinor = 5000;
    using Request = test::PayoutsServiceStandIn::Request;
    m_payouts.requests = {
        Request{903, 5500, QStringLiteral("failed"),
                QStringLiteral("The bank account on file was closed."), daysAgo(12)},
        Request{902, 6000, QStringLiteral("paid"), std::nullopt, daysAgo(41)},
        Request{901, 2500, QStringLiteral("rejected"),
                QStringLiteral("Referrals from the same household do not count."), daysAgo(73)},
    };

    m_referrals.slug = QStringLiteral("demo");
    m_referrals.setCodes({QString::fromLatin1(kReferralCode), QStringLiteral("FRIENDS")},
                         {QStringLiteral("SPRING25")});
    m_referrals.referredCount = 7;
    m_referrals.rewardBalanceMinor = 20150;
    m_referrals.pendingMinor = 1440;
    m_referrals.payouts = &m_payouts;
    const auto when = [&daysAgo](int days) {
        return daysAgo(days).toLocalTime().date().toString(Qt::ISODate).toStdString();
    };
    m_referrals.activity = nlohmann::json::array({
        {{"label", "New referral"}, {"detail", "Signed up with DEMO20"}, {"at", when(1)}},
        {{"label", "Reward earned"}, {"detail", "A friend chose the yearly plan"}, {"at", when(3)}},
        {{"label", "Reward earned"},
         {"detail", "A friend chose the monthly plan"},
         {"at", when(9)}},
        {{"label", "Payout paid"}, {"detail", "60.00 USD"}, {"at", when(41)}},
    });
}

// The paths of the echo, geolocation and DNS-leak services that a build against the demo
// asks here.
void DemoService::serveWhereabouts(const QString& exitAddress,
                                   const std::optional<QString>& resolver)
{
    const json& place = m_fleet.at(0);
    const json echo = whereaboutsOf(exitAddress, place, false);
    for (const char* path : {"/", "/.json", "/v1/ip/geo.json"})
        m_api.route("GET", QString::fromLatin1(path), test::StandInAnswer::json(200, echo));
    // One path serves the first two geolocation services, which read "country" apart.
    m_api.route("GET", QStringLiteral("/json"),
                test::StandInAnswer::json(200, whereaboutsOf(exitAddress, place, true)));
    json resolvers = json::array();
    if (resolver)
        resolvers.push_back(resolver->toStdString());
    // The IPv6 echo shares its path with the DNS-leak service; an IPv4 address is no answer
    // to it, as with a tunnel that keeps IPv6 out.
    json leak = echo;
    leak["dns_servers"] = resolvers;
    m_api.route("GET", QStringLiteral("/json/"), test::StandInAnswer::json(200, leak));
    m_api.route("GET", QStringLiteral("/dnsleak"),
                test::StandInAnswer::json(200, {{"dns_servers", resolvers}}));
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
