/*
 * Points systemd-resolved at a tunnel's resolvers over D-Bus. use turns the device name into a
 * link index with m_linkIndex, by default the kernel's interface index, and converts the IPv4
 * addresses into resolved's address structures. It then calls SetLinkDNS, SetLinkDomains and
 * SetLinkDefaultRoute in that order through call, which throws TunnelResolversError on an error
 * reply. release sends RevertLink and swallows that error. The streaming operators and
 * registerTypes let QVariant lists of the two structures be marshalled as D-Bus structures.
 */
#include "platform/resolved_tunnel_resolvers.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QHostAddress>
#include <qcorodbuspendingcall.h>

#include <net/if.h>
#include <sys/socket.h>

namespace velmo {

namespace {

std::optional<int> systemLinkIndex(const QString& device)
{
    // if_nametoindex gives 0 when no interface has that name, which becomes no index.
    const unsigned index = if_nametoindex(device.toLocal8Bit().constData());
    if (index == 0)
        return std::nullopt;
    return static_cast<int>(index);
}

// resolved's form of IPv4 addresses: the family and the four bytes in network order.
QVariant linkServers(const QStringList& addresses)
{
    QList<ResolvedLinkAddress> servers;
    for (const QString& text : addresses) {
        const quint32 value = QHostAddress(text).toIPv4Address();
        QByteArray bytes(4, '\0');
        for (int byte = 0; byte < 4; ++byte)
            bytes[byte] = static_cast<char>((value >> (24 - 8 * byte)) & 0xff);
        // AF_INET tags the four bytes as an IPv4 address for resolved.
        servers.append({AF_INET, bytes});
    }
    return QVariant::fromValue(servers);
}

// The root domain, routing only: every name not claimed by a longer routing domain.
QVariant everyDomain()
{
    // The name "." with routingOnly true is what resolved shows as "~.".
    return QVariant::fromValue(QList<ResolvedLinkDomain>{{QStringLiteral("."), true}});
}

} // namespace

QDBusArgument& operator<<(QDBusArgument& argument, const ResolvedLinkAddress& address)
{
    // The family, then the bytes, inside one structure, giving D-Bus the (iay) element; >> reads
    // them back in the same order.
    argument.beginStructure();
    argument << address.family << address.address;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ResolvedLinkAddress& address)
{
    argument.beginStructure();
    argument >> address.family >> address.address;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const ResolvedLinkDomain& domain)
{
    argument.beginStructure();
    // The domain text, then the routing flag, as one (sb) structure.
    argument << domain.domain << domain.routingOnly;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ResolvedLinkDomain& domain)
{
    argument.beginStructure();
    argument >> domain.domain >> domain.routingOnly;
    argument.endStructure();
    return argument;
}

void ResolvedTunnelResolvers::registerTypes()
{
    // Each structure and its list are registered, since the calls pass whole lists as QVariant
    // arguments.
    qDBusRegisterMetaType<ResolvedLinkAddress>();
    qDBusRegisterMetaType<QList<ResolvedLinkAddress>>();
    qDBusRegisterMetaType<ResolvedLinkDomain>();
    qDBusRegisterMetaType<QList<ResolvedLinkDomain>>();
}

ResolvedTunnelResolvers::ResolvedTunnelResolvers(QDBusConnection bus, LinkIndex linkIndex)
    : m_bus(std::move(bus)), m_linkIndex(std::move(linkIndex))
{
    // A caller may pass its own mapping; an empty one falls back to the kernel lookup.
    if (!m_linkIndex)
        m_linkIndex = systemLinkIndex;
    // Registered on each construction, before any call marshals these types.
    registerTypes();
}

QCoro::Task<bool> ResolvedTunnelResolvers::isRunning()
{
    // A bus that is not connected counts as resolved not running, without a call.
    if (!m_bus.isConnected())
        co_return false;
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    // Asks the bus daemon whether any connection owns resolved's name; an error reply also counts
    // as not running.
    ask << QString::fromLatin1(kService);
    QDBusPendingReply<bool> reply = co_await m_bus.asyncCall(ask);
    co_return !reply.isError() && reply.value();
}

QCoro::Task<void> ResolvedTunnelResolvers::call(const char* method, QList<QVariant> arguments)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kManager), QString::fromLatin1(method));
    message.setArguments(arguments);
    // A machine without resolved must not have it started by us.
    message.setAutoStartService(false);
    // The reply carries no values; only its error is inspected, and that error's message goes into
    // the exception.
    const QDBusPendingReply<> reply = co_await m_bus.asyncCall(message);
    if (reply.isError())
        throw TunnelResolversError(QStringLiteral("resolved refused %1: %2")
                                       .arg(QString::fromLatin1(method), reply.error().message())
                                       .toStdString());
}

QCoro::Task<void> ResolvedTunnelResolvers::use(QString device, QStringList resolvers)
{
    // Only IPv4 resolvers are sent, since linkServers builds AF_INET entries of four bytes.
    const QStringList addresses = ipv4Only(resolvers);
    if (addresses.isEmpty())
        throw TunnelResolversError("No IPv4 resolver to send lookups to");
    const std::optional<int> index = m_linkIndex(device);
    if (!index)
        throw TunnelResolversError(
            QStringLiteral("No tunnel device %1 for the resolvers").arg(device).toStdString());
    // Arguments made apart: g++ 12 mishandles temporaries inside an awaited call.
    const QList<QVariant> servers{*index, linkServers(addresses)};
    const QList<QVariant> domains{*index, everyDomain()};
    const QList<QVariant> defaultRoute{*index, true};
    // The three calls run one after another; a failure throws from that call, and the settings
    // already sent stay on the link.
    co_await call("SetLinkDNS", servers);
    co_await call("SetLinkDomains", domains);
    co_await call("SetLinkDefaultRoute", defaultRoute);
}

QCoro::Task<void> ResolvedTunnelResolvers::release(QString device)
{
    // A device that no longer exists has no link to revert, so release returns without a call.
    const std::optional<int> index = m_linkIndex(device);
    if (!index)
        co_return;
    // Only TunnelResolversError, which call throws on an error reply, is caught, so a refused
    // RevertLink lets release finish quietly.
    try {
        const QList<QVariant> link{*index};
        co_await call("RevertLink", link);
    } catch (const TunnelResolversError&) {
        // Without resolved, or without a link it knows, there is nothing to revert.
    }
}

} // namespace velmo
