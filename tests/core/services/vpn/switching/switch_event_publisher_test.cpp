/*
 * Tests the switch event publisher, which posts VpnServerSwitchCompletedEvent on the bus and hands
 * each outcome to an injected reporter coroutine. A fake clock drives both the lock service and
 * the publisher, so clock.advance and fixed time offsets set the duplicate window and the measured
 * durations. Bus events can be checked straight away. Reporter calls are recorded as Reported
 * entries and are checked only after drainEvents.
 */
#include "core/events/app_event_bus.h"
#include "core/managers/unified_lock_service.h"
#include "core/services/vpn/switching/switch_event_publisher.h"
#include "core/services/vpn/vpn_lock_holder.h"
#include "core/services/vpn/vpn_lock_operations.h"
#include "core/services/vpn/vpn_runtime_state.h"
#include "support/fake_clock.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

// One recorded reporter call: duration in whole seconds, failure category, outcome and server id.
struct Reported {
    std::optional<qint64> seconds;
    std::optional<QString> category;
    bool success;
    QString serverId;
};

class SwitchEventPublisherTest : public ::testing::Test {
protected:
    SwitchEventPublisherTest()
        : locks(clock),
          publisher(&bus, clock,
                    [this](std::optional<qint64> seconds, std::optional<QString> category,
                           bool success, QString id) -> QCoro::Task<void> {
                        // Runs once per published outcome; a dropped duplicate never reaches it.
                        reported.push_back({seconds, category, success, id});
                        co_return;
                    })
    {
        bus.subscribeToTypeCallback<VpnServerSwitchCompletedEvent>(
            [this](const auto& event) { completed.push_back(event); });
    }

    FakeClock clock;
    AppEventBus bus;
    UnifiedLockService locks;
    VpnLockHolder holder{locks};
    SwitchEventPublisher publisher;
    std::vector<VpnServerSwitchCompletedEvent> completed;
    std::vector<Reported> reported;
};

TEST_F(SwitchEventPublisherTest, DropsTheSameOutcomeForTheSameServerWithinTwoSeconds)
{
    // The 3500 ms duration is reported as 3 seconds, with the fraction cut off.
    EXPECT_TRUE(publisher.publishCompleted(QStringLiteral("de-1"), true, 3500ms));
    clock.advance(1900ms);
    // 1900 ms later, with the same server and the same outcome, the event is dropped and the call
    // returns false.
    EXPECT_FALSE(publisher.publishCompleted(QStringLiteral("de-1"), true));
    // A different outcome or server is always published.
    EXPECT_TRUE(publisher.publishCompleted(QStringLiteral("de-1"), false, std::nullopt,
                                           QStringLiteral("config_unavailable")));
    EXPECT_TRUE(publisher.publishCompleted(QStringLiteral("nl-1"), false));
    // Exactly 2000 ms after the last nl-1 failure the window has closed, so the same outcome
    // passes again.
    clock.advance(2000ms);
    EXPECT_TRUE(publisher.publishCompleted(QStringLiteral("nl-1"), false));

    ASSERT_EQ(completed.size(), 4u);
    EXPECT_EQ(completed[1].error(), "config_unavailable");
    drainEvents();
    // Four reports match the four published events; the dropped call reported nothing.
    ASSERT_EQ(reported.size(), 4u);
    EXPECT_EQ(reported[0].seconds, 3);
    EXPECT_FALSE(reported[0].category);
    EXPECT_TRUE(reported[1].category);
}

TEST_F(SwitchEventPublisherTest, ConnectedUnderTheSwitchLockReportsTheTargetAndFreesTheLock)
{
    VpnRuntimeState runtime;
    // No switch lock and no switching flag in the runtime, so there is nothing to complete and no
    // event.
    EXPECT_FALSE(publisher.publishConnectedFallback(locks, runtime));
    EXPECT_TRUE(completed.empty());

    holder.hold(VpnLockOperations::switchServer);
    runtime.switchTargetServerId = QStringLiteral("de-2");
    // The flow started 4200 ms before now on the fake clock, and that span becomes the event's
    // duration.
    runtime.connectionFlow = ConnectionFlow{clock.now().addMSecs(-4200), {}};
    EXPECT_TRUE(publisher.publishConnectedFallback(locks, runtime));
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_TRUE(completed[0].success());
    EXPECT_EQ(completed[0].newServerId(), "de-2");
    EXPECT_EQ(completed[0].duration(), std::chrono::microseconds(4200ms));
    EXPECT_FALSE(locks.isOperationActive(VpnLockOperations::switchServer));
}

TEST_F(SwitchEventPublisherTest, ConnectedAfterTheLockWentClearsTheRuntimeSwitchMarks)
{
    VpnRuntimeState runtime;
    runtime.isSwitchingServer = true;
    Server connected;
    connected.id = QStringLiteral("fr-3");
    runtime.connectedServer = connected;

    // The lock is not held, but the runtime still says it is switching. The event takes the
    // connected server's id and, with no connection flow set, carries no duration.
    EXPECT_TRUE(publisher.publishConnectedFallback(locks, runtime));
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].newServerId(), "fr-3");
    EXPECT_FALSE(completed[0].duration());
    EXPECT_FALSE(runtime.isSwitchingServer);
    EXPECT_FALSE(runtime.switchTargetServerId);
}

} // namespace
} // namespace velmo::test
