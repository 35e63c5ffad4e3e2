#include "core/utils/long_deadline_timer.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace velmo {

LongDeadlineTimer::LongDeadlineTimer(const Clock& clock, std::chrono::milliseconds longestArm)
    : m_clock(clock),
      m_longestArm(std::clamp(longestArm, std::chrono::milliseconds(1), kLongestArm))
{
    m_timer.setSingleShot(true);
    // Coarse timers fire up to 5 % early.
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { onTimeout(); });
}

void LongDeadlineTimer::start(std::chrono::milliseconds after, std::function<void()> fired)
{
    m_timer.stop();
    // A term from a service may be any size: the deadline saturates instead of wrapping.
    const qint64 now = m_clock.monotonicMs();
    m_deadlineMs =
        now + std::clamp<qint64>(after.count(), 0, std::numeric_limits<qint64>::max() - now);
    m_fired = std::move(fired);
    m_arms = 0;
    arm();
}

void LongDeadlineTimer::stop()
{
    m_timer.stop();
    m_fired = nullptr;
    m_arms = 0;
}

std::optional<std::chrono::milliseconds> LongDeadlineTimer::remaining() const
{
    if (!isActive())
        return std::nullopt;
    return std::chrono::milliseconds(std::max<qint64>(m_deadlineMs - m_clock.monotonicMs(), 0));
}

std::chrono::milliseconds LongDeadlineTimer::currentArm() const
{
    return std::chrono::milliseconds(m_timer.isActive() ? m_timer.interval() : 0);
}

void LongDeadlineTimer::arm()
{
    const qint64 left = std::max<qint64>(m_deadlineMs - m_clock.monotonicMs(), 0);
    m_lastArm = left <= m_longestArm.count();
    ++m_arms;
    // Never past the longest arm, which fits Qt's int of milliseconds.
    const qint64 arm = std::min<qint64>(left, m_longestArm.count());
    m_timer.start(static_cast<int>(arm));
}

void LongDeadlineTimer::onTimeout()
{
    if (!m_fired)
        return;
    // The last arm covers all that was left; an earlier one looks at the clock again.
    if (!m_lastArm && m_clock.monotonicMs() < m_deadlineMs) {
        arm();
        return;
    }
    // Taken out first: the callback may start a new deadline or stop this one.
    const std::function<void()> fired = std::exchange(m_fired, nullptr);
    fired();
}

} // namespace velmo
