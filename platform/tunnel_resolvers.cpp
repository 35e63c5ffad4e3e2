#include "platform/tunnel_resolvers.h"

#include <QHostAddress>

namespace velmo {

QStringList TunnelResolvers::ipv4Only(const QStringList& resolvers)
{
    QStringList addresses;
    for (const QString& text : resolvers) {
        const QHostAddress address(text.trimmed());
        if (address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        const QString plain = address.toString();
        if (!addresses.contains(plain))
            addresses.append(plain);
    }
    return addresses;
}

} // namespace velmo
