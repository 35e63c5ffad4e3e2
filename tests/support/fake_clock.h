#pragma once

#include "core/utils/clock.h"

#include <chrono>

namespace velmo::test {

// A clock that stands still until the test moves it. `advance` moves the wall clock and the
// monotonic reading together, as time passing does; `set` moves only the wall clock, as a
// change of the system time does.
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 3, 14), QTime(9, 5, 3, 42)))
        : m_now(std::move(start))
    {
    }

    QDateTime now() const override { return m_now; }
    qint64 monotonicMs() const override { return m_monotonicMs; }

    void set(QDateTime time) { m_now = std::move(time); }
    void advance(std::chrono::milliseconds by)
    {
        m_now = m_now.addMSecs(by.count());
        m_monotonicMs += by.count();
    }

private:
    QDateTime m_now;
    qint64 m_monotonicMs = 0;
};

} // namespace velmo::test
