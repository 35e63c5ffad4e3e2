#pragma once

#include "core/services/vpn/switching/server_switch_orchestrator.h"
#include "core/utils/async_utils.h"
#include "core/utils/broadcast_stream.h"

#include <QCoroTask>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

namespace velmo {

// What one run's event wait holds: the three bus subscriptions and the baseline timer.
struct SwitchReconnectEventHandles {
    Subscription stateChanged;
    Subscription connectionCompleted;
    Subscription disconnectionCompleted;
    std::shared_ptr<QTimer> baseline;

    void dispose();
};

// Whether phase 2 may go on after phase 1: a cancel the switch itself left is cleared, the
// user's own cancel ends the switch.
class SwitchReconnectGates {
public:
    explicit SwitchReconnectGates(const SwitchRunParts& parts) : m_parts(parts) {}

    void clearPreservedCancelBeforeReconnect();
    bool shouldAbortReconnectForUserCancel(const std::shared_ptr<SwitchRunContext>& context);
    void finalizeUiAfterAbort();

private:
    const SwitchRunParts& m_parts;
};

// Listens for the target coming up or failing; the run's completer takes the first outcome.
class SwitchReconnectEventWait {
public:
    explicit SwitchReconnectEventWait(const SwitchRunParts& parts) : m_parts(parts) {}

    SwitchReconnectEventHandles attach(const std::shared_ptr<SwitchRunContext>& context,
                                       Completer<void> connected);
    // Polls the connection state and the engine; a tunnel already up counts as connected.
    std::shared_ptr<QTimer> startBaselineWatcher(Completer<void> connected);
    // Fails with the handlers' error, or with the time-out unless the tunnel is up by then.
    QCoro::Task<void> waitForConnected(Completer<void> connected);

private:
    const SwitchRunParts& m_parts;
};

// Starts the connect and waits for the target; nothing when the switch ended for a user
// cancel before the kickoff.
class SwitchReconnectConnectRunner {
public:
    explicit SwitchReconnectConnectRunner(const SwitchRunParts& parts) : m_parts(parts) {}

    QCoro::Task<std::optional<std::chrono::microseconds>>
    execute(std::shared_ptr<SwitchRunContext> context);

private:
    const SwitchRunParts& m_parts;
};

// The success end: the server actually connected is selected and reported.
class SwitchReconnectSuccessHandler {
public:
    explicit SwitchReconnectSuccessHandler(const SwitchRunParts& parts) : m_parts(parts) {}

    QCoro::Task<void> finalize(std::shared_ptr<SwitchRunContext> context,
                               std::chrono::microseconds elapsed);

private:
    const SwitchRunParts& m_parts;
};

// Phase 2 of a switch: brings the target up after the disconnect phase and decides whether
// the switch succeeded; failures go to the failure handling.
class SwitchReconnectPhase {
public:
    explicit SwitchReconnectPhase(const SwitchRunParts& parts) : m_parts(parts) {}

    // Completes on success, on a user cancel and when a failure was overcome.
    QCoro::Task<void> run(std::shared_ptr<SwitchRunContext> context);

private:
    const SwitchRunParts& m_parts;
};

} // namespace velmo
