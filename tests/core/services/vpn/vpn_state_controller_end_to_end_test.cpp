/*
 * Runs VpnStateController over the real LinuxVpnService from OpenVpnTestBed against an OpenVPN
 * server, through one connect and disconnect cycle. It skips when the bed cannot be created. Bus
 * subscriptions record every state change and count disconnection completions. The checks cover
 * the runtime record, the VpnConnectionStateStore and the published events.
 */
#include "core/events/app_event_bus.h"
#include "core/managers/unified_lock_service.h"
#include "core/models/vpn_config.h"
#include "core/services/vpn/vpn_lock_holder.h"
#include "core/services/vpn/vpn_lock_operations.h"
#include "core/services/vpn/vpn_runtime_state.h"
#include "core/services/vpn/vpn_state_controller.h"
#include "core/state/vpn_connection_state_store.h"
#include "support/open_vpn_test_bed.h"
#include "support/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmo {
namespace {

using namespace std::chrono_literals;
using namespace test;

// The controller over the real engine and a real OpenVPN server in network namespaces.
TEST(VpnStateControllerEndToEnd, EngineStagesDriveTheStateThroughOneCycle)
{
    QString reason;
    // On failure, create leaves the cause in reason, which is shown in the skip message.
    const auto bed = OpenVpnTestBed::create(reason);
    if (!bed)
        GTEST_SKIP() << "needs root and a real OpenVPN server: " << reason.toStdString();
    OpenVpnTestBed::EnterClient inClient(*bed);
    ASSERT_TRUE(inClient.entered());
    QTemporaryDir profiles;
    ASSERT_TRUE(profiles.isValid());
    const auto service = makeBedVpnService(profiles.path());
    LinuxVpnService& platform = *service;

    AppEventBus bus;
    UnifiedLockService locks;
    VpnConnectionStateStore store;
    VpnRuntimeState runtime;
    QStringList changes;
    int completed = 0;
    bus.subscribeToTypeCallback<VpnStateChangedEvent>(
        [&](const VpnStateChangedEvent& event) { changes << event.newState(); });
    bus.subscribeToTypeCallback<VpnDisconnectionCompletedEvent>(
        [&](const VpnDisconnectionCompletedEvent&) { ++completed; });
    VpnStateCallbacks callbacks;
    // The only callback wired; the controller's connection-state updates reach the runtime record
    // through it.
    callbacks.updateConnectionState = [&](VpnConnectionState state) {
        runtime.connectionState = state;
    };
    VpnStateControllerSetup setup;
    setup.store = &store;
    VpnStateController controller(callbacks, bus, locks, platform, runtime, setup);
    // Listeners are set up before startVpn so the engine's stages reach the controller from the
    // start.
    controller.setupListeners();

    // As the connect pipeline does: the connect lock is held until the tunnel is up, so the
    // engine's idle "disconnected" before its "connecting" is no disconnection.
    VpnLockHolder held(locks);
    held.hold(VpnLockOperations::connectVpn);
    runTask(platform.startVpn(VpnConfig(QStringLiteral("Test"),
                                        QString::fromLatin1(OpenVpnTestBed::kUser),
                                        QString::fromLatin1(OpenVpnTestBed::kPassword),
                                        bed->profile(OpenVpnTestBed::Profile::UserPassword),
                                        QStringLiteral("1"), QStringLiteral("test-server"))),
            kHangLimit);
    // The recorded stage names are joined into the failure message, so a hang shows how far the
    // cycle got.
    ASSERT_TRUE(waitUntil([&] { return runtime.vpnState == "connected"; }, kHangLimit))
        << changes.join(' ').toStdString();
    EXPECT_EQ(runtime.connectionState, VpnConnectionState::connected);
    EXPECT_TRUE(runtime.handshakeProgressed);
    EXPECT_TRUE(store.isConnected());
    // Exactly one connected change is published for the cycle.
    EXPECT_EQ(changes.count("connected"), 1);
    // Reaching connected releases the connect lock that was taken just before startVpn.
    EXPECT_FALSE(locks.isOperationActive(VpnLockOperations::connectVpn));
    // The engine's idle disconnected before connecting, seen while the connect lock was held,
    // produced no completion event.
    EXPECT_EQ(completed, 0);

    runTask(platform.stopVpn(), kHangLimit);
    ASSERT_TRUE(waitUntil([&] { return runtime.vpnState == "disconnected"; }, kHangLimit));
    // The stop produces exactly one completion event.
    EXPECT_EQ(completed, 1);

    // Listeners are removed before the service is disposed, so stages emitted during disposal are
    // not applied.
    controller.disposeListeners();
    // The engine goes once its work has ended, a management connect the stop overtook too.
    runTask(service->disposeAndWait(), kHangLimit);
}

} // namespace
} // namespace velmo
