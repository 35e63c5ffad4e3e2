#pragma once

#include "core/services/promos/in_app_promo_ui_binder.h"
#include "support/run_task.h"

#include <chrono>
#include <stdexcept>
#include <utility>

namespace velmo::test {

// The promotion binder's timer, fired by the test: what is pending, after how long, and how
// often anything was armed.
class ManualPromoTimer final : public InAppPromoTimer {
public:
    void start(std::chrono::milliseconds after, Check check) override
    {
        m_after = after;
        m_check = std::move(check);
        ++arms;
    }
    void stop() override { m_check = nullptr; }
    bool isActive() const override { return bool(m_check); }

    std::chrono::milliseconds pendingDelay() const { return m_after; }
    // Runs the pending check to its end, as the timer's expiry would start it.
    void fire() { runTask(take()); }
    // Starts the pending check and leaves it running.
    Completer<void> fireAndLeaveRunning() { return launch(take()); }

    int arms = 0;

private:
    QCoro::Task<void> take()
    {
        if (!m_check)
            throw std::logic_error("no promotion check is pending");
        return std::exchange(m_check, nullptr)();
    }

    std::chrono::milliseconds m_after{0};
    Check m_check;
};

} // namespace velmo::test
