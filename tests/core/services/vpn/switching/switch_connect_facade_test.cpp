/*
 * Tests how the switch connect facade gates and routes a connect: lock suppression, the choice of
 * seamless target, and the sign-in denial path. The facade runs over a real event bus, lock
 * service, switch state store and connect event publisher. The home screen is faked, and both
 * connect paths are lambdas that only log their arguments and succeed. Each test drives the facade
 * through runTask, then checks the logged calls, the result flags and the
 * VpnConnectionCompletedEvent list the fixture collects from the bus.
 */
#include "core/events/app_event_bus.h"
#include "core/managers/unified_lock_service.h"
#include "core/services/vpn/catalog_feedback_api_service.h"
#include "core/services/vpn/connect_event_publisher.h"
#include "core/services/vpn/switching/switch_connect_facade.h"
#include "core/services/vpn/vpn_lock_holder.h"
#include "core/services/vpn/vpn_lock_operations.h"
#include "core/state/server_switch_state_store.h"
#include "support/fake_switch_home_screen.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

// Builds a server with only an id and a display name; every other field keeps its default.
VpnServer server(const QString& id)
{
    VpnServer made;
    made.id = id;
    made.name = QStringLiteral("Server ") + id;
    return made;
}

// Rethrows the captured error to read its message; an error not derived from std::exception is not
// caught here and escapes the helper.
QString textOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

class SwitchConnectFacadeTest : public ::testing::Test {
protected:
    SwitchConnectFacadeTest()
        : store(bus), screen(&store), publisher(&bus, Clock::system(), &feedback)
    {
        // The static hook is set to a no-op here and cleared in the destructor, so it is
        // process-wide state that each test must leave as it found it.
        CatalogFeedbackApiService::localDemotion = [](const QString&) {};
        bus.subscribeToTypeCallback<VpnConnectionCompletedEvent>(
            [this](const auto& event) { connectCompleted.push_back(event); });
        SwitchConnectFacadeParts parts;
        parts.locks = &locks;
        parts.stateProvider = &screen;
        // Two visible servers, which is why every logged seamless call ends in :2.
        parts.visibleServers = [] { return QList<VpnServer>{server("7"), server("8")}; };
        parts.selectedServer = [this] { return screen.selected; };
        parts.switchingTargetId = [this] { return screen.targetId; };
        // Logs target, intent name and server count as one string, such as "8:switch:2", and
        // always succeeds, so a test sees exactly which arguments the facade chose.
        parts.connectSeamless = [this](std::optional<VpnServer>, QList<VpnServer> servers,
                                       SessionStartIntent intent,
                                       QString targetId) -> QCoro::Task<ConnectResult> {
            seamlessCalls << targetId + QLatin1Char(':') + sessionStartIntentName(intent) +
                                 QLatin1Char(':') + QString::number(servers.size());
            co_return ConnectResult::succeeded();
        };
        parts.connectStandard =
            [this](std::optional<VpnServer> selected) -> QCoro::Task<ConnectResult> {
            standardCalls << (selected ? selected->id : QStringLiteral("none"));
            co_return ConnectResult::succeeded();
        };
        parts.isSignedIn = [this] { return signedIn; };
        parts.lastAuthFailureReason = [] { return std::optional<QString>(); };
        parts.publisher = &publisher;
        parts.store = &store;
        // Built last, once every part it is handed exists; it is given no parent object.
        facade = std::make_unique<SwitchConnectFacade>(nullptr, parts);
    }
    ~SwitchConnectFacadeTest() override
    {
        // Queued events are delivered before the hook is cleared, so any handler they reach still
        // finds the no-op.
        drainEvents();
        CatalogFeedbackApiService::localDemotion = nullptr;
    }

    // Declared before the store and publisher, which take it in the initialiser list; members are
    // built in declaration order.
    AppEventBus bus;
    UnifiedLockService locks;
    VpnLockHolder holder{locks};
    ServerSwitchStateStore store;
    FakeMainScreen screen;
    CatalogFeedbackApiService feedback;
    ConnectEventPublisher publisher;
    std::unique_ptr<SwitchConnectFacade> facade;
    bool signedIn = true;
    QStringList seamlessCalls;
    QStringList standardCalls;
    std::vector<VpnConnectionCompletedEvent> connectCompleted;
};

