#pragma once

#include "core/services/vpn/leak/leak_records.h"

#include <QString>

namespace velmo {

// Whether a text is an internet address of a family, in its plain text form.
class LeakIpAddress {
public:
    // IPv4 for ipv4, IPv6 for ipv6, nothing for dns.
    static bool matchesFamily(const QString& text, LeakType type);
    static bool isIpv4(const QString& text);
    static bool isIpv6(const QString& text);
};

} // namespace velmo
