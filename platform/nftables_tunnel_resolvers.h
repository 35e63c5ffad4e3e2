#pragma once

#include "platform/tunnel_resolvers.h"

#include <string>

namespace velmo {

inline constexpr char kTunnelResolversTable[] = "velmovpn_dns";

// The tunnel's resolvers for a machine whose lookups no local service routes: a table of our
// own in nftables sends every outgoing port-53 query (UDP and TCP, loopback aside) to the first
// resolver, which the routes of the tunnel then carry, and refuses IPv6 queries, which the
// tunnel does not carry. Other tables are never touched.
class NftablesTunnelResolvers final : public TunnelResolvers {
public:
    explicit NftablesTunnelResolvers(std::string table = kTunnelResolversTable);

    QCoro::Task<void> use(QString device, QStringList resolvers) override;
    QCoro::Task<void> release(QString device) override;

    // Whether our table is in the kernel.
    bool isInForce() const;

private:
    std::string m_table;
};

} // namespace velmo
