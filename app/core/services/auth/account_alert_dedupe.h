#pragma once

#include "core/utils/clock.h"

#include <QString>

#include <chrono>

namespace velmo {

// Decides from the reason of a tunnel-session expiry whether the user is told about it.
class AccountAlertDedupe {
public:
    // A lost access brings several expiry alerts at once; the first opens a window in which
    // the rest are held back.
    static constexpr std::chrono::milliseconds accessLossCascadeWindow{90'000};
    // When the window opened, in epoch milliseconds, kept in the preferences store so that a
    // push handled outside the UI and the UI share it.
    static constexpr const char* accessLossCascadeKey = "account_alert_access_loss_cascade_ms";

    // Exact, case-sensitive rules: silent for reads, proactive refreshes, a tunnel still up and
    // push messages; told for the timers, and for anything else unless an access-loss cascade
    // is open.
    static bool shouldShowTunnelSessionExpired(const QString& reason,
                                               const Clock& clock = Clock::system());

    // Takes a stored window that is still open, drops an older one, and answers whether a
    // window is open now.
    static bool isPersistedCascadeActive(const Clock& clock = Clock::system());
    // Opens the window now, or opens it again.
    static void markPersistedAccessLossCascade(const Clock& clock = Clock::system());
    // Tests only: forgets the window held in memory.
    static void resetCascadeForTests();
};

} // namespace velmo
