#include "core/events/app_event_bus.h"
#include "core/managers/unified_lock_service.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "core/services/vpn/vpn_lock_operations.h"
#include "core/state/vpn_connection_state_store.h"
#include "platform/json_file_preferences_store.h"
#include "support/open_vpn_test_bed.h"
#include "support/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;
using State = VpnConnectionState;

Server bedServer()
{
    Server server;
    server.id = QStringLiteral("1");
    server.name = QStringLiteral("Test");
    server.alias = QStringLiteral("test-server");
    server.country = QStringLiteral("Testland");
    return server;
}

QCoro::Task<VpnConnectLoad> bedProfile(QString profile, Server server)
{
    co_return VpnConnectLoad{VpnConfig(server.name, QString::fromLatin1(OpenVpnTestBed::kUser),
                                       QString::fromLatin1(OpenVpnTestBed::kPassword), profile,
                                       server.id, server.alias, server.country),
                             profile};
}

// The whole service over the real engine and a real OpenVPN server in network namespaces.
class UnifiedVpnServiceEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString reason;
        bed = OpenVpnTestBed::create(reason);
        if (!bed)
            GTEST_SKIP() << "needs root and a real OpenVPN server: " << reason.toStdString();
        PreferencesStore::setShared(
            JsonFilePreferencesStore::open(folder.filePath("preferences.json")));
        lease.endActive = [this](QString leaseReason, bool awaitRemote) {
            leaseEnds << leaseReason + (awaitRemote ? ":await" : ":detached");
            return readyTask();
        };
    }
    void TearDown() override { PreferencesStore::setShared(nullptr); }

    std::unique_ptr<UnifiedVpnService> makeService(PlatformVpnService& platform)
    {
        UnifiedVpnService::Setup setup;
        setup.platform = &platform;
        setup.store = &store;
        setup.lease = &lease;
        VpnConnectProfileSource profiles;
        const QString profile = bed->profile(OpenVpnTestBed::Profile::UserPassword);
        profiles.loadForConnect = [profile](Server server, bool) {
            return bedProfile(profile, std::move(server));
        };
        profiles.downloadFreshProfile = [](QString) { return readyTask(std::optional<QString>()); };
        setup.profiles = profiles;
        setup.controllerSetup.hooks.tapAdapterService = [] { return nullptr; };
        return std::make_unique<UnifiedVpnService>(nullptr, locks, bus, setup);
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
    OpenVpnTestBed::EnterClient inClient(*bed);
    ASSERT_TRUE(inClient.entered());
    {
        const auto engine = makeBedVpnService(profileDir.path());
        auto service = makeService(*engine);
        runTask(service->initialize(), 30s);
        ASSERT_EQ(service->connectionState(), State::disconnected);

        runTask(service->connectVpn(AuthData::velmoGuest(), bedServer()), 60s);
        EXPECT_EQ(service->connectionState(), State::connected);
        EXPECT_TRUE(runTask(engine->isConnected()));
        EXPECT_TRUE(store.isConnected());
        EXPECT_FALSE(locks.isOperationActive(VpnLockOperations::connectVpn));

        runTask(service->disconnectVpn(false, QStringLiteral("user")), 30s);
        EXPECT_EQ(service->connectionState(), State::disconnected);
        EXPECT_FALSE(runTask(engine->isConnected()));
        EXPECT_EQ(leaseEnds, (QStringList{"user:await"}));
        // No dispose: the engine's tear-down would outlive this scope's engine.
        // A management connect that the stop overtook gives up within its attempt limit.
        spinFor(400ms);
    }

    // The program died while connected: the next start finds a tunnel that is gone.
    VpnRuntimeState saved;
    saved.connectionState = State::connected;
    saved.vpnState = VpnStage::connected;
    saved.connectedServer = bedServer();
    VpnPersistenceAdapter().saveConnectionState(saved);
    const auto engine = makeBedVpnService(profileDir.path());
    auto service = makeService(*engine);
    runTask(service->initialize(), 30s);
    EXPECT_EQ(service->connectionState(), State::disconnected);
    EXPECT_FALSE(store.isConnected());
}

} // namespace
} // namespace velmo::test
