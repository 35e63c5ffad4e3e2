#pragma once

#include "core/models/vpn_server.h"
#include "core/services/vpn/switching/server_switch_dependencies.h"
#include "core/utils/clock.h"

#include <QCoroTask>

#include <memory>

namespace velmo {

class SwitchUiCoordinator;
class UnifiedLockService;

enum class SwitchPreludeOutcome { proceed, skipped };

// Decides whether a call is a switch at all before any lock is taken.
class SwitchValidation {
public:
    SwitchValidation(const ServerSwitchDependencies& deps, std::shared_ptr<SwitchSession> session,
                     SwitchUiCoordinator& ui, UnifiedLockService& locks, const Clock& clock,
                     ServerSwitchTimings timings = {});

    // Throws SwitchRefusedException for an inactive target.
    SwitchPreludeOutcome runPrelude(const VpnServer& target);
    void clearStaleConnectionLocksIfDisconnected();
    // Whether the switch may go on past a live switch lock.
    bool resolveSwitchServerLock();
    // True when the call was handled as a first connect.
    QCoro::Task<bool> handleInitialConnect(VpnServer target);

    bool debounceRapidTap(const VpnServer& target);
    bool isAlreadyConnectedToTarget(const VpnServer& target) const;
    void validateServerActive(const VpnServer& target) const;
    bool resolveUiOperationLock() const;
    void maybeStartSwitchMask(const VpnServer& target);
    bool isStableDisconnected() const;

private:
    bool isScreenConnected() const;
    bool isLoadingConnection() const;

    const ServerSwitchDependencies& m_deps;
    std::shared_ptr<SwitchSession> m_session;
    SwitchUiCoordinator& m_ui;
    UnifiedLockService& m_locks;
    const Clock& m_clock;
    ServerSwitchTimings m_timings;
};

} // namespace velmo
