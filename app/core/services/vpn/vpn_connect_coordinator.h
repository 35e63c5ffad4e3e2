#pragma once

#include "core/models/auth_models.h"
#include "core/models/server.h"
#include "core/models/vpn_connection_state.h"
#include "core/services/vpn/vpn_connect_config_loader.h"
#include "core/utils/async_utils.h"
#include "core/utils/clock.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace velmo {

class AuthService;
class OptimizedConnectionFlowService;
class PlatformVpnService;
class StandardizedConfigCacheService;
class UnifiedLockService;
struct VpnRuntimeState;

// How the connect pipeline reaches back into the VPN service without holding it.
struct VpnConnectCallbacks {
    std::function<bool()> canConnect;
    std::function<QCoro::Task<bool>()> isActuallyConnected;
    std::function<QCoro::Task<void>()> synchronizeWithActualState;
    std::function<void(VpnConnectionState)> updateConnectionState;
    std::function<void(const QString& stage, const QString& origin)> handleVpnStateChange;
    std::function<QCoro::Task<void>(std::exception_ptr error)> handleConnectionError;
    std::function<QCoro::Task<void>(bool force, std::optional<QString> origin)> disconnectVpn;
    std::function<void(const QString& reason)> abortConnectAttempt;
    std::function<void(const QString& reason)> resetConnectAttemptFlags;
    std::function<void()> startConnectionTimeout;
};

// Where a connect gets its server's profile: the loader for the connect itself, and a fresh
// download for the one retry with a new profile.
struct VpnConnectProfileSource {
    std::function<QCoro::Task<VpnConnectLoad>(Server server, bool refreshPartnerCredentials)>
        loadForConnect;
    // Drops the cached profile and downloads it anew; none when nothing came.
    std::function<QCoro::Task<std::optional<QString>>(QString serverId)> downloadFreshProfile;

    static VpnConnectProfileSource fromCache(StandardizedConfigCacheService& cache,
                                             AuthService& auth);
};

struct VpnConnectTimings {
    // The stage "prepare" is shown and a cancel is looked for without a fixed pause.
    std::chrono::milliseconds afterPrepare = std::chrono::milliseconds(0);
    // When the platform is still up at the start: during a switch, and after the clean-up.
    std::chrono::milliseconds switchSettle = std::chrono::milliseconds(150);
    std::chrono::milliseconds afterPreConnectCleanup = std::chrono::milliseconds(500);
    // State changes end the wait at once; the poll is the fallback.
    std::chrono::milliseconds waitPoll = std::chrono::milliseconds(150);
    std::chrono::milliseconds waitDeadline = std::chrono::seconds(50);
};

// One connect: the preconditions, the connect lock, the stages "connecting" and "prepare",
// the profile and credentials, the platform start, and the wait until the state controller
// has resolved the attempt; at most one retry with new partner credentials and one with a
// fresh profile.
class VpnConnectCoordinator {
public:
    using Timings = VpnConnectTimings;

    VpnConnectCoordinator(UnifiedLockService& locks, OptimizedConnectionFlowService& flow,
                          PlatformVpnService& platform, VpnRuntimeState& runtime,
                          VpnConnectCallbacks callbacks, VpnConnectProfileSource profiles,
                          const Clock& clock = Clock::system(), Timings timings = {});
    ~VpnConnectCoordinator();
    VpnConnectCoordinator(const VpnConnectCoordinator&) = delete;
    VpnConnectCoordinator& operator=(const VpnConnectCoordinator&) = delete;

    // Completes when connected, already in place, or cancelled by a disconnect request.
    QCoro::Task<void> connect(AuthData session, Server server);
    // The runtime state changed: the wait for the attempt's outcome looks again now rather
    // than at its next poll.
    void noteStateChange();

private:
    QVariantMap preConnectionState(const QString& connectionId) const;
    // Throws the refusals that find an attempt under way; answers the refusal of a state that
    // nothing backs, or none.
    std::exception_ptr checkPreconditions(bool switchActive) const;
    QCoro::Task<void> runAttempt(AuthData session, Server server, QVariantMap preState,
                                 QString connectionId, std::shared_ptr<bool> bodyStarted);
    QCoro::Task<bool> alreadyInPlace(bool switchActive, Server target);
    QCoro::Task<void> runLocked(QString connectionId);
    QCoro::Task<void> executeConnectPipeline(QString connectionId);
    QCoro::Task<void> waitForConnectAttemptResolution();
    QCoro::Task<void> stateChangeOrPoll();
    bool isConnectAttemptTerminal() const;
    bool isCancelRequested() const;
    QCoro::Task<bool> maybeRetryPartnerAuthFailed(std::exception_ptr error, QString connectionId);
    QCoro::Task<bool> maybeRetryWithFreshConfig(std::exception_ptr error, QString connectionId);
    QString stateText() const;

    UnifiedLockService& m_locks;
    OptimizedConnectionFlowService& m_flow;
    PlatformVpnService& m_platform;
    VpnRuntimeState& m_runtime;
    VpnConnectCallbacks m_callbacks;
    VpnConnectProfileSource m_profiles;
    const Clock& m_clock;
    Timings m_timings;
    // A call past its preconditions; a second one is refused until it ends.
    bool m_attemptInFlight = false;
    // The runtime's count of cancel requests when the attempt in flight began.
    quint64 m_cancelsAtStart = 0;
    // Opened by a state change while the outcome is awaited.
    std::optional<Completer<void>> m_stateChanged;
};

} // namespace velmo
