#include "core/services/vpn/leak/leak_ip_address.h"

#include <arpa/inet.h>

namespace velmo {

namespace {

// inet_pton takes the strict forms only: four dotted decimals, or an IPv6 address without a
// zone.
bool parses(const QString& text, int family)
{
    const QByteArray bytes = text.trimmed().toLatin1();
    if (bytes.isEmpty())
        return false;
    unsigned char buffer[16];
    return ::inet_pton(family, bytes.constData(), buffer) == 1;
}

} // namespace

bool LeakIpAddress::isIpv4(const QString& text)
{
    return parses(text, AF_INET);
}

bool LeakIpAddress::isIpv6(const QString& text)
{
    return parses(text, AF_INET6);
}

bool LeakIpAddress::matchesFamily(const QString& text, LeakType type)
{
    switch (type) {
    case LeakType::ipv4:
        return isIpv4(text);
    case LeakType::ipv6:
        return isIpv6(text);
    case LeakType::dns:
        return false;
    }
    return false;
}

} // namespace velmo
