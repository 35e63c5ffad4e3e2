/*
 * Keeps the runtime record's animation flag and error text. Error texts that match a fixed list of
 * phrases are escalated, detached, into the connection-error handler passed in.
 */
#include "core/services/vpn/unified_vpn_ui_bridge.h"

#include "core/services/vpn/vpn_runtime_state.h"
#include "core/utils/async_utils.h"

#include <QStringList>

namespace velmo {

UnifiedVpnUiBridge::UnifiedVpnUiBridge(VpnRuntimeState& runtime,
                                       ConnectionErrorHandler handleConnectionError,
                                       std::function<VpnConnectionState()> connectionState)
    : m_runtime(runtime), m_handleConnectionError(std::move(handleConnectionError)),
      m_connectionState(std::move(connectionState))
{
}

void UnifiedVpnUiBridge::updateAnimationState(bool animating)
{
    if (m_runtime.isAnimating != animating)
        m_runtime.isAnimating = animating;
}

bool UnifiedVpnUiBridge::isCriticalErrorMessage(const QString& text)
{
    // Matched as lower-case substrings anywhere in the text, so "TLS handshake failed: x" and
    // "Network is unreachable" both count.
    static const QStringList kCritical = {
        QStringLiteral("timeout"),
        QStringLiteral("timed out"),
        QStringLiteral("dns resolution failed"),
        QStringLiteral("authentication failed"),
        QStringLiteral("auth failure"),
        QStringLiteral("permission denied"),
        QStringLiteral("tap adapter"),
        QStringLiteral("driver"),
        QStringLiteral("tls handshake failed"),
        QStringLiteral("server may be unreachable"),
        QStringLiteral("network is unreachable"),
        QStringLiteral("route add failed"),
        QStringLiteral("process crashed"),
    };
    const QString lower = text.toLower();
    for (const auto& pattern : kCritical)
        if (lower.contains(pattern))
            return true;
    return false;
}

void UnifiedVpnUiBridge::updateErrorState(const std::optional<QString>& error)
{
    m_runtime.errorMessage = error;
    m_runtime.lastError = error;
    // Both error fields are written first, even for a cleared or minor error. Escalation is
    // skipped while the state is already error, so a repeated message does not start handling a
    // second time.
    if (!error || !isCriticalErrorMessage(*error) ||
        m_connectionState() == VpnConnectionState::error)
        return;
    try {
        startDetached(m_handleConnectionError(*error), QStringLiteral("VPN connection error"));
    } catch (...) {
    }
}

} // namespace velmo
