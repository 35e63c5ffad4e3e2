#pragma once

#include "core/utils/broadcast_stream.h"

#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace velmo {

struct VpnConnectionDurationTickerTimings {
    std::chrono::milliseconds interval = std::chrono::seconds(1);
};

// Publishes the connected duration once per whole second while it runs, and at once on each
// start, so a restarted connection shows its value without waiting a tick.
class VpnConnectionDurationTicker {
public:
    using Timings = VpnConnectionDurationTickerTimings;

    using Source = std::function<std::chrono::milliseconds()>;

    explicit VpnConnectionDurationTicker(Source source, Timings timings = {});
    VpnConnectionDurationTicker(const VpnConnectionDurationTicker&) = delete;
    VpnConnectionDurationTicker& operator=(const VpnConnectionDurationTicker&) = delete;

    void start();
    void stop();
    void restart();
    void ensureRunning();
    bool isActive() const { return m_timer.isActive(); }
    // Listeners hear each value later, from the event loop.
    BroadcastStream<std::chrono::milliseconds>& stream() { return m_stream; }
    // Stops for good: nothing is published afterwards, not even by start.
    void dispose();

private:
    void publish(bool forced);

    Source m_source;
    Timings m_timings;
    BroadcastStream<std::chrono::milliseconds> m_stream{QStringLiteral("connection duration")};
    QTimer m_timer;
    std::optional<qint64> m_lastEmittedSeconds;
    bool m_disposed = false;
};

} // namespace velmo
