/*
 * Gives the demo VPN server's network namespace a route out through this host and removes it again
 * when the object is destroyed. The constructor pins the server's /32 route into a routing table
 * named after the pid, then prepares the namespace (forwarding, default route, masquerade) and
 * then this host (copied routes, a rule for packets arriving on the link, a second masquerade
 * table, IPv4 forwarding). Flags record which steps succeeded, and the destructor uses them to
 * undo only what this object added. The host's forwarding switch is written back only when this
 * run changed it.
 */
#include "demo_uplink.h"

#include "nftables_session.h"
#include "support/network_namespace.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "platform/json.h"

#include <optional>

namespace velmo::demo {

namespace {

using nlohmann::json;

// The host's IPv4 forwarding switch, read and written as text such as "0\n" or "1\n".
constexpr char kForwardingSwitch[] = "/proc/sys/net/ipv4/ip_forward";

// Success needs all three: the command finished within 10 seconds, exited normally and returned
// code 0. When `output` is given, stdout is stored even if the command failed.
bool runIp(const QStringList& arguments, QString* output = nullptr)
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), arguments);
    const bool finished = ip.waitForFinished(10000);
    if (output)
        *output = QString::fromUtf8(ip.readAllStandardOutput());
    return finished && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
}

// Returns an empty array when the file cannot be opened. The destructor reads an empty saved value
// as "nothing to restore".
QByteArray readForwarding()
{
    QFile file(QString::fromLatin1(kForwardingSwitch));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A file of its own: the kernel takes a switch written from its start only.
bool writeForwarding(const QByteArray& value)
{
    QFile file(QString::fromLatin1(kForwardingSwitch));
    // Returns false unless open, the full write and the flush all succeed, so a short write counts
    // as failure.
    return file.open(QIODevice::WriteOnly) && file.write(value) == value.size() && file.flush();
}

json natTable(const std::string& name)
{
    return {{"table", {{"family", "ip"}, {"name", name}}}};
}

json matching(const json& left, const char* op, const std::string& right)
{
    return {{"match", {{"op", op}, {"left", left}, {"right", right}}}};
}

json outputDevice()
{
    return {{"meta", {{"key", "oifname"}}}};
}

// A table of ours with one postrouting rule that masquerades what `conditions` match.
json masqueradeCommands(const std::string& table, json conditions)
{
    // The masquerade statement is appended after every condition, so it applies only to packets
    // that match all of them.
    conditions.push_back({{"masquerade", nullptr}});
    // The commands must run in this order: table, then chain, then rule, because each needs the
    // one before it. The chain hooks postrouting at priority 100 with an accept policy, so
    // unmatched packets pass unchanged.
    return json::array({{{"add", natTable(table)}},
                        {{"add",
                          {{"chain",
                            {{"family", "ip"},
                             {"table", table},
                             {"name", "postrouting"},
                             {"type", "nat"},
                             {"hook", "postrouting"},
                             {"prio", 100},
                             {"policy", "accept"}}}}}},
                        {{"add",
                          {{"rule",
                            {{"family", "ip"},
                             {"table", table},
                             {"chain", "postrouting"},
                             {"expr", std::move(conditions)}}}}}}});
}

// Each call opens a fresh libnftables session. `failure` is set only when the call fails, to the
// library's trimmed error text or to a start-up message.
bool runNftables(const json& commands, QString& failure)
{
    auto session = killswitch::NftablesSession::open();
    if (!session) {
        failure = QStringLiteral("libnftables could not start");
        return false;
    }
    const auto result = session->run(commands);
    if (!result.ok)
        failure =
            QStringLiteral("nftables: %1").arg(QString::fromStdString(result.error).trimmed());
    return result.ok;
}

// For example, pid 4242 gives "velmo_demo_4242", so concurrent runs use separate host tables.
std::string hostTableName(const QString& table)
{
    return "velmo_demo_" + table.toStdString();
}

} // namespace

DemoUplink::DemoUplink(const test::OpenVpnTestBed& server,
                       const test::OpenVpnTestBed::HostLink& link, pid_t pid)
    : m_link(link), m_table(QString::number(pid)),
      m_serverRoute(QString::fromStdString(link.serverAddress) + QStringLiteral("/32"))
{
    // The rule is added only if the route was added, because && short-circuits. With pid 4242 this
    // is a /32 route in table 4242, and a priority-100 rule sends traffic to the server's address
    // to that table.
    m_serverPinned =
        runIp({QStringLiteral("route"), QStringLiteral("add"), m_serverRoute, QStringLiteral("dev"),
               QString::fromStdString(link.hostDevice), QStringLiteral("table"), m_table}) &&
        runIp({QStringLiteral("rule"), QStringLiteral("add"), QStringLiteral("to"), m_serverRoute,
               QStringLiteral("lookup"), m_table, QStringLiteral("priority"),
               QStringLiteral("100")});
    // When the namespace step fails, setUpHost is skipped and this host keeps only the pinned
    // route.
    m_forwarding = setUpNamespace(server) && setUpHost();
}

