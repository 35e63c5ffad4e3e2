#pragma once

#include "core/models/vpn_server.h"
#include "core/services/vpn/connect_facade.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "support/open_vpn_test_bed.h"

#include <QString>

namespace velmo::test {

// A server of the bed. Server "2" is its certificate server, every other id its
// user/password server.
Server bedServer(const QString& id = QStringLiteral("1"));

// The same server as the catalog lists it for the pickers.
VpnServer bedVpnServer(const QString& id);

// The connect facade's standard connect without a lease: the service's own connect to the
// bed's server, with its outcome as a result.
QCoro::Task<ConnectResult> connectOnBed(UnifiedVpnService* service, QString serverId);

// What the application's VPN service needs to run over `platform` on the bed: the state
// store, the lease hooks and a profile source that hands each server the bed's profile.
UnifiedVpnService::Setup bedServiceSetup(const OpenVpnTestBed& bed, PlatformVpnService& platform,
                                         VpnConnectionStateStore& store,
                                         VpnSessionLeaseHooks& lease);

// The same away from the bed's process, where only its user/password profile is at hand: every
// server connects with that profile.
UnifiedVpnService::Setup bedServiceSetup(const QString& passwordProfile,
                                         PlatformVpnService& platform,
                                         VpnConnectionStateStore& store,
                                         VpnSessionLeaseHooks& lease);

} // namespace velmo::test
