#pragma once

#include <QDateTime>

namespace velmo {

// Every reading of the time goes through a clock so that wall-clock rules can be tested
// on a fake one.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    virtual qint64 nowMs() const { return now().toMSecsSinceEpoch(); }

    static const Clock& system();
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    // Hot paths read milliseconds; building a local QDateTime costs microseconds.
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
};

inline const Clock& Clock::system()
{
    static const SystemClock clock;
    return clock;
}

}  // namespace velmo