DemoUplink::~DemoUplink()
{
    // Runs even if the constructor never added this rule; a failing `ip` call is ignored here.
    runIp({QStringLiteral("rule"), QStringLiteral("del"), QStringLiteral("to"), m_serverRoute,
           QStringLiteral("lookup"), m_table});
    if (m_fromLinkRule)
        runIp({QStringLiteral("rule"), QStringLiteral("del"), QStringLiteral("iif"),
               QString::fromStdString(m_link.hostDevice), QStringLiteral("lookup"), m_table});
    // The copies of the host's routes stay in the table when the link goes.
    runIp({QStringLiteral("route"), QStringLiteral("flush"), QStringLiteral("table"), m_table});
    QString ignored;
    // The table is deleted only if setUpHost created it. The failure text is discarded because
    // nothing can be reported from a destructor.
    if (m_hostTable)
        runNftables(json::array({{{"delete", natTable(hostTableName(m_table))}}}), ignored);
    if (!m_forwardingBefore.isEmpty())
        writeForwarding(m_forwardingBefore);
}

// The namespace goes with the server, and everything set here with it.
bool DemoUplink::setUpNamespace(const test::OpenVpnTestBed& server)
{
    const QString name = QString::fromStdString(m_link.namespaceName);
    // The namespace has its own forwarding switch, so it is set separately from this host's.
    if (!runIp({QStringLiteral("netns"), QStringLiteral("exec"), name, QStringLiteral("sysctl"),
                QStringLiteral("-q"), QStringLiteral("-w"),
                QStringLiteral("net.ipv4.ip_forward=1")})) {
        m_failure = QStringLiteral("cannot turn on forwarding in the demo's namespace");
        return false;
    }
    // "uplink" is the namespace's end of the link, and the gateway is this host's address on that
    // link.
    if (!runIp({QStringLiteral("-n"), name, QStringLiteral("route"), QStringLiteral("add"),
                QStringLiteral("default"), QStringLiteral("via"),
                QString::fromStdString(m_link.hostAddress), QStringLiteral("dev"),
                QStringLiteral("uplink")})) {
        m_failure = QStringLiteral("cannot route the demo's namespace to this host");
        return false;
    }
    // The nftables session in runNftables is opened while `inServer` is alive, so the fixed table
    // name "velmo_demo" is created inside the server's namespace.
    const test::EnterNamespace inServer(server.serverSide().fd());
    if (!inServer.entered()) {
        m_failure = QStringLiteral("cannot enter the demo's namespace");
        return false;
    }
    return runNftables(
        masqueradeCommands("velmo_demo", json::array({matching(outputDevice(), "==", "uplink")})),
        m_failure);
}

bool DemoUplink::setUpHost()
{
    // Routes are copied before the iif rule is added, so packets from the link never look up an
    // empty table.
    copyRoutes();
    const QString device = QString::fromStdString(m_link.hostDevice);
    m_fromLinkRule = runIp({QStringLiteral("rule"), QStringLiteral("add"), QStringLiteral("iif"),
                            device, QStringLiteral("lookup"), m_table, QStringLiteral("priority"),
                            QStringLiteral("100")});
    if (!m_fromLinkRule) {
        m_failure = QStringLiteral("cannot add the routing rule of the demo's link");
        return false;
    }
    // Only what the namespace sends on from the tunnel: its masqueraded source, leaving by
    // another device than the link.
    const json source{{"payload", {{"protocol", "ip"}, {"field", "saddr"}}}};
    // Example: a packet whose source is the server's address and that leaves by eth0 rather than
    // the demo device is masqueraded. The same source leaving by the link is not.
    const json commands = masqueradeCommands(
        hostTableName(m_table), json::array({matching(source, "==", m_link.serverAddress),
                                             matching(outputDevice(), "!=", m_link.hostDevice)}));
    m_hostTable = runNftables(commands, m_failure);
    if (!m_hostTable)
        return false;
    const QByteArray before = readForwarding();
    // The switch is written only when it does not already read "1". An unreadable switch (empty)
    // is also overwritten but leaves nothing to restore.
    if (before.trimmed() != "1") {
        if (!writeForwarding("1\n")) {
            m_failure = QStringLiteral("cannot turn on forwarding on this host");
            return false;
        }
        // Saved only after a successful write, so the destructor restores only a change that this
        // run made.
        m_forwardingBefore = before;
    }
    return true;
}

// The host's own routes as they are now, before any tunnel redirects them, less the demo's
// link; whether one of them is a default route.
void DemoUplink::copyRoutes()
{
    QString routes;
    // If listing the main table fails, nothing is copied and the function returns early.
    if (!runIp({QStringLiteral("-4"), QStringLiteral("route"), QStringLiteral("show"),
                QStringLiteral("table"), QStringLiteral("main")},
               &routes))
        return;
    static const QRegularExpression space(QStringLiteral("\\s+"));
    // The spaces on both sides, plus the space appended to each line, make the device match as a
    // whole word. This holds even when the device is the last word on the line.
    const QString ownLink =
        QStringLiteral(" dev %1 ").arg(QString::fromStdString(m_link.hostDevice));
    for (const QString& line : routes.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if ((line + QLatin1Char(' ')).contains(ownLink))
            continue;
        QStringList arguments = {QStringLiteral("route"), QStringLiteral("add"),
                                 QStringLiteral("table"), m_table};
        // The route line is replayed word by word. For example, "default via the gateway's address
        // dev eth0" becomes `ip route add table 4242 default via ... dev eth0`.
        arguments << line.split(space, Qt::SkipEmptyParts);
        // Words that only describe a route's state make the copy fail; it is left out.
        if (runIp(arguments) && line.startsWith(QLatin1String("default")))
            m_upstream = true;
    }
    // Without a way on, packets from the link stop here instead of trying the tunnel.
    if (!m_upstream)
        runIp({QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("table"), m_table,
               QStringLiteral("unreachable"), QStringLiteral("default")});
}

} // namespace velmo::demo
