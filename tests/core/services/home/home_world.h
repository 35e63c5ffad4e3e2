/*
 * Bundles the real in-memory sources of home state for one test: a frame scheduler, an event bus,
 * the VPN connection, server list and switch stores, a lock service and a loading manager, with
 * the main screen state provider built over them. Members are built in declaration order, so each
 * source exists before the provider and the lock holder take it. The constructor counts every
 * provider notification in notifications.
 */
#pragma once

#include "core/events/app_event_bus.h"
#include "core/managers/unified_lock_service.h"
#include "core/services/catalog/server_list_store.h"
#include "core/services/home/main_screen_state_provider.h"
#include "core/services/vpn/vpn_lock_holder.h"
#include "core/state/frame_scheduler.h"
#include "core/state/loading_state_manager.h"
#include "core/state/server_switch_state_store.h"
#include "core/state/vpn_connection_state_store.h"

namespace velmo::test {

// The real in-memory sources of the home state, private to one test, and the state over them.
struct HomeWorld {
    HomeWorld()
    {
        provider.addListener([this] { ++notifications; });
    }

    void stage(const QString& vpnState, VpnConnectionState state,
               const QString& previous = QStringLiteral("disconnected"))
    {
        // The store takes the new state, the previous stage word and then the new stage word.
        vpnStore.commit(state, previous, vpnState);
    }

    FrameScheduler scheduler;
    AppEventBus bus;
    VpnConnectionStateStore vpnStore{scheduler};
    ServerListStore serverList;
    ServerSwitchStateStore switchStore{bus};
    UnifiedLockService locks;
    LoadingStateManager loading;
    MainScreenStateProvider provider{loading,
                                     {&vpnStore, &serverList, &switchStore, &locks, &scheduler}};
    VpnLockHolder held{locks};
    int notifications = 0;
};

} // namespace velmo::test
