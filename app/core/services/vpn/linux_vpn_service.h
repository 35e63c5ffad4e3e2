#pragma once

#include "core/models/dns_config.h"
#include "core/services/vpn/killswitch/kill_switch_driver.h"
#include "core/services/vpn/local_open_vpn_service_initializer.h"
#include "core/services/vpn/local_open_vpn_state_mapper.h"
#include "core/services/vpn/platform_vpn_service.h"

namespace velmo {

// The platform VPN service of this system: the OpenVPN engine, made on first need, with its
// states as stage strings.
class LinuxVpnService final : public PlatformVpnService {
public:
    explicit LinuxVpnService(LocalOpenVpnServiceInitializer::Factory makeEngine,
                             KillSwitchRunner& killSwitchRunner = KillSwitchRunner::instance());

    QCoro::Task<void> startVpn(VpnConfig config) override;
    QCoro::Task<void> stopVpn() override;
    QCoro::Task<void> forceKillVpn() override;
    QCoro::Task<bool> isConnected() override;
    QCoro::Task<QString> getCurrentState() override;
    Subscription vpnStageStream(StageListener onStage, StageErrorListener onError = {}) override;
    Subscription vpnStatusStream(StatusListener onStatus) override;
    QCoro::Task<void> refreshConnectionMetrics() override;
    QCoro::Task<void> restartUsageTrackingIfNeeded() override;
    QCoro::Task<void> requestBatteryOptimizationExemption() override;
    void dispose() override;
    // Ends the engine and settles once the work it started has ended.
    QCoro::Task<void> disposeAndWait();
    // The engine's clean-up after an earlier run (see LocalOpenVpnService); the start runs it
    // once its first frame is painted, as it forks and loads the firewall's library.
    QCoro::Task<void> cleanUpAfterEarlierRun();

    const std::optional<QString>& lastProfile() const { return m_lastProfile; }
    // The kill-switch members: the disarm, the disconnect hooks and the handshake context.
    KillSwitchDriver& killSwitch() { return m_killSwitch; }
    // The DNS servers the running tunnel's server pushed; none without a tunnel.
    QStringList pushedDnsServers() const;
    // The resolvers that answer the machine's lookups through the tunnel now; none without.
    QStringList dnsServersInForce() const;
    // Asked before each start: the resolvers that replace the pushed ones, or none.
    using DnsOverrideSource = std::function<QCoro::Task<std::optional<DnsConfig>>()>;
    void setDnsOverrideSource(DnsOverrideSource source) { m_dnsOverride = std::move(source); }

private:
    template <typename Event, typename Forward>
    Subscription openStream(Forward forward, Event opening, StageErrorListener onError,
                            BroadcastStream<Event>& (*streamOf)(LocalOpenVpnService&));

    LocalOpenVpnServiceInitializer m_initializer;
    std::optional<QString> m_lastProfile;
    LocalOpenVpnStateMapper m_mapper;
    KillSwitchDriver m_killSwitch;
    DnsOverrideSource m_dnsOverride;
};

// Every caller's one platform VPN service.
class VpnServiceFactory {
public:
    static PlatformVpnService& createVpnService();
    // The same service, with its members of this platform.
    static LinuxVpnService& createLinuxVpnService();
    // Child tracking for the engine the service makes; the application sets it at start-up,
    // before the first use.
    static void setChildTracking(LocalOpenVpnChildTracking tracking);
};

} // namespace velmo
