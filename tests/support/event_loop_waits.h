#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <chrono>

namespace velmo::test {

// How long a wait may take before the test calls it a hang. Generous on purpose: a loaded
// machine with two cores and the sanitizers runs real processes many times slower.
inline constexpr std::chrono::milliseconds kHangLimit = std::chrono::seconds(120);

// Runs the event loop until `condition` holds; false when `limit` passed first.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds limit = kHangLimit)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// Runs the event loop for a while, for tests that check something did not happen.
inline void spinFor(std::chrono::milliseconds duration)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < duration.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

} // namespace velmo::test
