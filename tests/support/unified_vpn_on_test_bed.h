#pragma once

#include "core/services/vpn/unified_vpn_service.h"
#include "support/open_vpn_test_bed.h"

#include <QString>

namespace velmo::test {

// A server of the bed. Server "2" is its certificate server, every other id its
// user/password server.
Server bedServer(const QString& id = QStringLiteral("1"));

// What the application's VPN service needs to run over `platform` on the bed: the state
// store, the lease hooks and a profile source that hands each server the bed's profile.
UnifiedVpnService::Setup bedServiceSetup(const OpenVpnTestBed& bed, PlatformVpnService& platform,
                                         VpnConnectionStateStore& store,
                                         VpnSessionLeaseHooks& lease);

} // namespace velmo::test
