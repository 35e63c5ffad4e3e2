#pragma once

#include "core/models/vpn_server.h"
#include "core/services/vpn/switching/server_switch_dependencies.h"
#include "core/services/vpn/switching/server_switch_orchestrator.h"
#include "core/services/vpn/switching/switch_ui_coordinator.h"
#include "core/services/vpn/switching/switch_validation.h"
#include "core/utils/clock.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <memory>

namespace velmo {

class AppEventBus;
class SwitchEventPublisher;
class UnifiedLockService;

// What the service takes besides the home screen's collaborators; the process-wide ones
// when left out.
struct ServerSwitchingServiceParts {
    UnifiedLockService* locks = nullptr;
    AppEventBus* bus = nullptr;
    const Clock* clock = nullptr;
    SwitchEventPublisher* publisher = nullptr;
    ServerSwitchTimings timings;
    // The config cache's answers when unset.
    SwitchProfilePreflight preflight;
    // The reconnect phase and the outer recovery when unset.
    SwitchLaterPhases later;
    SwitchServerCatalog catalog;
    // The ad service's pre-switch placement when unset.
    std::function<QCoro::Task<void>()> preSwitchInterstitial;
    // What the dependencies point into, when the caller may drop it while a switch runs.
    std::shared_ptr<void> collaborators;
};

// Moves a running tunnel to another server while the user stays on the home screen. The
// home screen builds one and calls switchToServer with the server the user picked. A switch
// runs on (up to about a minute) when the home screen goes: the work a call starts keeps the
// service's parts and collaborators alive until it ends.
class ServerSwitchingService {
public:
    explicit ServerSwitchingService(ServerSwitchDependencies deps,
                                    ServerSwitchingServiceParts parts = {});
    ~ServerSwitchingService();
    ServerSwitchingService(const ServerSwitchingService&) = delete;
    ServerSwitchingService& operator=(const ServerSwitchingService&) = delete;

    // Completes when the call was dropped, refused by a running switch, handled as a first
    // connect, finished, or recovered. Fails with the unrecovered error,
    // SwitchAbortedException unchanged, or SwitchRefusedException when refused before start.
    QCoro::Task<void> switchToServer(VpnServer target);

    const SwitchSession& session() const;

    // The switch id: microseconds since the epoch when the lock is asked for, "-", the target.
    static QString makeSwitchId(qint64 epochMicros, const QString& targetId);

private:
    class Core;
    std::shared_ptr<Core> m_core;
};

} // namespace velmo
