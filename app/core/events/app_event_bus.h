#pragma once

#include "core/events/app_events.h"
#include "core/utils/broadcast_stream.h"

#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <typeindex>
#include <vector>

namespace velmo {

// Carries the application events between subsystems. Stream receivers hear every event
// later, in publication order; per-type callbacks run inside publish, before it returns.
class AppEventBus {
public:
    using EventPtr = std::shared_ptr<const AppEvent>;

    AppEventBus();
    AppEventBus(const AppEventBus&) = delete;
    AppEventBus& operator=(const AppEventBus&) = delete;

    // The process-wide bus, created on first use.
    static AppEventBus& instance();

    // Never throws: failures are written to the debug trace.
    void publish(EventPtr event) noexcept;

    template <class E>
    requires std::derived_from<E, AppEvent>
    void publish(E event) { publish(std::make_shared<const E>(std::move(event))); }

    BroadcastStream<EventPtr>& events() { return m_events; }

    [[nodiscard]] Subscription subscribe(std::function<void(const AppEvent&)> receiver);

    // Receives the events that are T, subtypes included.
    template <class T>
    requires std::derived_from<T, AppEvent>
    [[nodiscard]] Subscription subscribeToType(std::function<void(const T&)> receiver)
    {
        return m_events.listen([receiver = std::move(receiver)](const EventPtr& event) {
            if (const auto* typed = dynamic_cast<const T*>(event.get()))
                receiver(*typed);
        });
    }

    [[nodiscard]] Subscription subscribeToVpnConnectionCompleted(
        std::function<void(const VpnConnectionCompletedEvent&)> receiver);
    [[nodiscard]] Subscription subscribeToVpnDisconnectionCompleted(
        std::function<void(const VpnDisconnectionCompletedEvent&)> receiver);
    [[nodiscard]] Subscription subscribeToVpnServerSwitchStarted(
        std::function<void(const VpnServerSwitchStartedEvent&)> receiver);
    [[nodiscard]] Subscription subscribeToVpnServerSwitchCompleted(
        std::function<void(const VpnServerSwitchCompletedEvent&)> receiver);

    // Called inside publish for events whose run-time type is exactly T, never for
    // subtypes. Stays registered for the life of the bus.
    template <class T>
    requires std::derived_from<T, AppEvent>
    void subscribeToTypeCallback(std::function<void(const T&)> callback)
    {
        m_callbacks[std::type_index(typeid(T))].push_back(
            [callback = std::move(callback)](const AppEvent& event) {
                callback(static_cast<const T&>(event));
            });
    }

    void emitVpnConnectionProgress(const QString& connectionId,
                                   const std::optional<QString>& serverId, const QString& stage,
                                   double progress);

private:
    void runCallbacks(const AppEvent& event);

    BroadcastStream<EventPtr> m_events;
    std::map<std::type_index, std::vector<std::function<void(const AppEvent&)>>> m_callbacks;
};

} // namespace velmo
