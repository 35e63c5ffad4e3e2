#pragma once

#include "core/services/vpn/tap/tap_adapter_records.h"

#include <QCoroTask>
#include <QList>

#include <chrono>
#include <functional>

namespace velmo {

// What the manual repair needs of the VPN service: whether the tunnel is up, and a way to
// take it down.
struct TapReinstallVpnControl {
    std::function<bool()> isConnected;
    std::function<QCoro::Task<void>(bool force, QString origin)> disconnect;
};

struct TapAdapterReinstallerTimings {
    std::chrono::milliseconds disconnectPoll{std::chrono::seconds(1)};
    int disconnectPolls = 10;
    std::chrono::milliseconds forcedDisconnectWait{std::chrono::seconds(2)};
    std::chrono::milliseconds deletionSettle{std::chrono::seconds(5)};
    std::chrono::milliseconds verificationPause{std::chrono::seconds(1)};
};

// The user's manual repair: takes the tunnel down, removes our device and makes it afresh.
// Only "VelmoVPN-TAP" is removed; other products' tun devices stay.
class TapAdapterReinstaller {
public:
    using Timings = TapAdapterReinstallerTimings;
    using ListAdapters = std::function<QCoro::Task<QList<TapAdapter>>()>;
    using AdapterCommand = std::function<QCoro::Task<TapResult>(QString name)>;
    using VerifyAdapter = std::function<QCoro::Task<TapAdapterStatus>(QString name)>;
    // Looked up at each repair; may throw when the service cannot be had. Unset while no VPN
    // service exists: there is then no tunnel to take down.
    using VpnServiceProvider = std::function<TapReinstallVpnControl()>;

    TapAdapterReinstaller(ListAdapters listAdapters, AdapterCommand deleteAdapter,
                          AdapterCommand createAdapter, VerifyAdapter verifyAdapter,
                          VpnServiceProvider vpnServiceProvider, Timings timings = {});

    QCoro::Task<TapResult> reinstall();

private:
    QCoro::Task<TapResult> run();
    QCoro::Task<bool> disconnectVpn();
    QCoro::Task<QList<TapAdapter>> ourAdapters();

    ListAdapters m_listAdapters;
    AdapterCommand m_deleteAdapter;
    AdapterCommand m_createAdapter;
    VerifyAdapter m_verifyAdapter;
    VpnServiceProvider m_vpnServiceProvider;
    Timings m_timings;
};

} // namespace velmo
