/*
 * Holds the startup watchdog's timings and the callbacks it polls. A watch is a set of callables
 * that the watchdog reads on each tick. The watchdog owns its timer and a copy of the current
 * watch, and it keeps the clock only by reference.
 */
#pragma once

#include "core/utils/clock.h"

#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace velmo {

struct LocalOpenVpnStartupWatchdogTimings {
    std::chrono::milliseconds checkInterval = std::chrono::seconds(5);
    // With the defaults, a trip fires on the first 5 s tick at or after 120 s of silence, so up to
    // about 5 s late.
    std::chrono::milliseconds inactivityLimit = std::chrono::seconds(120);
};

struct LocalOpenVpnStartupWatch {
    std::function<bool()> isSettled;
    // Monotonic readings in milliseconds.
    std::function<std::optional<qint64>()> lastActivity;
    std::function<void(qint64 inactiveSeconds)> onTrip;
    std::function<std::optional<qint64>()> processStart;
};

// Ends a start of OpenVPN that shows no sign of life for too long.
class LocalOpenVpnStartupWatchdog {
public:
    using Timings = LocalOpenVpnStartupWatchdogTimings;

    explicit LocalOpenVpnStartupWatchdog(const Clock& clock = Clock::system(),
                                         Timings timings = {});

    void start(LocalOpenVpnStartupWatch watch);
    void cancel();
    // True from start until a cancel, a settled tick or a trip.
    bool isActive() const { return m_timer.isActive(); }

private:
    void tick();

    // A reference, so the clock passed in must outlive the watchdog.
    const Clock& m_clock;
    Timings m_timings;
    QTimer m_timer;
    LocalOpenVpnStartupWatch m_watch;
};

} // namespace velmo
