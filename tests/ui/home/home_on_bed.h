#pragma once

#include "ui/home/main_screen.h"
#include "ui/home/server_selection_bottom_sheet.h"

#include "support/run_task.h"
#include "support/unified_vpn_on_test_bed.h"

#include <optional>

namespace velmo::test {

// The standard connect is the service's own connect to the bed's server.
struct BedVpnConnect final : HomeVpnConnectPort {
    explicit BedVpnConnect(UnifiedVpnService& vpn) : service(vpn) {}
    bool isConnecting() const override { return service.isConnecting(); }
    VpnConnectionState connectionState() const override { return service.connectionState(); }
    QCoro::Task<ConnectResult> connectStandard(VpnServer server) override
    {
        return connectOnBed(&service, server.id);
    }
    UnifiedVpnService& service;
};

// The checks that reach past the bed pass at once; whether the account is signed in is the
// caller's.
struct BedConnectGate final : HomeConnectGate {
    explicit BedConnectGate(std::function<bool()> signedIn) : isSignedIn(std::move(signedIn)) {}
    bool updateBlocksVpn() override { return false; }
    QCoro::Task<bool> ensureAuthenticated(ActionIntent) override { return readyTask(isSignedIn()); }
    std::optional<VpnAuthFailure> lastAuthFailure() override { return std::nullopt; }
    bool hasAccountBearer() override { return isSignedIn(); }
    QCoro::Task<void> ensureTunnelSession() override { return readyTask(); }
    QCoro::Task<bool> canFetchServerConfig() override { return readyTask(true); }
    QCoro::Task<bool> hasValidTunnelSessionForOps() override { return readyTask(true); }
    QCoro::Task<void> clearAuthIntent() override { return readyTask(); }
    QCoro::Task<void> showPreConnectAd() override { return readyTask(); }
    std::function<bool()> isSignedIn;
};

// The home's connect over the namespace bed.
inline void connectStraightOnBed(MainScreenConnectService::Dependencies& deps,
                                 UnifiedVpnService* service, std::function<bool()> signedIn)
{
    deps.vpn = std::make_shared<BedVpnConnect>(*service);
    deps.gate = std::make_shared<BedConnectGate>(std::move(signedIn));
}

// The real picker sheet, noting what each opening was given.
inline std::function<ServerPickerSheetFactory(ServerPickerSources)>
recordingSheetFactory(std::optional<ServerPickerSheetArgs>& given)
{
    return [&given](ServerPickerSources sources) -> ServerPickerSheetFactory {
        auto real = ServerSelectionBottomSheet::factory(std::move(sources));
        return [&given, real](ServerPickerSheetArgs args) {
            given = args;
            return real(std::move(args));
        };
    };
}

} // namespace velmo::test
