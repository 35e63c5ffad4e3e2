#pragma once

#include "platform/tunnel_resolvers.h"

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QList>
#include <QMetaType>

#include <functional>
#include <optional>

namespace velmo {

// One resolver address as systemd-resolved takes it: the address family and the raw bytes.
struct ResolvedLinkAddress {
    int family = 0;
    QByteArray address;
};
// One domain of a link; a routing-only domain steers lookups without being searched.
struct ResolvedLinkDomain {
    QString domain;
    bool routingOnly = false;
};

QDBusArgument& operator<<(QDBusArgument& argument, const ResolvedLinkAddress& address);
const QDBusArgument& operator>>(const QDBusArgument& argument, ResolvedLinkAddress& address);
QDBusArgument& operator<<(QDBusArgument& argument, const ResolvedLinkDomain& domain);
const QDBusArgument& operator>>(const QDBusArgument& argument, ResolvedLinkDomain& domain);

// The tunnel's resolvers through systemd-resolved: they become the tunnel link's DNS servers,
// with the catch-all routing domain "~." and the link as the default route for lookups, so the
// stub sends every name there. Release reverts the link to what resolved had before.
class ResolvedTunnelResolvers final : public TunnelResolvers {
public:
    static constexpr char kService[] = "org.freedesktop.resolve1";
    static constexpr char kPath[] = "/org/freedesktop/resolve1";
    static constexpr char kManager[] = "org.freedesktop.resolve1.Manager";

    // The link index of a device; none when there is no such device.
    using LinkIndex = std::function<std::optional<int>(const QString& device)>;

    explicit ResolvedTunnelResolvers(QDBusConnection bus = QDBusConnection::systemBus(),
                                     LinkIndex linkIndex = {});

    QCoro::Task<void> use(QString device, QStringList resolvers) override;
    QCoro::Task<void> release(QString device) override;

    // Whether resolved runs on the bus.
    QCoro::Task<bool> isRunning();

    static void registerTypes();

private:
    QCoro::Task<void> call(const char* method, QList<QVariant> arguments);

    QDBusConnection m_bus;
    LinkIndex m_linkIndex;
};

} // namespace velmo

Q_DECLARE_METATYPE(velmo::ResolvedLinkAddress)
Q_DECLARE_METATYPE(velmo::ResolvedLinkDomain)
