/*
 * Narrows the VPN service to the four calls the tray's Exit uses, so the tray can be given a fake.
 * UnifiedTrayVpnControl is the real one and adds no logic of its own.
 */
#pragma once

#include "core/models/vpn_connection_state.h"

#include <QCoroTask>
#include <QString>

namespace velmo {

class UnifiedVpnService;

// What the tray's Exit needs of the VPN service.
class TrayVpnControl {
public:
    virtual ~TrayVpnControl() = default;
    virtual QCoro::Task<bool> isActuallyConnected() = 0;
    virtual VpnConnectionState connectionState() const = 0;
    virtual bool isConnecting() const = 0;
    virtual QCoro::Task<void> disconnectVpn(bool force, QString origin) = 0;
};

class UnifiedTrayVpnControl final : public TrayVpnControl {
public:
    explicit UnifiedTrayVpnControl(UnifiedVpnService& vpn) : m_vpn(vpn) {}
    QCoro::Task<bool> isActuallyConnected() override;
    VpnConnectionState connectionState() const override;
    bool isConnecting() const override;
    QCoro::Task<void> disconnectVpn(bool force, QString origin) override;

private:
    // Only a reference is held, so the service must outlive this control.
    UnifiedVpnService& m_vpn;
};

} // namespace velmo
