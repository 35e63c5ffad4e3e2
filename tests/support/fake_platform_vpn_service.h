#pragma once

#include "core/services/vpn/platform_vpn_service.h"
#include "core/utils/async_utils.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

namespace velmo::test {

// A platform tunnel the test scripts: it answers the state queries with what the test set,
// can hold a query on a gate, records the calls, and pushes stages and status events to the
// streams on demand (heard later, as from the real engine).
class FakePlatformVpnService final : public PlatformVpnService {
public:
    QCoro::Task<void> startVpn(VpnConfig config) override;
    QCoro::Task<void> stopVpn() override;
    QCoro::Task<void> forceKillVpn() override;
    QCoro::Task<bool> isConnected() override;
    QCoro::Task<QString> getCurrentState() override;
    Subscription vpnStageStream(StageListener onStage, StageErrorListener onError = {}) override;
    Subscription vpnStatusStream(StatusListener onStatus) override;
    QCoro::Task<void> refreshConnectionMetrics() override;
    QCoro::Task<void> restartUsageTrackingIfNeeded() override;
    QCoro::Task<void> requestBatteryOptimizationExemption() override;
    void dispose() override;

    void emitStage(const QString& stage) { m_stages.add(stage); }
    void emitStageError(const QString& error) { m_stageErrors.add(error); }
    void emitStatus(const VpnStatusEvent& event) { m_status.add(event); }

    // What getCurrentState and isConnected answer.
    QString currentState = QStringLiteral("disconnected");
    bool connected = false;
    // While set, getCurrentState waits for it.
    std::optional<Completer<void>> stateGate;
    // While set, forceKillVpn waits for it.
    std::optional<Completer<void>> forceKillGate;
    // While set, stopVpn fails with it: a tunnel that will not stop.
    std::optional<QString> stopFailure;
    // Every call by name, in order: "startVpn", "forceKillVpn", "getCurrentState", ...
    QStringList calls;
    // The configurations startVpn was given, in order.
    QList<VpnConfig> started;
    // Runs at each start, after it was recorded: a test pushes the engine's stages from here.
    std::function<void()> onStart;

private:
    BroadcastStream<QString> m_stages{QStringLiteral("fake stages")};
    BroadcastStream<QString> m_stageErrors{QStringLiteral("fake stage errors")};
    BroadcastStream<VpnStatusEvent> m_status{QStringLiteral("fake status")};
};

} // namespace velmo::test
