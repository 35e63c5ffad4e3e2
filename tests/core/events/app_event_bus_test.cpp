/*
 * Tests for AppEventBus, which delivers each published event on two paths. Type callbacks
 * registered with subscribeToTypeCallback run synchronously inside publish. Stream receivers from
 * subscribe and the typed subscribeTo helpers run on a later event-loop turn, seen here only after
 * test::drainEvents. TraceCapture checks that publish traces each event's text form and any
 * callback failure. The tests fix exact-type matching for callbacks against subtype matching for
 * streams, failure isolation on both paths, cancellation, publishing from inside a callback, and
 * that instance() is one shared bus apart from buses built locally.
 */
#include "core/events/app_event_bus.h"
#include "support/capture.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmo {
namespace {

// A two-level hierarchy that shows which subscriptions see a derived event through its base type.
class TestBaseEvent : public AppEvent {
public:
    QString typeName() const override { return QStringLiteral("TestBaseEvent"); }
    QString toString() const override { return QStringLiteral("TestBaseEvent()"); }
};

class TestDerivedEvent : public TestBaseEvent {
public:
    QString typeName() const override { return QStringLiteral("TestDerivedEvent"); }
    QString toString() const override { return QStringLiteral("TestDerivedEvent()"); }
};

// Builds a switch-started event with no origin server, the id as target and its upper-case form as
// display name, so the id and the name can be told apart in assertions.
VpnServerSwitchStartedEvent switchTo(const QString& id)
{
    return VpnServerSwitchStartedEvent(std::nullopt, id, id.toUpper());
}

// Right after publish, only the callback has run. The stream receiver and then the typed one
// appear once drainEvents lets the later turn happen. The trace shows an absent origin printed as
// null.
TEST(AppEventBus, CallbacksRunInsidePublishAndStreamReceiversOnALaterTurn)
{
    test::TraceCapture traces;
    AppEventBus bus;
    QStringList calls;
    bus.subscribeToTypeCallback<VpnServerSwitchStartedEvent>(
        [&](const VpnServerSwitchStartedEvent& event) { calls << "callback " + event.to(); });
    auto all = bus.subscribe([&](const AppEvent& event) { calls << "stream " + event.typeName(); });
    auto typed = bus.subscribeToVpnServerSwitchStarted(
        [&](const VpnServerSwitchStartedEvent& event) { calls << "typed " + event.toName(); });

    bus.publish(switchTo("nl-2"));
    EXPECT_EQ(calls, QStringList{"callback nl-2"});
    EXPECT_TRUE(traces.contains("Publishing event: VpnServerSwitchStartedEvent - "
                                "VpnServerSwitchStartedEvent(from: null, to: nl-2, toName: NL-2)"));

    test::drainEvents();
    EXPECT_EQ(calls,
              (QStringList{"callback nl-2", "stream VpnServerSwitchStartedEvent", "typed NL-2"}));
}

// A throw from one callback is caught and traced with the event type and the exception text. The
// next callback still runs. No "Error publishing event" trace appears, so publish itself does not
// fail, and the stream still receives the event afterwards.
TEST(AppEventBus, AThrowingCallbackIsTracedAndTheNextOneAndTheStreamStillRun)
{
    test::TraceCapture traces;
    AppEventBus bus;
    QStringList calls;
    bus.subscribeToTypeCallback<VpnServerSwitchStartedEvent>(
        [&](const VpnServerSwitchStartedEvent&) {
            calls << "first";
            throw std::runtime_error("boom");
        });
    bus.subscribeToTypeCallback<VpnServerSwitchStartedEvent>(
        [&](const VpnServerSwitchStartedEvent&) { calls << "second"; });
    auto stream = bus.subscribe([&](const AppEvent&) { calls << "stream"; });

    bus.publish(switchTo("de-1"));
    EXPECT_EQ(calls, (QStringList{"first", "second"}));
    EXPECT_TRUE(traces.contains("Error in event callback for VpnServerSwitchStartedEvent: boom"));
    EXPECT_FALSE(traces.containsPrefix("Error publishing event"));

    test::drainEvents();
    EXPECT_EQ(calls.last(), "stream");
}

// subscribeToTypeCallback matches only the exact runtime type. A TestDerivedEvent reaches the
// derived callback but not the base one, and an AppEvent callback hears neither event.
// subscribeToType for TestBaseEvent receives both events in publish order. A subscription for an
// unrelated event type hears nothing.
TEST(AppEventBus, CallbacksMatchTheExactTypeWhileTypedSubscriptionsMatchSubtypes)
{
    AppEventBus bus;
    int baseCallbacks = 0;
    int derivedCallbacks = 0;
    int appEventCallbacks = 0;
    QStringList typedBase;
    bus.subscribeToTypeCallback<TestBaseEvent>([&](const TestBaseEvent&) { ++baseCallbacks; });
    bus.subscribeToTypeCallback<TestDerivedEvent>(
        [&](const TestDerivedEvent&) { ++derivedCallbacks; });
    bus.subscribeToTypeCallback<AppEvent>([&](const AppEvent&) { ++appEventCallbacks; });
    auto typed = bus.subscribeToType<TestBaseEvent>(
        [&](const TestBaseEvent& event) { typedBase << event.typeName(); });
    int switchesHeard = 0;
    auto unrelated = bus.subscribeToVpnServerSwitchCompleted(
        [&](const VpnServerSwitchCompletedEvent&) { ++switchesHeard; });

    bus.publish(TestDerivedEvent());
    bus.publish(TestBaseEvent());
    test::drainEvents();

    EXPECT_EQ(baseCallbacks, 1);
    EXPECT_EQ(derivedCallbacks, 1);
    EXPECT_EQ(appEventCallbacks, 0);
    EXPECT_EQ(typedBase, (QStringList{"TestDerivedEvent", "TestBaseEvent"}));
    EXPECT_EQ(switchesHeard, 0);
}

// Stream delivery has no replay. An event published before the subscription is not delivered, even
// though the drain happens after subscribing. After cancel(), later events are not delivered.
TEST(AppEventBus, ALateSubscriberNeverHearsAnEarlierEvent)
{
    AppEventBus bus;
    QStringList heard;
    bus.publish(switchTo("early"));
    auto late = bus.subscribeToVpnServerSwitchStarted(
        [&](const VpnServerSwitchStartedEvent& event) { heard << event.to(); });
    test::drainEvents();
    EXPECT_TRUE(heard.isEmpty());

    bus.publish(switchTo("late"));
    test::drainEvents();
    EXPECT_EQ(heard, QStringList{"late"});

    late.cancel();
    bus.publish(switchTo("after-cancel"));
    test::drainEvents();
    EXPECT_EQ(heard, QStringList{"late"});
}

// A publish made from within a callback runs its own callbacks at once, nested inside the outer
// one, so "completed" comes before "started done". A callback registered during that nested
// dispatch does not fire for the started event already being delivered. Stream receivers still see
// the events in the order they were published.
TEST(AppEventBus, ACallbackMayPublishAndTheStreamKeepsPublicationOrder)
{
    AppEventBus bus;
    QStringList calls;
    bus.subscribeToTypeCallback<VpnServerSwitchStartedEvent>(
        [&](const VpnServerSwitchStartedEvent& event) {
            calls << "started " + event.to();
            bus.publish(
                VpnServerSwitchCompletedEvent(true, std::nullopt, event.to(), std::nullopt));
            calls << "started done";
        });
    bus.subscribeToTypeCallback<VpnServerSwitchCompletedEvent>(
        [&](const VpnServerSwitchCompletedEvent& event) {
            calls << "completed " + event.newServerId().value_or("none");
            bus.subscribeToTypeCallback<VpnServerSwitchStartedEvent>(
                [&](const VpnServerSwitchStartedEvent&) { calls << "registered late"; });
        });
    QStringList streamed;
    auto stream = bus.subscribe([&](const AppEvent& event) { streamed << event.typeName(); });

    bus.publish(switchTo("se-3"));
    EXPECT_EQ(calls, (QStringList{"started se-3", "completed se-3", "started done"}));

    test::drainEvents();
    EXPECT_EQ(streamed,
              (QStringList{"VpnServerSwitchStartedEvent", "VpnServerSwitchCompletedEvent"}));
}

// An exception from a stream receiver goes to the uncaught-error handler, once for each event,
// which is two reports here. Another stream subscriber still receives both events.
TEST(AppEventBus, AThrowingStreamReceiverGoesToTheUncaughtErrorHandlerOnly)
{
    test::UncaughtErrorCapture uncaught;
    AppEventBus bus;
    int heard = 0;
    auto thrower = bus.subscribe([](const AppEvent&) { throw std::runtime_error("receiver"); });
    auto other =
        bus.subscribeToVpnConnectionCompleted([&](const VpnConnectionCompletedEvent&) { ++heard; });

    bus.publish(VpnConnectionCompletedEvent(true, std::nullopt, "de-1", std::nullopt));
    bus.publish(VpnConnectionCompletedEvent(false, "timeout", "de-1", std::nullopt));
    test::drainEvents();

    EXPECT_EQ(heard, 2);
    ASSERT_EQ(uncaught.reports().size(), 2u);
    EXPECT_EQ(uncaught.reports()[0].text, "receiver");
}

// emitVpnConnectionProgress builds a VpnConnectionProgressEvent and publishes it, so exact-type
// callbacks run at once, in order of emission. The trace shows the absent server id printed as
// null.
TEST(AppEventBus, ConnectionProgressIsPublishedAsAnEvent)
{
    test::TraceCapture traces;
    AppEventBus bus;
    std::vector<std::pair<QString, double>> heard;
    bus.subscribeToTypeCallback<VpnConnectionProgressEvent>(
        [&](const VpnConnectionProgressEvent& event) {
            heard.emplace_back(event.stage(), event.progress());
        });

    bus.emitVpnConnectionProgress("c1", std::nullopt, "configuring", 0.3);
    bus.emitVpnConnectionProgress("c1", "de-1", "connecting", 0.7);

    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1], (std::pair<QString, double>{"connecting", 0.7}));
    EXPECT_TRUE(traces.contains(
        "Publishing event: VpnConnectionProgressEvent - VpnConnectionProgressEvent(connectionId: "
        "c1, progress: 0.3, stage: configuring, serverId: null)"));
}

// Publishing a null event is traced with the "Error publishing event: " prefix and reaches no
// stream receiver.
TEST(AppEventBus, PublishingNothingIsTracedAndIgnored)
{
    test::TraceCapture traces;
    AppEventBus bus;
    int heard = 0;
    auto all = bus.subscribe([&](const AppEvent&) { ++heard; });
    bus.publish(nullptr);
    test::drainEvents();
    EXPECT_EQ(heard, 0);
    EXPECT_TRUE(traces.containsPrefix("Error publishing event: "));
}

// instance() is a shared bus. A separately constructed bus is independent of it, so its listener
// does not hear events published on instance().
TEST(AppEventBus, InstanceIsOneProcessWideBus)
{
    QStringList heard;
    const auto listener = AppEventBus::instance().subscribe(
        [&](const AppEvent& event) { heard << "process-wide " + event.typeName(); });
    AppEventBus separate;
    const auto separateListener =
        separate.subscribe([&](const AppEvent& event) { heard << "separate " + event.typeName(); });

    AppEventBus::instance().publish(switchTo("fr-3"));
    test::drainEvents();
    EXPECT_EQ(heard, QStringList{"process-wide VpnServerSwitchStartedEvent"});
}

} // namespace
} // namespace velmo
