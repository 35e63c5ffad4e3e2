#pragma once

#include "core/models/vpn_connection_state.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace velmo {

struct VpnRuntimeState;

// Keeps the animation flag and the error text of the runtime record, and turns the engine's
// critical error texts into a connection error.
class UnifiedVpnUiBridge {
public:
    using ConnectionErrorHandler = std::function<QCoro::Task<void>(QString error)>;

    UnifiedVpnUiBridge(VpnRuntimeState& runtime, ConnectionErrorHandler handleConnectionError,
                       std::function<VpnConnectionState()> connectionState);

    void updateAnimationState(bool animating);
    void updateErrorState(const std::optional<QString>& error);
    static bool isCriticalErrorMessage(const QString& text);

private:
    VpnRuntimeState& m_runtime;
    ConnectionErrorHandler m_handleConnectionError;
    std::function<VpnConnectionState()> m_connectionState;
};

} // namespace velmo
