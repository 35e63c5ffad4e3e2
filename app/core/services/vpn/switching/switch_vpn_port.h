#pragma once

#include "core/models/vpn_connection_state.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace velmo {

class UnifiedVpnService;

// What a server switch reads and asks of the VPN service.
class SwitchVpnPort {
public:
    virtual ~SwitchVpnPort() = default;

    virtual VpnConnectionState connectionState() const = 0;
    virtual bool isConnecting() const = 0;
    virtual bool isDisconnecting() const = 0;
    virtual bool connectCancelRequested() const = 0;
    virtual std::optional<QString> lastDisconnectOrigin() const = 0;
    // The server the service holds as connected, or none.
    virtual std::optional<QString> connectedServerId() const = 0;

    virtual void clearConnectCancelFlag() = 0;
    virtual QCoro::Task<void> disconnectVpn(QString origin) = 0;
    virtual QCoro::Task<void> forceDisconnect() = 0;
    // The engine's own connected flag.
    virtual QCoro::Task<bool> isEngineConnected() = 0;
};

// The port over the application's VPN service.
class UnifiedVpnSwitchPort final : public SwitchVpnPort {
public:
    // The engine's flag comes from the platform tunnel unless given.
    explicit UnifiedVpnSwitchPort(UnifiedVpnService& vpn,
                                  std::function<QCoro::Task<bool>()> engineConnected = {});

    VpnConnectionState connectionState() const override;
    bool isConnecting() const override;
    bool isDisconnecting() const override;
    bool connectCancelRequested() const override;
    std::optional<QString> lastDisconnectOrigin() const override;
    std::optional<QString> connectedServerId() const override;
    void clearConnectCancelFlag() override;
    QCoro::Task<void> disconnectVpn(QString origin) override;
    QCoro::Task<void> forceDisconnect() override;
    QCoro::Task<bool> isEngineConnected() override;

private:
    UnifiedVpnService& m_vpn;
    std::function<QCoro::Task<bool>()> m_engineConnected;
};

} // namespace velmo
