#pragma once

#include "core/services/vpn/switching/server_switch_orchestrator.h"
#include "core/utils/async_utils.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace velmo {

class SwitchVpnPort;
class UnifiedLockService;

// What the engine and the lock service say at one moment, for one decision of the
// watchdogs. A connection lock the engine does not back is stale only after 3 s.
struct SwitchReconnectEngineLocks {
    static constexpr std::chrono::milliseconds kStaleAfter{3000};

    bool connecting = false;
    bool disconnecting = false;
    bool connectLockLive = false;
    bool disconnectLockLive = false;
    std::optional<std::chrono::milliseconds> connectLockAge;
    std::optional<std::chrono::milliseconds> disconnectLockAge;

    bool staleConnectLock() const;
    bool staleDisconnectLock() const;

    static SwitchReconnectEngineLocks read(const SwitchVpnPort& vpn,
                                           const UnifiedLockService& locks);
};

// Starts the seamless connect of phase 2 once, unless one was started before or the user
// cancelled, and arms the two watchdogs that look again a moment later.
class SwitchReconnectKickoff {
public:
    explicit SwitchReconnectKickoff(const SwitchRunParts& parts) : m_parts(parts) {}

    // True when a connect is under way; false when it ended the switch for a user cancel.
    QCoro::Task<bool> run(std::shared_ptr<SwitchRunContext> context, Completer<void> connected);

private:
    void kickoffConnect(const std::shared_ptr<SwitchRunContext>& context, Completer<void> connected,
                        const QString& fulfilledLog, const QString& errorLog);
    void tryHardReconnect(const std::shared_ptr<SwitchRunContext>& context,
                          Completer<void> connected);
    bool shouldAbortForUserCancel(const std::shared_ptr<SwitchRunContext>& context);
    void clearPreservedCancelFlag();

    const SwitchRunParts& m_parts;
};

// The one-shot looks 1 s after the kickoff: a connect that silently never started gets a
// fallback, and a connection lock the idle engine no longer backs is released first.
class SwitchReconnectWatchdog {
public:
    explicit SwitchReconnectWatchdog(const SwitchRunParts& parts) : m_parts(parts) {}

    void schedulePostKickoffCheck(Completer<void> connected,
                                  std::shared_ptr<SwitchRunContext> context);
    void scheduleKickoffObservation(std::shared_ptr<SwitchRunContext> context);

    // What the scheduled looks run.
    void runPostKickoffCheck(Completer<void> connected,
                             const std::shared_ptr<SwitchRunContext>& context);
    void runKickoffObservation(const std::shared_ptr<SwitchRunContext>& context);

private:
    struct Fallback {
        QString message;
        QString successText;
        QString failureText;
        bool releaseConnectLock = false;
        bool releaseDisconnectLock = false;
    };
    void fallbackKickoff(Completer<void> connected,
                         const std::shared_ptr<SwitchRunContext>& context,
                         const Fallback& fallback);
    void maybeForceFallbackKickoff(const std::shared_ptr<SwitchRunContext>& context);
    void clearNonUserCancelFlag();

    const SwitchRunParts& m_parts;
};

} // namespace velmo
