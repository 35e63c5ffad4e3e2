#pragma once

#include "core/models/connection_flow.h"
#include "core/models/server.h"
#include "core/models/vpn_config.h"
#include "core/models/vpn_connection_state.h"
#include "core/models/vpn_platform_stage.h"
#include "core/utils/clock.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace velmo {

struct AuthData;

// The one mutable record of the tunnel's state on the application side. The VPN service
// makes it once and hands the same record to every collaborator, which read and write its
// fields directly; it has no behaviour and no lock.
struct VpnRuntimeState {
    // Written only through the service's connection-state update and the restore.
    VpnConnectionState connectionState = VpnConnectionState::disconnected;
    QString vpnState = VpnStage::disconnected;
    QString previousVpnState = VpnStage::disconnected;
    // The selected or connected server.
    std::optional<Server> connectedServer;
    std::optional<VpnConfig> lastConfig;
    // The tunnel session of the current connect.
    std::shared_ptr<const AuthData> authData;
    std::optional<ConnectionFlow> connectionFlow;
    bool isConnecting = false;
    bool isDisconnecting = false;
    // A switch announced by its started event and not yet completed.
    bool isSwitchingServer = false;
    std::optional<QString> switchTargetServerId;
    // Start of the running connected slice, local time.
    std::optional<QDateTime> connectedAt;
    // Both clocks read when the running slice began, so its length is measured on the
    // monotonic clock. Stands only while its wall time equals connectedAt; a start restored
    // from disk has none and is measured on the wall clock.
    std::optional<ClockReading> connectedAtReading;
    // Connected time of the slices already committed.
    std::chrono::milliseconds accumulatedConnectionTime{0};
    std::optional<QString> lastError;
    bool disconnectCompletedPublished = false;
    bool isInitialized = false;
    bool initialSyncComplete = false;
    bool isForceDisconnecting = false;
    // A disconnect was asked for while a connect may still run; the connect aborts on it.
    bool connectCancelRequested = false;
    // Each disconnect request that set the flag above. The teardown it starts clears the flag
    // again, so a connect in flight tells its own cancel by this count.
    quint64 connectCancelRequests = 0;
    bool staleConfigRetryUsed = false;
    bool partnerAuthRetryUsed = false;
    std::optional<QString> lastDisconnectOrigin;
    std::optional<QDateTime> lastDisconnectAt;
    // The error text for the screens.
    std::optional<QString> errorMessage;
    bool isAnimating = false;
    // "reconnect" stages seen in the current attempt.
    int reconnectCycleCount = 0;
    // The engine reached wait_connection, authenticating or connected in this attempt.
    bool handshakeProgressed = false;
    qint64 bytesIn = 0;
    qint64 bytesOut = 0;
};

} // namespace velmo
