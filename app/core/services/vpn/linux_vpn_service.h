#pragma once

#include "core/models/dns_config.h"
#include "core/services/vpn/killswitch/kill_switch_driver.h"
#include "core/services/vpn/local_open_vpn_service_initializer.h"
#include "core/services/vpn/local_open_vpn_state_mapper.h"
#include "core/services/vpn/platform_vpn_service.h"
#include "core/utils/async_utils.h"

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
    // Undoes once what a run that ended by a crash or a kill may have left: first the kill
    // switch's disarm (set below), then the engine's clean-up (see LocalOpenVpnService). The
    // start runs it once its first frame is painted, as both fork and reach the firewall; a
    // connect started sooner starts it or waits for it, and so does the dispose, so it never
    // removes what a connect set up.
    QCoro::Task<void> cleanUpAfterEarlierRun();
    // The kill switch's disarm at start (the coordinator's, in the program); none by default.
    void setKillSwitchDisarm(std::function<QCoro::Task<void>()> disarm)
    {
        m_killSwitchDisarm = std::move(disarm);
    }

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
    // The one run of cleanUpAfterEarlierRun.
    QCoro::Task<void> cleanUpAfterEarlierRunOnce();
    template <typename Event, typename Forward>
    Subscription openStream(Forward forward, Event opening, StageErrorListener onError,
                            BroadcastStream<Event>& (*streamOf)(LocalOpenVpnService&));

    LocalOpenVpnServiceInitializer m_initializer;
    std::optional<QString> m_lastProfile;
    LocalOpenVpnStateMapper m_mapper;
    KillSwitchDriver m_killSwitch;
    DnsOverrideSource m_dnsOverride;
    std::function<QCoro::Task<void>()> m_killSwitchDisarm;
    // The clean-up after an earlier run, once it has started.
    std::optional<Completer<void>> m_earlierRunCleanup;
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
