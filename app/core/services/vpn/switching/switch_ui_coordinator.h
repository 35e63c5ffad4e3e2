#pragma once

#include "core/models/switch_phase.h"
#include "core/models/vpn_server.h"
#include "core/services/vpn/switching/server_switch_dependencies.h"

#include <chrono>
#include <optional>

namespace velmo {

class SwitchEventPublisher;

// The switch's side effects on the home screen; a failure of one is only logged, never
// thrown into the switch.
class SwitchUiCoordinator {
public:
    // The single publisher when none is given.
    explicit SwitchUiCoordinator(const ServerSwitchDependencies& deps,
                                 SwitchEventPublisher* publisher = nullptr);

    void startSwitchMask(const VpnServer& server);
    void clearSwitchMask();
    void startConnectingFeedback();
    void stopConnectingFeedback();
    void updatePhase(SwitchPhase phase);
    // Phase finalizing and the mask cleared, then the feedback stopped.
    void finalizeSwitchUi();
    void emitSwitchCompleted(const QString& newServerId, bool success,
                             std::optional<std::chrono::microseconds> duration = std::nullopt,
                             std::optional<QString> error = std::nullopt);

private:
    const ServerSwitchDependencies& m_deps;
    SwitchEventPublisher& m_publisher;
};

// A switch never arms the firewall kill switch; the hook marks where it would.
class SwitchKillSwitchPhase {
public:
    QCoro::Task<void> armForSwitchGap(QString reason = {});
};

} // namespace velmo
