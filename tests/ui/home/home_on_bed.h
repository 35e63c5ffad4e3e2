#pragma once

#include "ui/home/main_screen.h"
#include "ui/home/server_selection_bottom_sheet.h"

#include "support/run_task.h"
#include "support/unified_vpn_on_test_bed.h"

#include <optional>

namespace velmo::test {

// The home's connect over the namespace bed: the checks that reach past the bed pass at once,
// and the standard connect is the service's own connect to the bed's server. Sign-in is the
// caller's.
inline void connectStraightOnBed(MainScreenConnectService::Dependencies& deps,
                                 UnifiedVpnService* service)
{
    deps.lastAuthFailure = [] { return std::optional<VpnAuthFailure>(); };
    deps.updateBlocksVpn = [] { return false; };
    deps.preConnectAd = [] { return readyTask(); };
    deps.canFetchServerConfig = [] { return readyTask(true); };
    deps.hasValidTunnelSessionForOps = [] { return readyTask(true); };
    deps.clearAuthIntent = [] { return readyTask(); };
    deps.connectStandard = [service](VpnServer server) { return connectOnBed(service, server.id); };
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
