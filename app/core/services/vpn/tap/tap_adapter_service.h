#pragma once

#include "core/services/base_managed_service.h"
#include "core/services/vpn/tap/tap_adapter_installer.h"
#include "core/services/vpn/tap/tap_adapter_monitor.h"
#include "core/services/vpn/tap/tap_adapter_reinstaller.h"
#include "core/services/vpn/tap/tap_service_direct.h"

#include <memory>

namespace velmo {

struct TapAdapterServiceSetup {
    // How `ip` runs; the system's programs when unset.
    TapCommandRunner runner;
    TapServiceDirectTimings commandTimings;
    TapAdapterInstallerTimings installerTimings;
    TapAdapterReinstallerTimings reinstallerTimings;
    TapAdapterReinstaller::VpnServiceProvider vpnServiceProvider;
    // Where OpenVPN is; BinaryLocator's answer when unset.
    std::function<std::optional<QString>()> findOpenVpn;
};

// The managed service through which the connect path, the screens and the engine's health
// monitor inspect, create, delete, verify and repair the tunnel device "VelmoVPN-TAP" and
// hear its changes. Starting it creates nothing: the device is made on demand.
class TapAdapterService : public BaseManagedService {
public:
    explicit TapAdapterService(TapAdapterServiceSetup setup = {});
    ~TapAdapterService() override;

    // Each of these needs an initialised instance and throws otherwise.
    QCoro::Task<DriverStatus> checkDriverStatus();
    QCoro::Task<InstallationResult> ensureAdapterExists();
    QCoro::Task<TapResult> reinstallDriver();
    QCoro::Task<TapResult> ensureAdapterReady();
    QCoro::Task<QList<TapAdapter>> listAdapters();
    QCoro::Task<TapAdapterStatus> verifyAdapter(QString name = TapServiceDirect::adapterName());
    QCoro::Task<TapResult> createAdapter(QString name = TapServiceDirect::adapterName());
    QCoro::Task<TapResult> deleteAdapter(QString name);

    // The watcher of the device's changes; these work on any instance.
    QCoro::Task<bool> startWmiMonitoring();
    QCoro::Task<void> stopWmiMonitoring();
    BroadcastStream<TapAdapterEvent>& tapAdapterEvents();

    // Stops the watcher; never fails.
    QCoro::Task<void> cleanup();

protected:
    QCoro::Task<void> performInitialization() override;
    QCoro::Task<void> performDisposal() override;

private:
    TapServiceDirect& direct();

    TapAdapterServiceSetup m_setup;
    std::unique_ptr<TapServiceDirect> m_tapServiceDirect;
    std::unique_ptr<TapAdapterMonitor> m_monitor;
    std::unique_ptr<TapAdapterReinstaller> m_reinstaller;
};

} // namespace velmo
