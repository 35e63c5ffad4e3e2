/*
 * Implements the process-wide event bus. Publish adds each event to a broadcast stream and then
 * runs the callbacks registered for the event's exact run-time type, tracing every failure instead
 * of throwing. Stream subscriptions wrap the receiver in a listener on that stream, and the VPN
 * helpers forward to subscribeToType.
 */
#include "core/events/app_event_bus.h"

#include "core/utils/debug_trace.h"
#include "core/utils/uncaught_errors.h"

namespace velmo {

namespace {

QString traceSource()
{
    return QStringLiteral("AppEventBus");
}

} // namespace

AppEventBus::AppEventBus() : m_events(traceSource())
{
}

AppEventBus& AppEventBus::instance()
{
    static AppEventBus bus;
    return bus;
}

void AppEventBus::publish(EventPtr event) noexcept
{
    try {
        // A null event is traced and dropped. It never reaches the stream or any callback, which
        // lets stream listeners dereference every pointer they get.
        if (!event) {
            debugTrace(QStringLiteral("Error publishing event: no event given"), traceSource());
            return;
        }
        debugTrace(
            QStringLiteral("Publishing event: %1 - %2").arg(event->typeName(), event->toString()),
            traceSource());
        // The stream gets the event first; if adding it throws, the outer catch skips the
        // callbacks as well.
        m_events.add(event);
        runCallbacks(*event);
    } catch (...) {
        debugTrace(QStringLiteral("Error publishing event: %1")
                       .arg(describeException(std::current_exception())),
                   traceSource());
    }
}

void AppEventBus::runCallbacks(const AppEvent& event)
{
    const auto found = m_callbacks.find(std::type_index(typeid(event)));
    if (found == m_callbacks.end())
        return;
    // A copy, so that a callback may register another one while the list is being called.
    const auto callbacks = found->second;
    for (const auto& callback : callbacks) {
        // Each callback has its own try, so one that throws is traced with the event's type name
        // and the remaining callbacks still run.
        try {
            callback(event);
        } catch (...) {
            debugTrace(QStringLiteral("Error in event callback for %1: %2")
                           .arg(event.typeName(), describeException(std::current_exception())),
                       traceSource());
        }
    }
}

Subscription AppEventBus::subscribe(std::function<void(const AppEvent&)> receiver)
{
    return m_events.listen(
        [receiver = std::move(receiver)](const EventPtr& event) { receiver(*event); });
}

Subscription AppEventBus::subscribeToVpnConnectionCompleted(
    std::function<void(const VpnConnectionCompletedEvent&)> receiver)
{
    // Goes through dynamic_cast in subscribeToType, so subtypes of the event reach this receiver
    // too.
    return subscribeToType<VpnConnectionCompletedEvent>(std::move(receiver));
}

Subscription AppEventBus::subscribeToVpnDisconnectionCompleted(
    std::function<void(const VpnDisconnectionCompletedEvent&)> receiver)
{
    return subscribeToType<VpnDisconnectionCompletedEvent>(std::move(receiver));
}

Subscription AppEventBus::subscribeToVpnServerSwitchStarted(
    std::function<void(const VpnServerSwitchStartedEvent&)> receiver)
{
    return subscribeToType<VpnServerSwitchStartedEvent>(std::move(receiver));
}

Subscription AppEventBus::subscribeToVpnServerSwitchCompleted(
    std::function<void(const VpnServerSwitchCompletedEvent&)> receiver)
{
    return subscribeToType<VpnServerSwitchCompletedEvent>(std::move(receiver));
}

void AppEventBus::emitVpnConnectionProgress(const QString& connectionId,
                                            const std::optional<QString>& serverId,
                                            const QString& stage, double progress)
{
    // The parameters are reordered for the event constructor, which takes progress second and
    // serverId last. No createdAt is given, so the event is stamped with the clock's time when it
    // is built here.
    publish(VpnConnectionProgressEvent(connectionId, progress, stage, serverId));
}

} // namespace velmo
