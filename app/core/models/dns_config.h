#pragma once

#include <QStringList>

namespace velmo {

// The DNS override a connect may apply when the DNS setting is on: the resolvers that answer
// the machine's lookups through the tunnel instead of the ones the VPN server pushes.
struct DnsConfig {
    QStringList resolvers;

    friend bool operator==(const DnsConfig&, const DnsConfig&) = default;
};

} // namespace velmo
