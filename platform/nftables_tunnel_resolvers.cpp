/*
 * Builds nftables JSON commands that take over DNS for a tunnel, and runs each batch through its
 * own libnftables session. use() sends one batch that deletes and recreates our table with three
 * chains. A nat output chain redirects port-53 traffic to the first IPv4 resolver. A nat
 * postrouting chain masquerades queries leaving through the tunnel device. A filter output chain
 * rejects IPv6 DNS. release() drops the table, and isInForce() reports whether listing it
 * succeeds. The helpers above only assemble JSON fragments.
 */
#include "platform/nftables_tunnel_resolvers.h"

#include "nftables_session.h"

namespace velmo {

namespace {

using Json = nlohmann::json;
using killswitch::NftablesSession;

Json match(Json left, Json right, const char* op = "==")
{
    return {{"match", {{"op", op}, {"left", std::move(left)}, {"right", std::move(right)}}}};
}

Json meta(const char* key)
{
    return {{"meta", {{"key", key}}}};
}

Json field(const char* protocol, const char* name)
{
    return {{"payload", {{"protocol", protocol}, {"field", name}}}};
}

Json dnsPort()
{
    // Two expressions: the layer-4 protocol is UDP or TCP, and the transport header's destination
    // port is 53. expressions() splices this array into a rule.
    return Json::array(
        {match(meta("l4proto"), {{"set", {"udp", "tcp"}}}), match(field("th", "dport"), 53)});
}

// One rule's expressions: lists are spliced in, single expressions appended.
Json expressions(std::initializer_list<Json> parts)
{
    Json list = Json::array();
    for (const Json& part : parts) {
        if (part.is_array()) {
            for (const Json& item : part)
                list.push_back(item);
        } else {
            list.push_back(part);
        }
    }
    return list;
}

// Adding the table before deleting it lets one batch replace it whether or not it was there.
Json dropTable(const std::string& table)
{
    const Json name = {{"family", "inet"}, {"name", table}};
    return Json::array({{{"add", {{"table", name}}}}, {{"delete", {{"table", name}}}}});
}

NftablesSession::Result run(const Json& commands)
{
    std::optional<NftablesSession> session = NftablesSession::open();
    // With no context the result reports failure, which use() turns into an exception and
    // release() ignores.
    if (!session)
        return {false, nullptr, "libnftables has no context"};
    return session->run(commands);
}

} // namespace

NftablesTunnelResolvers::NftablesTunnelResolvers(std::string table) : m_table(std::move(table))
{
}

QCoro::Task<void> NftablesTunnelResolvers::use(QString device, QStringList resolvers)
{
    const QStringList addresses = ipv4Only(resolvers);
    // Every redirect goes to this one address; any further resolvers in the list are not used.
    if (addresses.isEmpty())
        throw TunnelResolversError("No IPv4 resolver to send lookups to");
    const std::string resolver = addresses.first().toStdString();
    const Json table = {{"family", "inet"}, {"table", m_table}};
    const auto chain = [&](const char* name, const char* type, const char* hook, int priority) {
        Json object = table;
        // Every chain has an accept policy, so packets matching none of its rules pass unchanged.
        object.update({{"name", name},
                       {"type", type},
                       {"hook", hook},
                       {"prio", priority},
                       {"policy", "accept"}});
        return Json{{"add", {{"chain", std::move(object)}}}};
    };
    const auto rule = [&](const char* chainName, Json expressions) {
        Json object = table;
        object.update({{"chain", chainName}, {"expr", std::move(expressions)}});
        return Json{{"add", {{"rule", std::move(object)}}}};
    };
    // Deleting and recreating the table in the same command list means a second use() replaces the
    // earlier rules instead of adding to them.
    Json commands = dropTable(m_table);
    commands.push_back({{"add", {{"table", {{"family", "inet"}, {"name", m_table}}}}}});
    commands.push_back(chain("redirect", "nat", "output", -100));
    commands.push_back(chain("source", "nat", "postrouting", 100));
    commands.push_back(chain("refuse", "filter", "output", 0));
    // A local caching resolver keeps working; its own queries upstream are redirected.
    commands.push_back(
        rule("redirect", expressions({match(meta("oifname"), "lo"), Json{{"return", nullptr}}})));
    // Queries already addressed to the resolver are left alone; every other IPv4 query to port 53
    // has its destination rewritten to the resolver.
    commands.push_back(rule(
        "redirect",
        expressions({match(meta("nfproto"), "ipv4"), match(field("ip", "daddr"), resolver, "!="),
                     dnsPort(), Json{{"dnat", {{"family", "ip"}, {"addr", resolver}}}}})));
    // A query first routed to the physical link keeps that link's source address; the tunnel's
    // far end takes only its own.
    commands.push_back(rule("source", expressions({match(meta("oifname"), device.toStdString()),
                                                   match(meta("nfproto"), "ipv4"),
                                                   match(field("ip", "daddr"), resolver), dnsPort(),
                                                   Json{{"masquerade", nullptr}}})));
    // IPv6 DNS is rejected, so the sender gets an error back instead of silence. Loopback is
    // exempt here as well.
    commands.push_back(rule(
        "refuse", expressions({match(meta("nfproto"), "ipv6"), match(meta("oifname"), "lo", "!="),
                               dnsPort(), Json{{"reject", nullptr}}})));
    // If the run fails, the message from nftables goes into the thrown error.
    const NftablesSession::Result result = run(commands);
    if (!result.ok)
        throw TunnelResolversError("nftables refused the DNS redirect: " + result.error);
    co_return;
}

QCoro::Task<void> NftablesTunnelResolvers::release(QString device)
{
    Q_UNUSED(device);
    // Dropping the table removes all three chains together. The device is not needed because the
    // table is ours alone, and a failure here is not reported.
    run(dropTable(m_table));
    co_return;
}

bool NftablesTunnelResolvers::isInForce() const
{
    // Listing a missing table fails, so success means only that the table exists; its rules are
    // not checked.
    const NftablesSession::Result result =
        run(Json::array({{{"list", {{"table", {{"family", "inet"}, {"name", m_table}}}}}}}));
    return result.ok;
}

} // namespace velmo
