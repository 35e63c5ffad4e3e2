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
};

// Moves a running tunnel to another server while the user stays on the home screen. The
// home screen builds one and calls switchToServer with the server the user picked.
class ServerSwitchingService {
public:
    explicit ServerSwitchingService(ServerSwitchDependencies deps,
                                    ServerSwitchingServiceParts parts = {});
    ServerSwitchingService(const ServerSwitchingService&) = delete;
    ServerSwitchingService& operator=(const ServerSwitchingService&) = delete;

    // Completes when the call was dropped, refused by a running switch, handled as a first
    // connect, finished, or recovered. Fails with the unrecovered error,
    // SwitchAbortedException unchanged, or SwitchRefusedException when refused before start.
    QCoro::Task<void> switchToServer(VpnServer target);

    const SwitchSession& session() const { return *m_session; }

    // The switch id: microseconds since the epoch when the lock is asked for, "-", the target.
    static QString makeSwitchId(qint64 epochMicros, const QString& targetId);

private:
    QCoro::Task<void> runSwitch(VpnServer target, bool& reachedLock, bool& lockActionStarted);

    // The watchdogs' pending looks end with the service.
    QObject m_timerScope;
    ServerSwitchDependencies m_deps;
    std::shared_ptr<SwitchSession> m_session;
    UnifiedLockService& m_locks;
    const Clock& m_clock;
    std::function<QCoro::Task<void>()> m_preSwitchInterstitial;
    SwitchUiCoordinator m_ui;
    SwitchKillSwitchPhase m_killSwitch;
    SwitchRunParts m_runParts;
    SwitchValidation m_validation;
    ServerSwitchOrchestrator m_orchestrator;
};

} // namespace velmo
