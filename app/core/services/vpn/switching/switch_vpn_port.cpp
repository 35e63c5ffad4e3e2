/*
 * Adapts UnifiedVpnService to the switch's VPN port. State and cancel queries read the service and
 * its runtime, and disconnect calls are forwarded to it. The engine's connected flag comes from an
 * injected function, or from VelmoVpn::isConnected when none is given.
 */
#include "core/services/vpn/switching/switch_vpn_port.h"

#include "core/services/vpn/unified_vpn_service.h"
#include "core/services/vpn/velmo_vpn_engine.h"

namespace velmo {

UnifiedVpnSwitchPort::UnifiedVpnSwitchPort(UnifiedVpnService& vpn,
                                           std::function<QCoro::Task<bool>()> engineConnected)
    : m_vpn(vpn), m_engineConnected(std::move(engineConnected))
{
    // An empty function is replaced, so isEngineConnected can always call it.
    if (!m_engineConnected)
        m_engineConnected = [] { return VelmoVpn::isConnected(); };
}

VpnConnectionState UnifiedVpnSwitchPort::connectionState() const
{
    return m_vpn.connectionState();
}

bool UnifiedVpnSwitchPort::isConnecting() const
{
    return m_vpn.isConnecting();
}

bool UnifiedVpnSwitchPort::isDisconnecting() const
{
    return m_vpn.isDisconnecting();
}

bool UnifiedVpnSwitchPort::connectCancelRequested() const
{
    return m_vpn.runtime().connectCancelRequested;
}

std::optional<QString> UnifiedVpnSwitchPort::lastDisconnectOrigin() const
{
    return m_vpn.runtime().lastDisconnectOrigin;
}

std::optional<QString> UnifiedVpnSwitchPort::connectedServerId() const
{
    const auto& server = m_vpn.connectedServer();
    // No connected server gives nullopt rather than an empty id.
    if (!server)
        return std::nullopt;
    return server->id;
}

void UnifiedVpnSwitchPort::clearConnectCancelFlag()
{
    m_vpn.clearConnectCancelFlag();
}

QCoro::Task<void> UnifiedVpnSwitchPort::disconnectVpn(QString origin)
{
    co_await m_vpn.disconnectVpn(false, origin);
}

QCoro::Task<void> UnifiedVpnSwitchPort::forceDisconnect()
{
    co_await m_vpn.forceDisconnect();
}

QCoro::Task<bool> UnifiedVpnSwitchPort::isEngineConnected()
{
    // An exception from the injected function propagates to the caller; isTunnelUp turns it into
    // false.
    const bool connected = co_await m_engineConnected();
    co_return connected;
}

} // namespace velmo
