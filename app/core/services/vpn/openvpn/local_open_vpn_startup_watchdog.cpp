/*
 * Ends an OpenVPN start that shows no activity for too long, driven by a polling timer. start
 * drops any earlier watch, keeps the new one and ticks every checkInterval. Each tick stops once
 * the watch reports settled. Otherwise it measures time since the last activity, falling back to
 * the process start, and once inactivityLimit is reached it stops the timer and calls onTrip.
 */
#include "core/services/vpn/openvpn/local_open_vpn_startup_watchdog.h"

#include "core/utils/debug_trace.h"

namespace velmo {

LocalOpenVpnStartupWatchdog::LocalOpenVpnStartupWatchdog(const Clock& clock, Timings timings)
    : m_clock(clock), m_timings(timings)
{
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
}

void LocalOpenVpnStartupWatchdog::start(LocalOpenVpnStartupWatch watch)
{
    cancel();
    m_watch = std::move(watch);
    m_timer.start(m_timings.checkInterval);
}

void LocalOpenVpnStartupWatchdog::cancel()
{
    m_timer.stop();
}

void LocalOpenVpnStartupWatchdog::tick()
{
    // A copy: the trip may start the next watch.
    const LocalOpenVpnStartupWatch watch = m_watch;
    if (watch.isSettled()) {
        cancel();
        return;
    }
    const qint64 now = m_clock.monotonicMs();
    // With neither reading, the reference is now, so the gap is 0 and this tick cannot trip.
    const qint64 reference = watch.lastActivity().value_or(watch.processStart().value_or(now));
    if (now - reference < m_timings.inactivityLimit.count())
        return;
    // Whole seconds, rounded down: a gap of 125400 ms reports 125.
    const qint64 inactiveSeconds = (now - reference) / 1000;
    debugTrace(QStringLiteral("OpenVPN inactivity (%1s) after start; triggering fast-fail")
                   .arg(inactiveSeconds),
               QStringLiteral("LocalOpenVpnStartupWatchdog"));
    // Stopping before onTrip matters because onTrip may call start; a cancel placed after it would
    // stop the new watch's timer.
    cancel();
    watch.onTrip(inactiveSeconds);
}

} // namespace velmo
