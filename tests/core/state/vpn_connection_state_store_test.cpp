/*
 * Tests the VPN connection store. The store holds a snapshot made of the current state text, the
 * previous state text and a connection state value. On each commit it calls listeners
 * synchronously and also publishes the snapshot on a stream that is delivered later by the event
 * loop. The fixture subscribes to the stream in its constructor, so streamed collects every
 * published snapshot. The tests cover the initial snapshot, the order of listener and stream
 * delivery, the dropping of commits equal to the current snapshot, and late subscribers. They also
 * cover how state and stage text are classified as connecting intent or connected, and that
 * instance() returns one object.
 */
#include "core/state/vpn_connection_state_store.h"

#include "support/run_task.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

using State = VpnConnectionState;

class VpnConnectionStateStoreTest : public ::testing::Test {
protected:
    // The subscription is made before any test body runs, so no commit is missed.
    VpnConnectionStateStoreTest()
    {
        m_subscription = store.stream().listen(
            [this](const VpnConnectionSnapshot& snapshot) { streamed.push_back(snapshot); });
    }

    FrameScheduler scheduler;
    VpnConnectionStateStore store{scheduler};
    std::vector<VpnConnectionSnapshot> streamed;

private:
    // Held so the stream subscription lasts as long as the fixture.
    Subscription m_subscription;
};

TEST_F(VpnConnectionStateStoreTest, StartsDisconnected)
{
    EXPECT_EQ(store.snapshot(),
              (VpnConnectionSnapshot{"disconnected", "disconnected", State::disconnected}));
    EXPECT_FALSE(store.isConnected());
    EXPECT_FALSE(store.isConnectingIntent());
}

TEST_F(VpnConnectionStateStoreTest, ListenersSeeACommitBeforeItReturnsAndTheStreamLater)
{
    std::vector<VpnConnectionSnapshot> seenByListener;
    // The listener reads the store when it is called, so the recorded snapshots prove the store
    // was already updated before the listeners ran.
    store.addListener([&] { seenByListener.push_back(store.snapshot()); });

    store.commit(State::connecting, "disconnected", "connecting");
    store.commit(State::connected, "connecting", "connected");
    const std::vector<VpnConnectionSnapshot> expected{
        {"connecting", "disconnected", State::connecting},
        {"connected", "connecting", State::connected},
    };
    EXPECT_EQ(seenByListener, expected);
    // Nothing has been streamed yet, because stream delivery waits for the event loop.
    EXPECT_TRUE(streamed.empty());

    test::drainEvents();
    // Each stream value is the snapshot of its own commit, not the latest one.
    EXPECT_EQ(streamed, expected);
    EXPECT_TRUE(store.isConnected());
}

TEST_F(VpnConnectionStateStoreTest, ACommitThatChangesNothingIsDropped)
{
    int notified = 0;
    store.addListener([&] { ++notified; });
    // This equals the initial snapshot and is dropped. Counting the rest: connecting counts (1),
    // its repeat is dropped, preparing with the same texts counts (2), the changed previous text
    // counts (3), and the changed stage counts (4).
    store.commit(State::disconnected, "disconnected", "disconnected");
    store.commit(State::connecting, "disconnected", "connecting");
    store.commit(State::connecting, "disconnected", "connecting");
    // Each of the three values counts.
    store.commit(State::preparing, "disconnected", "connecting");
    store.commit(State::preparing, "connecting", "connecting");
    store.commit(State::preparing, "connecting", "prepare");
    test::drainEvents();
    EXPECT_EQ(notified, 4);
    EXPECT_EQ(streamed.size(), 4u);
}

TEST_F(VpnConnectionStateStoreTest, LateListenersHearOnlyLaterCommits)
{
    store.commit(State::connecting, "disconnected", "connecting");
    int notified = 0;
    store.addListener([&] { ++notified; });
    std::vector<VpnConnectionSnapshot> late;
    Subscription lateSubscription =
        store.stream().listen([&](const VpnConnectionSnapshot& s) { late.push_back(s); });
    test::drainEvents();
    // A listener or stream subscriber added after a commit hears nothing of that commit, even
    // after the events are drained.
    EXPECT_EQ(notified, 0);
    EXPECT_TRUE(late.empty());

    store.commit(State::connected, "connecting", "connected");
    test::drainEvents();
    EXPECT_EQ(notified, 1);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late.front().vpnState, "connected");
}

TEST_F(VpnConnectionStateStoreTest, TellsConnectingIntentAndConnectedApart)
{
    struct Case {
        State state;
        QString stage;
        bool connecting;
        bool connected;
    };
    // Both the state and the stage text decide the result. The "reconnect" stage is connecting
    // intent even in the error state, while error with the "error" stage is not. Paused and
    // disconnecting are neither connecting nor connected.
    const std::vector<Case> cases{
        {State::connecting, "connecting", true, false},
        {State::preparing, "prepare", true, false},
        {State::waitingConnection, "wait_connection", true, false},
        {State::authenticating, "authenticating", true, false},
        {State::connecting, "reconnect", true, false},
        {State::error, "reconnect", true, false},
        {State::connected, "connected", false, true},
        {State::paused, "paused", false, false},
        {State::disconnecting, "disconnecting", false, false},
        {State::error, "error", false, false},
    };
    for (const auto& c : cases) {
        // Each row differs from the one before it, so no commit in the loop is dropped as
        // unchanged.
        store.commit(c.state, "connected", c.stage);
        EXPECT_EQ(store.isConnectingIntent(), c.connecting) << c.stage.toStdString();
        EXPECT_EQ(store.isConnected(), c.connected) << c.stage.toStdString();
    }
}

TEST_F(VpnConnectionStateStoreTest, TheProcessHasOneStore)
{
    EXPECT_EQ(&VpnConnectionStateStore::instance(), &VpnConnectionStateStore::instance());
}

} // namespace
} // namespace velmo
