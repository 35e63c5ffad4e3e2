/*
 * Tests a store that reports a server switch as in progress if any of three sources is active: a
 * held "switch_server" lock in the lock service, a switch the UI began, or a started event from
 * the bus that the UI has not released. A parameterised truth table sets each source and checks
 * isInProgress. A second test follows the event and UI fields through a started event, a UI begin,
 * a UI completion and the completed event, and counts the change notifications. A last test checks
 * that the provider forwards store changes until disposed and leaves no listener on the store.
 */
#include "core/events/app_event_bus.h"
#include "core/managers/gated_tasks.h"
#include "core/managers/unified_lock_service.h"
#include "core/providers/server_switch_state_provider.h"
#include "core/state/server_switch_state_store.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

// Each row says which sources to set before asking, and the answer isInProgress must give.
struct InProgressCase {
    const char* name;
    bool switchLock;
    bool uiInProgress;
    bool eventInProgress;
    bool uiReleased;
    bool expected;
};

class ServerSwitchStateStoreTest : public ::testing::TestWithParam<InProgressCase> {
protected:
    AppEventBus bus;
    UnifiedLockService locks;
    ServerSwitchStateStore store{bus};
};

TEST_P(ServerSwitchStateStoreTest, IsInProgressFollowsTheLockTheUiAndTheUnreleasedEvent)
{
    const InProgressCase& c = GetParam();
    Gate gate;
    Completer<void> holder;
    // The lock is held by an operation waiting on gate, so it stays held until gate opens at the
    // end of the test. holder keeps the launched task.
    if (c.switchLock)
        holder = launch(locks.executeOperation<void>(
            QStringLiteral("switch_server"),
            [&gate]() -> QCoro::Task<void> { co_await gate.wait(); }, true));
    if (c.eventInProgress)
        bus.publish(VpnServerSwitchStartedEvent(QStringLiteral("a"), QStringLiteral("b"),
                                                QStringLiteral("B")));
    // The release is applied before beginUiSwitch. In the releasedThenUiAgain row, a UI switch
    // begun after the release therefore counts again.
    if (c.uiReleased)
        store.setUiInProgress(false);
    if (c.uiInProgress)
        store.beginUiSwitch(QStringLiteral("c"));

    EXPECT_EQ(store.isInProgress(locks), c.expected);
    // Opening the gate and draining events lets the lock operation finish before the locals it
    // captured go away.
    gate.open();
    drainEvents();
}

// Two rows show the combination rules. In eventReleasedByUi, releasing the event makes it stop
// counting. In eventReleasedButLockLive, a held lock keeps the answer true regardless of the
// release.
INSTANTIATE_TEST_SUITE_P(
    TruthTable, ServerSwitchStateStoreTest,
    ::testing::Values(InProgressCase{"nothing", false, false, false, false, false},
                      InProgressCase{"lockOnly", true, false, false, false, true},
                      InProgressCase{"uiOnly", false, true, false, false, true},
                      InProgressCase{"eventOnly", false, false, true, false, true},
                      InProgressCase{"eventReleasedByUi", false, false, true, true, false},
                      InProgressCase{"eventReleasedButLockLive", true, false, true, true, true},
                      InProgressCase{"releasedThenUiAgain", false, true, true, true, true}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ServerSwitchStateStoreEvents, CompletedEventClearsEveryFieldAndUiCompletionKeepsTheEvent)
{
    AppEventBus bus;
    UnifiedLockService locks;
    ServerSwitchStateStore store(bus);
    int changes = 0;
    store.addListener([&] { ++changes; });

    bus.publish(VpnServerSwitchStartedEvent(std::nullopt, QStringLiteral("de-2"),
                                            QStringLiteral("Frankfurt 2")));
    // The callbacks run inside publish: no event loop turn needed.
    EXPECT_TRUE(store.eventInProgress());
    // The event's target becomes the pending target.
    EXPECT_EQ(store.pendingTargetId(), "de-2");
    store.beginUiSwitch(QStringLiteral("nl-1"));
    // While a UI switch runs, its own target takes precedence over the event's target.
    EXPECT_EQ(store.pendingTargetId(), "nl-1");

    // The home screen completing its own part does not end the switch the event started.
    store.completeUiSwitch();
    // Completing the UI part leaves the event-driven switch running, so the pending target falls
    // back to the event's target.
    EXPECT_TRUE(store.isInProgress(locks));
    EXPECT_EQ(store.pendingTargetId(), "de-2");

    bus.publish(
        VpnServerSwitchCompletedEvent(true, std::nullopt, QStringLiteral("de-2"), std::nullopt));
    EXPECT_FALSE(store.isInProgress(locks));
    EXPECT_FALSE(store.eventTargetId());
    EXPECT_FALSE(store.uiTargetId());
    EXPECT_FALSE(store.uiReleased());
    // Four notifications, one each for the started event, beginUiSwitch, completeUiSwitch and the
    // completed event.
    EXPECT_EQ(changes, 4);
}

TEST(ServerSwitchStateProviderTest, ForwardsStoreChangesUntilDisposed)
{
    AppEventBus bus;
    ServerSwitchStateStore store(bus);
    int heard = 0;
    {
        ServerSwitchStateProvider provider(store);
        provider.addListener([&] { ++heard; });
        store.beginUiSwitch(QStringLiteral("x"));
        EXPECT_EQ(heard, 1);
        // After dispose, store changes no longer reach the provider's listeners, so heard stays 1.
        provider.dispose();
        store.completeUiSwitch();
        EXPECT_EQ(heard, 1);
    }
    // The store outlives the provider and no dangling listener remains.
    store.beginUiSwitch(QStringLiteral("y"));
    // No listener remains on the store, so the provider removed the listener it had added to the
    // store.
    EXPECT_FALSE(store.hasListeners());
}

} // namespace
} // namespace velmo::test
