/*
 * Feeds the duration stream from a precise QTimer. Each timeout publishes only when the
 * whole-second value changed, while start always publishes once first. stop forgets the last
 * second, so the next start publishes again; dispose shuts both paths for good.
 */
#include "core/services/vpn/vpn_connection_duration_ticker.h"

namespace velmo {

VpnConnectionDurationTicker::VpnConnectionDurationTicker(Source source, Timings timings)
    : m_source(std::move(source)), m_timings(timings)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        invokeGuarded(QStringLiteral("connection duration tick"), [this] { publish(false); });
    });
}

void VpnConnectionDurationTicker::start()
{
    // start on a running timer does nothing, which is why restart stops first.
    if (m_disposed || isActive())
        return;
    publish(true);
    m_timer.start(m_timings.interval);
}

void VpnConnectionDurationTicker::stop()
{
    m_timer.stop();
    m_lastEmittedSeconds.reset();
}

void VpnConnectionDurationTicker::restart()
{
    stop();
    start();
}

void VpnConnectionDurationTicker::ensureRunning()
{
    if (!isActive())
        start();
}

void VpnConnectionDurationTicker::dispose()
{
    stop();
    m_disposed = true;
}

void VpnConnectionDurationTicker::publish(bool forced)
{
    if (m_disposed)
        return;
    const std::chrono::milliseconds duration = m_source();
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    // Example: 1200 ms and then 1900 ms both truncate to 1 s, so the second tick is skipped.
    if (!forced && m_lastEmittedSeconds == seconds)
        return;
    m_lastEmittedSeconds = seconds;
    m_stream.add(duration);
}

} // namespace velmo