TEST_F(SwitchConnectFacadeTest, LiveLocksSuppressWithoutCallingTheConnect)
{
    // Holding the switch lock alone blocks the standard connect: it is reported as suppressed
    // rather than failed, and the standard lambda is never invoked.
    holder.hold(VpnLockOperations::switchServer);
    const SwitchConnectResult standard = runTask(facade->connectStandard());
    EXPECT_TRUE(standard.suppressed);
    EXPECT_FALSE(standard.success);
    // The seamless connect runs beside the switch's own lock.
    screen.targetId = QStringLiteral("8");
    EXPECT_TRUE(runTask(facade->connectSeamless()).success);

    // With the connect lock also held, the seamless path is suppressed too, still with no error
    // and no completed event.
    holder.hold(VpnLockOperations::connectVpn);
    const SwitchConnectResult seamless = runTask(facade->connectSeamless());
    EXPECT_TRUE(seamless.suppressed);
    EXPECT_FALSE(seamless.error);
    EXPECT_TRUE(standardCalls.isEmpty());
    EXPECT_EQ(seamlessCalls, (QStringList{"8:switch:2"}));
    EXPECT_TRUE(connectCompleted.empty());
}

TEST_F(SwitchConnectFacadeTest, SeamlessTargetComesFromTheMaskThenTheStoreThenTheSelection)
{
    // No mask target, no store entry and no selection, so the facade fails with an error instead
    // of calling the connect.
    const SwitchConnectResult none = runTask(facade->connectSeamless());
    EXPECT_FALSE(none.success);
    ASSERT_TRUE(none.error);
    EXPECT_EQ(textOf(none.error), "No target server selected for switching");

    screen.selected = server("sel");
    // Only the selection is set, so it becomes the target; the failover intent is passed through,
    // while the other calls use the default switch intent.
    runTask(facade->connectSeamless(SessionStartIntent::failover));
    // The store picks up the switch-started event from the bus, and its id now wins over the
    // selection.
    bus.publish(VpnServerSwitchStartedEvent(std::nullopt, QStringLiteral("evt"), {}));
    runTask(facade->connectSeamless());
    // A UI switch begun on the store replaces the event's id as the store's target.
    store.beginUiSwitch(QStringLiteral("ui"));
    runTask(facade->connectSeamless());
    // The mask target beats both the store and the selection.
    screen.targetId = QStringLiteral("mask");
    runTask(facade->connectSeamless());
    EXPECT_EQ(seamlessCalls,
              (QStringList{"sel:failover:2", "evt:switch:2", "ui:switch:2", "mask:switch:2"}));
}

TEST_F(SwitchConnectFacadeTest, AnAuthDenialResetsTheSwitchAndReportsAFailedConnection)
{
    // Not signed in, with a mask to de-2 and the switch lock held, as during a switch.
    signedIn = false;
    screen.startSwitchingMask(QStringLiteral("de-2"), QStringLiteral("Frankfurt 2"));
    holder.hold(VpnLockOperations::switchServer);

    const SwitchConnectResult seamless = runTask(facade->connectSeamless());
    EXPECT_TRUE(seamless.authDenied);
    EXPECT_FALSE(seamless.suppressed);
    // The denial unwinds the switch: the mask is dropped, the screen is told the switch completed
    // and the lock is released, though no connect ran.
    EXPECT_FALSE(screen.maskActive);
    EXPECT_TRUE(screen.calls.contains("completeServerSwitch"));
    EXPECT_FALSE(locks.isOperationActive(VpnLockOperations::switchServer));
    ASSERT_EQ(connectCompleted.size(), 1u);
    EXPECT_FALSE(connectCompleted[0].success());
    // The reported server id is taken from the mask target.
    EXPECT_EQ(connectCompleted[0].serverId(), "de-2");
    EXPECT_EQ(connectCompleted[0].error(), "auth_denied");

    // Without a selected server the standard connect reports the placeholder id.
    const SwitchConnectResult standard = runTask(facade->connectStandard());
    EXPECT_TRUE(standard.authDenied);
    ASSERT_EQ(connectCompleted.size(), 2u);
    EXPECT_EQ(connectCompleted[1].serverId(), "-1");
    EXPECT_TRUE(seamlessCalls.isEmpty());
    EXPECT_TRUE(standardCalls.isEmpty());
}

} // namespace
} // namespace velmo::test
