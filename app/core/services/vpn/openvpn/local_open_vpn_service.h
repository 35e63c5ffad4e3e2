#pragma once

#include "core/models/vpn_status.h"
#include "core/services/vpn/openvpn/local_open_vpn_binary_resolver.h"
#include "core/services/vpn/openvpn/local_open_vpn_cleanup.h"
#include "core/services/vpn/openvpn/local_open_vpn_config_setup.h"
#include "core/services/vpn/openvpn/local_open_vpn_file_monitor.h"
#include "core/services/vpn/openvpn/local_open_vpn_management_client.h"
#include "core/services/vpn/openvpn/local_open_vpn_process.h"
#include "core/services/vpn/openvpn/local_open_vpn_process_exit_handler.h"
#include "core/services/vpn/openvpn/local_open_vpn_startup_watchdog.h"
#include "core/services/vpn/openvpn/local_open_vpn_stream_handler.h"
#include "core/services/vpn/openvpn/local_open_vpn_usage_tracker.h"
#include "core/services/vpn/vpn_status_event.h"
#include "core/utils/async_utils.h"
#include "core/utils/broadcast_stream.h"
#include "core/utils/clock.h"
#include "core/utils/tracked_tasks.h"
#include "platform/tunnel_resolvers.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmo {

struct LocalOpenVpnServiceTimings {
    // Between clearing old routes and starting OpenVPN: Windows' route table needs a moment to
    // settle; `ip` has finished deleting when it returns, so nothing is waited for here.
#ifdef Q_OS_WIN
    std::chrono::milliseconds settleBeforeStart = std::chrono::seconds(1);
#else
    std::chrono::milliseconds settleBeforeStart{0};
#endif
    // How long an orderly stop waits before it kills.
    std::chrono::milliseconds terminateGrace = std::chrono::seconds(10);
    std::chrono::milliseconds killGrace = std::chrono::seconds(2);
    std::chrono::milliseconds afterStartCheck{250};
    LocalOpenVpnFileMonitorTimings fileMonitor;
    LocalOpenVpnStartupWatchdogTimings startupWatchdog;
    LocalOpenVpnManagementTimings management;
    LocalOpenVpnUsageTrackerTimings usage;
    LocalOpenVpnCleanupTimings cleanup;
};

// What the engine uses of the tunnel adapter's care. The defaults do nothing.
struct LocalOpenVpnTapHooks {
    std::function<void()> startHealthMonitoring = [] {};
    std::function<void()> stopHealthMonitoring = [] {};
    // A device failure line for the automatic recovery, which reports on its own.
    std::function<void(const QString&)> handleCorruption = [](const QString&) {};
    std::function<QCoro::Task<void>()> checkHealth = []() -> QCoro::Task<void> { co_return; };
    std::function<bool()> isManualReinstallInProgress = [] { return false; };
    // Stops the monitoring and settles once the checks and recoveries the care started ended.
    std::function<QCoro::Task<void>()> settle = []() -> QCoro::Task<void> { co_return; };
};

// What the tunnel adapter's care may do to the engine that made it.
struct LocalOpenVpnTapEngine {
    std::function<QString()> currentState;
    std::function<void(const QString& state)> updateState;
    std::function<QCoro::Task<void>()> forceDisconnect;
    // Adds an error text to the engine's status stream.
    std::function<void(const QString& error)> emitError;
};

// Records each OpenVPN child with whoever stops leftovers when the program ends.
struct LocalOpenVpnChildTracking {
    std::function<void(qint64 pid)> track = [](qint64) {};
    std::function<void(qint64 pid)> untrack = [](qint64) {};
};

struct LocalOpenVpnServiceOptions {
    // Where OpenVPN and the profile folder are; the installed program by default.
    std::function<QCoro::Task<OpenVpnPaths>()> resolvePaths;
    LocalOpenVpnTapHooks tap;
    // Makes the tunnel adapter's care when the engine wires its handlers; it then replaces `tap`.
    std::function<LocalOpenVpnTapHooks(const LocalOpenVpnTapEngine& engine)> makeTap;
    LocalOpenVpnChildTracking children;
    // How OpenVPN is started; from the environment when not given.
    std::optional<LocalOpenVpnChildSetup> childSetup;
    // Words put before OpenVPN's program; tests only.
    QStringList programPrefix;
    ProgramRunner programRunner = systemProgramRunner();
    // Makes the tunnel's resolvers answer the machine's lookups while connected; none leaves
    // the machine's DNS alone.
    std::shared_ptr<TunnelResolvers> tunnelResolvers;
    // The loopback port OpenVPN's management interface listens on; a free one by default. Tests
    // give the port a stand-in already holds, so no other program can take it in between.
    std::function<quint16()> reserveManagementPort = &LocalOpenVpnManagementClient::reservePort;
    const Clock* clock = &Clock::system();
    LocalOpenVpnServiceTimings timings;
};

// The OpenVPN engine: runs and supervises one OpenVPN process for one connection at a time,
// and says what state the tunnel is in.
class LocalOpenVpnService {
public:
    explicit LocalOpenVpnService(LocalOpenVpnServiceOptions options = {});
    ~LocalOpenVpnService();
    LocalOpenVpnService(const LocalOpenVpnService&) = delete;
    LocalOpenVpnService& operator=(const LocalOpenVpnService&) = delete;

