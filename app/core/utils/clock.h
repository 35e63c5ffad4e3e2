#pragma once

#include <QDateTime>

#include <chrono>

namespace velmo {

// One instant read on both clocks: the wall time to store or show, the monotonic reading to
// measure durations with.
struct ClockReading {
    QDateTime time;
    qint64 monotonicMs = 0;
};

// Every reading of the time goes through a clock so that time rules can be tested on a fake
// one. Wall-clock time is for what is stored or shown; elapsed time (ages, durations, waits)
// is measured on the monotonic reading, which a change of the system time does not move.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    virtual qint64 nowMs() const { return now().toMSecsSinceEpoch(); }
    // Milliseconds from an arbitrary origin; only differences mean anything.
    virtual qint64 monotonicMs() const = 0;

    ClockReading read() const { return {now(), monotonicMs()}; }

    static const Clock& system();
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    // Hot paths read milliseconds; building a local QDateTime costs microseconds.
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
    qint64 monotonicMs() const override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

inline const Clock& Clock::system()
{
    static const SystemClock clock;
    return clock;
}

} // namespace velmo
