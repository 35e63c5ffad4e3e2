#pragma once

#include "core/models/vpn_server.h"
#include "core/services/vpn/switching/server_switch_orchestrator.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace velmo {

// How a failure of phase 2 is treated, read from its text.
enum class SwitchFailureClass { authentication, terminal, retryable };

SwitchFailureClass classifySwitchFailure(const std::exception_ptr& error);

// Phase 2's failure handling while the switch lock is held: a tunnel up anyway is a
// success, an authentication failure fails over to another server, other failures that are
// not terminal get one retry; otherwise the tunnel is taken down and the error goes on.
class SwitchReconnectFailureHandler {
public:
    explicit SwitchReconnectFailureHandler(const SwitchRunParts& parts) : m_parts(parts) {}

    // True when the failure was absorbed; otherwise throws `error` after its clean-up.
    QCoro::Task<bool> handle(std::shared_ptr<SwitchRunContext> context, std::exception_ptr error);

private:
    enum class RetryOutcome { succeeded, failed, userCancelled };

    QCoro::Task<std::optional<VpnServer>>
    selectAlternateAfterAuthFailure(std::shared_ptr<SwitchRunContext> context);
    // Whether the one retry (or failover) brought the target up.
    QCoro::Task<RetryOutcome> retryOnce(std::shared_ptr<SwitchRunContext> context, bool failover);
    QCoro::Task<bool> absorbTunnelUp(std::shared_ptr<SwitchRunContext> context);
    QCoro::Task<void> failFinally(std::shared_ptr<SwitchRunContext> context,
                                  std::exception_ptr error);

    const SwitchRunParts& m_parts;
};

// The switching service's recovery once the switch lock is gone: a late success counts, one
// rescue connect gets a short wait, otherwise the failure is reported and rethrown.
class SwitchOuterRecovery {
public:
    explicit SwitchOuterRecovery(const SwitchRunParts& parts) : m_parts(parts) {}

    QCoro::Task<void> handleSwitchFailure(VpnServer target, std::exception_ptr error);

private:
    QCoro::Task<bool> attemptRescueReconnect(VpnServer target);
    void endAsSuccess(const VpnServer& target);

    const SwitchRunParts& m_parts;
};

} // namespace velmo
