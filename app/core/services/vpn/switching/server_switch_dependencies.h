#pragma once

#include "core/models/vpn_server.h"
#include "core/services/vpn/switching/switch_connect_facade.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmo {

class LoadingStateManager;
class MainScreenServerPort;
class MainScreenSwitchingPort;
class PulseAnimationPort;
class ServerListStore;
class ServerSwitchStateStore;
class SwitchVpnPort;

// The collaborators of a switch, handed over by the home screen when it builds the
// switching service; the home screen and the app own them.
struct ServerSwitchDependencies {
    MainScreenSwitchingPort* stateProvider = nullptr;
    LoadingStateManager* loadingStateManager = nullptr;
    PulseAnimationPort* animationManager = nullptr;
    MainScreenServerPort* serverCoordinator = nullptr;
    SwitchVpnPort* vpnService = nullptr;
    // Stores the server's id as the last selected one; swallows its own errors.
    std::function<QCoro::Task<void>(VpnServer)> saveSelectedServer;
    SwitchConnectFacade* switchConnect = nullptr;
    // True for "connected" and "paused".
    std::function<bool(const QString& vpnState)> isConnectedState;
    // Asks the home screen to show a state.
    std::function<void(const QString& vpnState)> requestVpnState;
};

// The per-service memory of the switches; not persisted.
struct SwitchSession {
    // On the monotonic clock: when the last call that passed the debounce arrived.
    std::optional<qint64> lastAcceptedTapAtMs;
    // The switch that owns this record; handlers of older runs compare and step aside.
    std::optional<QString> activeSwitchId;
};

// The state of one switch run, shared by its setup and phases and by the seamless connects
// they start, which may finish after the run.
class SwitchRunContext : public std::enable_shared_from_this<SwitchRunContext> {
public:
    SwitchRunContext(VpnServer target, QString fromServerId, QString switchId);

    VpnServer target;
    QString fromServerId;
    QString switchId;
    bool aborted = false;
    // A seamless connect was started for this run.
    bool kickoffStarted = false;
    // The started seamless connect has not finished.
    bool inFlight = false;
    // The last seamless connect finished without success and without being suppressed.
    bool needsRetry = false;

    void beginSeamlessKickoff();
    void completeSeamlessKickoff(bool success, bool suppressed = false);
    // Begins now and completes when the pending connect answers or fails; then tells
    // `settled` the call's own failure, or null when it answered. `keepAlive` is held until
    // then.
    void trackSeamlessKickoff(QCoro::Task<SwitchConnectResult> pending,
                              std::function<void(std::exception_ptr)> settled = {},
                              std::shared_ptr<void> keepAlive = nullptr);
};

// Ends a switch without any recovery.
class SwitchAbortedException : public std::exception {
public:
    explicit SwitchAbortedException(QString reason);
    const QString& reason() const { return m_reason; }
    QString toString() const;
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_reason;
    std::string m_what;
};

// A switch refused before it started (an inactive target, the switch lock refusing); it
// reaches the caller as it is, never through the recovery that may report success.
class SwitchRefusedException : public std::exception {
public:
    explicit SwitchRefusedException(QString message);
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_message;
    std::string m_what;
};

struct ServerSwitchTimings {
    std::chrono::milliseconds debounce = std::chrono::milliseconds(150);
    std::chrono::milliseconds preflightLimit = std::chrono::seconds(5);
    std::chrono::milliseconds disconnectWait = std::chrono::seconds(5);
    std::chrono::milliseconds unobservedPause = std::chrono::milliseconds(300);
    std::chrono::milliseconds guardLimit = std::chrono::seconds(3);
    std::chrono::milliseconds guardPoll = std::chrono::milliseconds(150);
    // The reconnect phase: the engine poll, the wait for the target and the watchdogs' look.
    std::chrono::milliseconds baselinePoll = std::chrono::milliseconds(200);
    std::chrono::milliseconds connectedWait = std::chrono::seconds(45);
    std::chrono::milliseconds watchdogDelay = std::chrono::seconds(1);
    // The failure handling: the pause before its one retry, the retry's wait, the rescue's.
    std::chrono::milliseconds retryDelay = std::chrono::seconds(1);
    std::chrono::milliseconds retryWait = std::chrono::seconds(45);
    std::chrono::milliseconds rescueWait = std::chrono::seconds(8);
};

// The target's OpenVPN profile before anything is disconnected: whether it is cached, and a
// quick fetch that answers whether a non-empty profile is now there.
struct SwitchProfilePreflight {
    std::function<QCoro::Task<bool>(QString serverId)> isCached;
    std::function<QCoro::Task<bool>(QString serverId)> fetch;
};

// The catalog a switch reads after a failure or an unexpected server: the process-wide ones
// when left out.
struct SwitchServerCatalog {
    // The server-list cache's server of that id.
    std::function<std::optional<VpnServer>(const QString& id)> serverById;
    ServerListStore* listStore = nullptr;
    ServerSwitchStateStore* switchStore = nullptr;
};

// The reconnect phase and the outer recovery, wired in by their owners.
struct SwitchLaterPhases {
    // Brings the target up after the disconnect phase; its failures go to the lock's caller.
    std::function<QCoro::Task<void>(std::shared_ptr<SwitchRunContext>)> reconnect;
    // Completes normally when it overcame the failure; otherwise rethrows it.
    std::function<QCoro::Task<void>(VpnServer target, std::exception_ptr error)> recoverFailure;
};

} // namespace velmo
