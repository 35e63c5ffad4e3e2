#pragma once

#include "core/models/vpn_server.h"
#include "core/services/vpn/switching/server_switch_dependencies.h"
#include "core/utils/async_utils.h"
#include "core/utils/clock.h"

#include <QCoroTask>
#include <QObject>

#include <memory>

namespace velmo {

class AppEventBus;
class SwitchKillSwitchPhase;
class SwitchUiCoordinator;
class UnifiedLockService;

// What every stage of a switch run works with; the switching service owns all of it.
struct SwitchRunParts {
    const ServerSwitchDependencies* deps = nullptr;
    std::shared_ptr<SwitchSession> session;
    SwitchUiCoordinator* ui = nullptr;
    UnifiedLockService* locks = nullptr;
    AppEventBus* bus = nullptr;
    const Clock* clock = nullptr;
    SwitchKillSwitchPhase* killSwitch = nullptr;
    ServerSwitchTimings timings;
    SwitchProfilePreflight preflight;
    SwitchLaterPhases later;
    // Resolved to the process-wide ones by the switching service.
    SwitchServerCatalog catalog;
    // The watchdogs' one-shot timers die with it.
    QObject* timerScope = nullptr;
    // What owns these parts: work that a run leaves going holds it until that work ends.
    std::weak_ptr<void> owner;
};

// Records the run, announces it and makes sure the target's profile is there before the
// running tunnel is touched. Never throws; sets `aborted` when the switch must stop.
class SwitchOrchestratorSetup {
public:
    explicit SwitchOrchestratorSetup(const SwitchRunParts& parts) : m_parts(parts) {}
    QCoro::Task<void> run(std::shared_ptr<SwitchRunContext> context);

private:
    QCoro::Task<void> ensureProfileReady(VpnServer target);
    void abortForMissingProfile(const SwitchRunContext& context);

    const SwitchRunParts& m_parts;
};

// Phase 1: takes the running tunnel down with the origin that keeps the lease, starts the
// connect to the target as soon as the disconnection is seen, and waits for the disconnect's
// flags and lock to clear. Never throws.
class SwitchDisconnectPhase {
public:
    explicit SwitchDisconnectPhase(const SwitchRunParts& parts) : m_parts(parts) {}
    QCoro::Task<void> run(std::shared_ptr<SwitchRunContext> context);

    void maybeKickoffAtCheckpoint(const std::shared_ptr<SwitchRunContext>& context);
    void kickoffSeamless(const std::shared_ptr<SwitchRunContext>& context);

private:
    QCoro::Task<void> disconnectAndAwait(std::shared_ptr<SwitchRunContext> context);
    // Handler A's and C's shared decision after a disconnection was seen.
    void reconnectAfterDisconnection(const std::shared_ptr<SwitchRunContext>& context,
                                     bool logClearedCancel, const QString& kickoffLog);
    QCoro::Task<void> runDisconnectGuard();

    const SwitchRunParts& m_parts;
};

// One switch under the switch lock: setup, phase 1 and phase 2.
class ServerSwitchOrchestrator {
public:
    explicit ServerSwitchOrchestrator(const SwitchRunParts& parts) : m_parts(parts) {}

    // Errors of phase 2 reach the caller.
    QCoro::Task<void> runLockedSwitch(VpnServer target, QString fromServerId, QString switchId);

private:
    const SwitchRunParts& m_parts;
};

} // namespace velmo
