// The tray's Exit over a connected tunnel: the real engine and OpenVPN in network namespaces,
// the lease held on the loopback stand-in of the service. Root only.
#include "core/events/app_event_bus.h"
#include "core/managers/unified_lock_service.h"
#include "core/services/desktop/system_tray_service.h"
#include "core/services/desktop/tray_vpn_control.h"
#include "core/services/vpn/openvpn/local_open_vpn_cleanup.h"
#include "core/services/vpn/openvpn/local_open_vpn_names.h"
#include "core/services/vpn/session_lease_fixture.h"
#include "core/services/vpn/vpn_session_lease_hooks.h"
#include "core/state/vpn_connection_state_store.h"
#include "platform/json_file_preferences_store.h"
#include "platform/process_table.h"
#include "support/fake_system_tray.h"
#include "support/fake_window_manager.h"
#include "support/open_vpn_test_bed.h"
#include "support/service_disposal.h"
#include "support/unified_vpn_on_test_bed.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

class ExitOnTestBed : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString reason;
        bed = OpenVpnTestBed::create(reason);
        if (!bed)
            GTEST_SKIP() << "needs root and a real OpenVPN server: " << reason.toStdString();
        PreferencesStore::setShared(
            JsonFilePreferencesStore::open(folder.filePath("preferences.json")));
    }
    void TearDown() override
    {
        VpnSessionLeaseHooks::shared().endActive = nullptr;
        ServiceEndpoints::setApiBaseOverride(std::nullopt);
        PreferencesStore::setShared(nullptr);
    }

    // Our OpenVPN processes: those running a profile of the engine's folder.
    QList<qint64> ownOpenVpn() const
    {
        const LocalOpenVpnCleanupTargets targets{QStringLiteral("/usr/sbin/openvpn"),
                                                 profileDir.path()};
        QList<qint64> found;
        for (const ProcessInfo& process : ProcessTable::list())
            if (LocalOpenVpnCleanup::isOwnOpenVpn(process, targets))
                found << process.pid;
        return found;
    }
    // The profile and credential files in the engine's folder.
    QStringList connectionFiles() const
    {
        return QDir(profileDir.path())
            .entryList({QStringLiteral("*") + LocalOpenVpnNames::profileSuffix(),
                        QStringLiteral("*") + LocalOpenVpnNames::credentialSuffix()},
                       QDir::Files | QDir::Hidden);
    }

    std::unique_ptr<OpenVpnTestBed> bed;
    QTemporaryDir folder;
    QTemporaryDir profileDir;
    AppEventBus bus;
    UnifiedLockService locks;
    VpnConnectionStateStore store;
    FakeSystemTray tray;
    FakeWindowManager windows;
};

TEST_F(ExitOnTestBed, ExitWhileConnectedEndsTheLeaseStopsOpenVpnAndLeavesNoFiles)
{
    OpenVpnTestBed::EnterClient inClient(*bed);
    ASSERT_TRUE(inClient.entered());
    // Made inside the client's namespace, so the engine's side reaches it on its loopback.
    ApiStandIn standIn;
    SessionLeaseStandIn leases(standIn, kLeaseBearer);
    ServiceEndpoints::setApiBaseOverride(standIn.apiBase());
    FixedAccountToken account;
    SessionLeaseCoordinator coordinator(std::make_unique<SessionLeaseApiService>(
        &account, [] { return readyTask(QString(kDeviceId)); }));
    // Where the application installs it: the disconnect path and the Exit find it there.
    VpnSessionLeaseHooks& leaseHooks = VpnSessionLeaseHooks::shared();
    coordinator.installInto(leaseHooks);

    const auto engine = makeBedVpnService(profileDir.path());
    UnifiedVpnService vpn(nullptr, locks, bus, bedServiceSetup(*bed, *engine, store, leaseHooks));
    const ServiceDisposal disposal(vpn, *engine);
    runTask(vpn.initialize(), kHangLimit);
    coordinator.setVpnService(LeaseVpnService::of(vpn));
    ASSERT_TRUE(
        runTask(coordinator.startForConnect(bedServer(), SessionStartIntent::connect)).isStarted());
    runTask(vpn.connectVpn(AuthData::velmoGuest(), bedServer()), 60s);
    ASSERT_EQ(vpn.connectionState(), VpnConnectionState::connected);
    coordinator.onTunnelConnected();
    const QList<qint64> leaseIds = leases.openLeases();
    ASSERT_EQ(leaseIds.size(), 1);
    const QList<qint64> running = ownOpenVpn();
    ASSERT_EQ(running.size(), 1);
    // Neither the profile nor the credentials are on disk while connected; a profile that an
    // earlier version left there goes at the exit.
    ASSERT_EQ(connectionFiles(), QStringList());
    QFile earlier(QDir(profileDir.path())
                      .filePath(QStringLiteral("earlier") + LocalOpenVpnNames::profileSuffix()));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.close();

    UnifiedTrayVpnControl control(vpn);
    std::optional<int> exitCode;
    qsizetype leaseEndsAtExit = -1;
    SystemTrayService::Setup setup;
    setup.vpn = [&control]() -> TrayVpnControl& { return control; };
    setup.isSwitchingServer = [] { return false; };
    setup.disposeServices = [] { return readyTask(); };
    setup.exitProcess = [&](int code) {
        exitCode = code;
        // What reached the service before the process would end here.
        leaseEndsAtExit =
            standIn.requestsTo("POST", SessionLeaseStandIn::endPath(leaseIds[0])).size();
    };
    setup.window = [] { return nullptr; };
    SystemTrayService service(tray, windows, store, std::move(setup));
    runTask(service.exitApplication(), 60s);

    ASSERT_EQ(exitCode, 0);
    EXPECT_EQ(leaseEndsAtExit, 1);
    EXPECT_TRUE(leases.openLeases().isEmpty());
    EXPECT_EQ(vpn.connectionState(), VpnConnectionState::disconnected);
    EXPECT_FALSE(ProcessTable::read(running[0]).has_value());
    EXPECT_TRUE(ownOpenVpn().isEmpty());
    EXPECT_EQ(connectionFiles(), QStringList());
    EXPECT_TRUE(windows.journal.contains("destroy"));
}

} // namespace
} // namespace velmo::test
