/*
 * Runs UnifiedVpnService end to end over the real engine, against a real OpenVPN server from
 * OpenVpnTestBed in network namespaces, from the bed's client namespace. The fixture points the
 * shared preferences store at a temporary file and replaces the lease's endActive with a recorder,
 * so lease endings can be compared as "reason:await" or "reason:detached". The test connects and
 * disconnects one service, then saves a connected state and starts a fresh service. That service
 * must notice the tunnel is gone and move the state to disconnected, both in memory and on disk.
 */
#include "core/events/app_event_bus.h"
#include "core/managers/unified_lock_service.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "core/services/vpn/vpn_lock_operations.h"
#include "core/state/vpn_connection_state_store.h"
#include "platform/json_file_preferences_store.h"
#include "support/open_vpn_test_bed.h"
#include "support/unified_vpn_on_test_bed.h"
#include "support/run_task.h"
#include "support/service_disposal.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;
using State = VpnConnectionState;

// The whole service over the real engine and a real OpenVPN server in network namespaces.
class UnifiedVpnServiceEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString reason;
        // Without root or a working server the bed is not created, and the reason is passed into
        // the skip message.
        bed = OpenVpnTestBed::create(reason);
        if (!bed)
            GTEST_SKIP() << "needs root and a real OpenVPN server: " << reason.toStdString();
        PreferencesStore::setShared(
            JsonFilePreferencesStore::open(folder.filePath("preferences.json")));
        // Records each lease end instead of reaching a remote, ending with a ready task so the
        // disconnect need not wait.
        lease.endActive = [this](QString leaseReason, bool awaitRemote) {
            leaseEnds << leaseReason + (awaitRemote ? ":await" : ":detached");
            return readyTask();
        };
    }
    // Clears the shared store so no later test writes into this fixture's deleted folder.
    void TearDown() override { PreferencesStore::setShared(nullptr); }

    std::unique_ptr<UnifiedVpnService> makeService(PlatformVpnService& platform)
    {
        // The service's other collaborators come from the bed setup, which ties it to the bed's
        // server, this state store and the lease hooks.
        return std::make_unique<UnifiedVpnService>(nullptr, locks, bus,
                                                   bedServiceSetup(*bed, platform, store, lease));
    }

    std::unique_ptr<OpenVpnTestBed> bed;
    QTemporaryDir folder;
    QTemporaryDir profileDir;
    AppEventBus bus;
    UnifiedLockService locks;
    VpnConnectionStateStore store;
    VpnSessionLeaseHooks lease;
    QStringList leaseEnds;
};

TEST_F(UnifiedVpnServiceEndToEnd, ConnectsDisconnectsAndReconcilesAStaleStateAfterARestart)
{
    // All engine work below runs in the bed's client namespace.
    OpenVpnTestBed::EnterClient inClient(*bed);
    ASSERT_TRUE(inClient.entered());
    {
        const auto engine = makeBedVpnService(profileDir.path());
        auto service = makeService(*engine);
        // Disposes the service and engine when the block ends, before the restart below builds new
        // ones.
        const ServiceDisposal disposal(*service, *engine);
        runTask(service->initialize(), kHangLimit);
        ASSERT_EQ(service->connectionState(), State::disconnected);

        // Given a 60-second limit, since a real handshake with the server has to finish.
        runTask(service->connectVpn(AuthData::velmoGuest(), bedServer()), 60s);
        EXPECT_EQ(service->connectionState(), State::connected);
        EXPECT_TRUE(runTask(engine->isConnected()));
        EXPECT_TRUE(store.isConnected());
        EXPECT_FALSE(locks.isOperationActive(VpnLockOperations::connectVpn));

        runTask(service->disconnectVpn(false, QStringLiteral("user")), kHangLimit);
        EXPECT_EQ(service->connectionState(), State::disconnected);
        EXPECT_FALSE(runTask(engine->isConnected()));
        // A user disconnect ends the lease and waits for the remote side.
        EXPECT_EQ(leaseEnds, (QStringList{"user:await"}));
    }

    // The program died while connected: the next start finds a tunnel that is gone.
    VpnRuntimeState saved;
    saved.connectionState = State::connected;
    saved.vpnState = VpnStage::connected;
    saved.connectedServer = bedServer();
    // Written as the previous run would have left it, so the fresh service starts from a connected
    // state with no tunnel behind it.
    VpnPersistenceAdapter().saveConnectionState(saved);
    QStringList changes;
    bus.subscribeToTypeCallback<VpnStateChangedEvent>([&changes](const VpnStateChangedEvent& e) {
        changes << e.previousState().value_or(QStringLiteral("none")) + QStringLiteral("->") +
                       e.newState();
    });
    const auto engine = makeBedVpnService(profileDir.path());
    auto service = makeService(*engine);
    runTask(service->initialize(), kHangLimit);
    // The saved state was taken up, then the sync pass found no tunnel and moved it.
    EXPECT_TRUE(changes.contains("connected->disconnected")) << changes.join(' ').toStdString();
    EXPECT_EQ(service->connectionState(), State::disconnected);
    EXPECT_FALSE(store.isConnected());
    // A fresh adapter reads back the state the service wrote during the sync.
    const auto persisted = VpnPersistenceAdapter().loadConnectionState();
    ASSERT_TRUE(persisted);
    EXPECT_EQ(persisted->connectionState, State::disconnected);
}

} // namespace
} // namespace velmo::test
