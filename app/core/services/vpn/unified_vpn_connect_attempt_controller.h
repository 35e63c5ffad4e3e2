#pragma once

#include "core/models/vpn_connection_state.h"

#include <QString>

#include <functional>

namespace velmo {

class UnifiedVpnUiBridge;
class VpnLifecycleTimers;
struct VpnRuntimeState;

// Resets the flags of the connect attempt in flight, or ends it at once without a stage.
class UnifiedVpnConnectAttemptController {
public:
    UnifiedVpnConnectAttemptController(
        VpnRuntimeState& runtime, UnifiedVpnUiBridge& uiBridge, VpnLifecycleTimers& timers,
        std::function<void(VpnConnectionState)> updateConnectionState,
        std::function<void()> notifyListeners);

    void resetConnectAttemptFlags(const QString& reason = QStringLiteral("unknown"));
    void abortConnectAttempt(const QString& reason);

private:
    VpnRuntimeState& m_runtime;
    UnifiedVpnUiBridge& m_uiBridge;
    VpnLifecycleTimers& m_timers;
    std::function<void(VpnConnectionState)> m_updateConnectionState;
    std::function<void()> m_notifyListeners;
};

} // namespace velmo