    QCoro::Task<void> initialize();
    // Undoes what a run that ended by a crash or a kill may have left on the machine (its
    // lookups redirected). Runs once: after the start's first frame, or at the first connect if
    // that comes sooner; every connect waits for it to end, so it never removes what a connect
    // set up.
    QCoro::Task<void> cleanUpAfterEarlierRun();
    QCoro::Task<void> connectWithConfig(QString profile, QString password, QString serverAlias,
                                        QString username);
    QCoro::Task<void> disconnect();
    QCoro::Task<void> forceDisconnect();
    QCoro::Task<void> refreshUsageStats();
    void restartUsageTrackingIfNeeded();
    QCoro::Task<void> dispose();

    BroadcastStream<QString>& stateStream() { return m_stateStream; }
    BroadcastStream<VpnStatusEvent>& statusStream() { return m_statusStream; }

    const QString& state() const { return m_state; }
    bool hasProcess() const { return m_process != nullptr; }
    std::optional<qint64> processId() const;
    const std::optional<OpenVpnPaths>& paths() const { return m_paths; }
    bool isSupervisingStart() const;
    // The DNS servers the running tunnel's server pushed, as its log shows them; none without
    // a running OpenVPN.
    QStringList pushedDnsServers() const;
    // Resolvers that replace the pushed ones for the next connections; empty for the pushed.
    void setDnsOverride(QStringList resolvers) { m_dnsOverride = std::move(resolvers); }
    // The resolvers that answer the machine's lookups now; empty when the tunnel sets none.
    const QStringList& dnsServersInForce() const { return m_dnsInForce; }

private:
    QCoro::Task<void> startOpenVpnProcess(SealedMemoryFile config, std::optional<QString> authPath);
    void startFileMonitors();
    void startStartupWatchdog();
    void onStartupWatchdogTrip(qint64 inactiveSeconds);
    void markActivity();
    void afterStartCheck();
    void onConnected();
    void onStatusDisconnected();
    void updateState(const QString& state);
    // A state OpenVPN's output or files report; only "disconnected" once its process is gone.
    void updateStateFromOutput(const QString& state);
    void startUsageTracking();
    QCoro::Task<void> useTunnelResolvers(quint64 start);
    QCoro::Task<void> releaseTunnelResolvers();
    // The one run of cleanUpAfterEarlierRun.
    QCoro::Task<void> releaseEarlierRunLeftovers();
    void startManagementConnect();
    QCoro::Task<void> reachManagement(Completer<bool> outcome);
    QCoro::Task<void> connectManagementSocket();
    QCoro::Task<void> stopProcess(bool orderly);
    QCoro::Task<void> cleanup();
    QCoro::Task<void> resetAfterConnectFailure();
    void wipeAuthFiles();
    void resetUsageCounters();
    void emitError(const QString& text);
    QCoro::Task<std::optional<QString>> resolveExitErrorMessage(int code);
    std::shared_ptr<LocalOpenVpnProcess> takeProcess();

    LocalOpenVpnServiceOptions m_options;
    LocalOpenVpnChildSetup m_childSetup;
    const Clock& m_clock;
    std::shared_ptr<LocalOpenVpnProcess> m_process;
    QString m_state = QStringLiteral("disconnected");
    bool m_manualDisconnect = false;
    LocalOpenVpnStartupWatchdog m_startupWatchdog;
    std::optional<qint64> m_processStartMs;
    quint64 m_startCount = 0;
    quint64 m_attemptCount = 0;
    // The tear-down of the machine's side for one connect attempt, shared by its clean-ups.
    struct TearDown {
        quint64 attempt = 0;
        Completer<void> done;
    };
    std::optional<TearDown> m_tearDown;
    // The clean-up after an earlier run, once it has started.
    std::optional<Completer<void>> m_earlierRunCleanup;
    std::optional<qint64> m_lastActivityMs;
    std::optional<QString> m_connectionId;
    BroadcastStream<QString> m_stateStream{QStringLiteral("OpenVPN state")};
    BroadcastStream<VpnStatusEvent> m_statusStream{QStringLiteral("OpenVPN status")};
    LocalOpenVpnFileMonitor m_fileMonitor;
    std::optional<OpenVpnPaths> m_paths;
    std::unique_ptr<LocalOpenVpnConfigSetup> m_configSetup;
    std::unique_ptr<LocalOpenVpnUsageTracker> m_usageTracker;
    std::unique_ptr<LocalOpenVpnManagementClient> m_managementClient;
    std::optional<quint16> m_managementPort;
    // Whether this start's management interface was reached; none before the start.
    std::optional<Completer<bool>> m_managementReached;
    std::optional<ManagementPasswordFile> m_managementPassword;
    std::optional<QString> m_authFilePath;
    std::unique_ptr<LocalOpenVpnStreamHandler> m_streamHandler;
    std::unique_ptr<LocalOpenVpnProcessExitHandler> m_exitHandler;
    QStringList m_dnsOverride;
    QStringList m_dnsInForce;
    // The start whose tunnel got its resolvers asked for, so that a second "connected" report
    // does not ask again.
    quint64 m_resolversStart = 0;
    // Gone with the engine, so a timer that outlives it does nothing.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
    TrackedTasks m_work;
};

} // namespace velmo
