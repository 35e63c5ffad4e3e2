#pragma once

#include "core/utils/clock.h"

#include <QTimer>

#include <chrono>
#include <functional>
#include <limits>
#include <optional>

namespace velmo {

// A one-shot deadline that may lie weeks ahead. Qt's timers take an int of milliseconds
// (about 24.8 days) and refuse anything longer, so each arm is capped there and the timer
// re-arms, from what the clock says is left, until an arm covers the rest.
class LongDeadlineTimer {
public:
    static constexpr std::chrono::milliseconds kLongestArm{std::numeric_limits<int>::max()};

    explicit LongDeadlineTimer(const Clock& clock = Clock::system(),
                               std::chrono::milliseconds longestArm = kLongestArm);
    LongDeadlineTimer(const LongDeadlineTimer&) = delete;
    LongDeadlineTimer& operator=(const LongDeadlineTimer&) = delete;

    // Replaces any deadline: `fired` runs once, `after` from now on the clock's monotonic
    // reading. `fired` may stop or start this timer again.
    void start(std::chrono::milliseconds after, std::function<void()> fired);
    void stop();

    bool isActive() const { return m_fired != nullptr; }
    // Until the deadline; none when stopped.
    std::optional<std::chrono::milliseconds> remaining() const;
    // The running arm of Qt's timer, never longer than the longest arm.
    std::chrono::milliseconds currentArm() const;
    // How many times Qt's timer was armed for the running deadline.
    int arms() const { return m_arms; }

private:
    void arm();
    void onTimeout();

    const Clock& m_clock;
    std::chrono::milliseconds m_longestArm;
    QTimer m_timer;
    qint64 m_deadlineMs = 0;
    bool m_lastArm = false;
    std::function<void()> m_fired;
    int m_arms = 0;
};

} // namespace velmo
