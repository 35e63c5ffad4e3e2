#pragma once

#include <QString>

namespace velmo {

// Decides from the reason of a tunnel-session expiry whether the user is told about it.
class AccountAlertDedupe {
public:
    // Exact, case-sensitive rules: silent for reads, proactive refreshes, a tunnel still up and
    // push messages; told for the timers and anything else.
    static bool shouldShowTunnelSessionExpired(const QString& reason);
};

} // namespace velmo
