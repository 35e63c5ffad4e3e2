/*
 * Runs one OpenVPN child process per connect attempt and turns what it reports into one state
 * string, "connecting", "connected" or "disconnected". That state is broadcast on the state
 * stream, while errors and usage go out on the status stream. initialize builds the helpers
 * (config setup, usage tracker, management client, exit and stream handlers) and wires them back
 * to the service through lambdas that capture this, so it must finish before connectWithConfig. A
 * connect waits for the earlier-run clean-up, clears any stale process, seals the profile, writes
 * credentials and starts the process; output lines, the log and status files, the management
 * interface and a startup watchdog then all feed updateState. Two counters keep attempts apart:
 * m_startCount ties callbacks to one process start, and m_attemptCount ties the machine-side
 * tear-down to one attempt, so late events of an earlier start are dropped and the tear-down runs
 * once per attempt.
 */
#include "core/services/vpn/openvpn/local_open_vpn_service.h"

#include "core/events/app_event_bus.h"
#include "core/exceptions/platform_errors.h"
#include "core/services/vpn/openvpn/local_open_vpn_log_parser.h"
#include "core/services/vpn/openvpn/local_open_vpn_names.h"
#include "core/services/vpn/openvpn/local_open_vpn_process_runner.h"
#include "core/utils/async_utils.h"
#include "core/utils/debug_trace.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/run_once.h"
#include "core/utils/uncaught_errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velmo {

namespace {

// Tag for debug traces; lines written through AppLogger use kCategory instead.
const QString kSource = QStringLiteral("LocalOpenVpnService");
const QString kCategory = QStringLiteral("vpn");
// The three state texts kept in m_state and broadcast; every state comparison in the engine is
// against these exact strings.
const QString kConnected = QStringLiteral("connected");
const QString kDisconnected = QStringLiteral("disconnected");
const QString kConnecting = QStringLiteral("connecting");

// Exit callback for a process whose start is no longer the current one: it only traces the code,
// so the current exit handler never sees it.
QCoro::Task<void> ignoreExit(int code)
{
    debugTrace(QStringLiteral("Exit %1 of an earlier OpenVPN process ignored").arg(code), kSource);
    co_return;
}

} // namespace

// m_clock binds to the clock pointer inside the moved options, so that pointer must not be null;
// the watchdog and file monitor take their timings from the same options.
LocalOpenVpnService::LocalOpenVpnService(LocalOpenVpnServiceOptions options)
    : m_options(std::move(options)), m_clock(*m_options.clock),
      m_startupWatchdog(m_clock, m_options.timings.startupWatchdog),
      m_fileMonitor(m_options.timings.fileMonitor)
{
    // Without an injected resolver, paths come from LocalOpenVpnBinaryResolver.
    if (!m_options.resolvePaths)
        m_options.resolvePaths = [] { return LocalOpenVpnBinaryResolver::resolvePaths(); };
}

// Only untracks the child's pid; stopping the process is left to disconnect, forceDisconnect or
// dispose.
LocalOpenVpnService::~LocalOpenVpnService()
{
    if (m_process)
        m_options.children.untrack(m_process->pid());
}

std::optional<qint64> LocalOpenVpnService::processId() const
{
    if (!m_process)
        return std::nullopt;
    return m_process->pid();
}

// Both supervisors are cancelled or disposed by updateState once the state reaches connected or
// disconnected, so this turns false at either end state.
bool LocalOpenVpnService::isSupervisingStart() const
{
    return m_startupWatchdog.isActive() || m_fileMonitor.isMonitoring();
}

// Every helper built here calls back into this object, so the service must outlive them; the order
// matters only where noted below.
QCoro::Task<void> LocalOpenVpnService::initialize()
{
    // Paths come first because the config setup and the usage tracker are both rooted at the
    // profile folder.
    const OpenVpnPaths paths = co_await m_options.resolvePaths();
    // An injected child setup wins; otherwise one made for the running program is used.
    m_childSetup =
        m_options.childSetup ? *m_options.childSetup : LocalOpenVpnChildSetup::forThisProgram();
    m_configSetup = std::make_unique<LocalOpenVpnConfigSetup>(paths.profileDir);
    // The tracker reads the live state through a lambda rather than a copy, pushes each status
    // onto the status stream with no error attached, and starts the adapter's health monitoring
    // through the third hook.
    m_usageTracker = std::make_unique<LocalOpenVpnUsageTracker>(
        paths.profileDir,
        LocalOpenVpnUsageCallbacks{[this] { return m_state; },
                                   [this](const VpnStatus& status) {
                                       m_statusStream.add({status, std::nullopt});
                                   },
                                   [this] { m_options.tap.startHealthMonitoring(); }},
        m_clock, LocalOpenVpnUsageTracker::DeviceReader{}, m_options.timings.usage);
    m_managementClient = std::make_unique<LocalOpenVpnManagementClient>(
        [this](qint64 bytesIn, qint64 bytesOut) {
            // The interface is reached while the tunnel still comes up; its counts are the
            // tunnel's traffic once it is connected.
            if (m_state == kConnected)
                m_usageTracker->applyManagementByteCounts(bytesIn, bytesOut);
        },
        m_clock, m_options.timings.management);
    // The management interface's own connected notice drives onConnected only when the state is
    // not yet connected, so a repeat notice does nothing.
    m_managementClient->onTunnelConnected([this] {
        if (m_state != kConnected)
            onConnected();
    });
    m_paths = paths;
    // The paths are already stored when a missing binary throws the StateError.
    if (!QFileInfo::exists(paths.openVpnPath))
        throw StateError(QStringLiteral("OpenVPN binary not found at: %1").arg(paths.openVpnPath));

    // makeTap replaces the default no-op hooks; the handlers below reach m_options.tap through
    // this at call time, so they use the replaced hooks.
    if (m_options.makeTap)
        m_options.tap = m_options.makeTap(LocalOpenVpnTapEngine{
            [this] { return m_state; }, [this](const QString& state) { updateState(state); },
            [this] { return forceDisconnect(); },
            [this](const QString& text) { emitError(text); }});
    // The exit handler can read and set m_manualDisconnect, which stopProcess raises before it
    // signals the process.
    m_exitHandler = std::make_unique<LocalOpenVpnProcessExitHandler>(LocalOpenVpnExitCallbacks{
        [this] { return m_state; }, [this] { return m_manualDisconnect; },
        [this](bool manual) { m_manualDisconnect = manual; },
        [this] { m_startupWatchdog.cancel(); }, [this] { resetUsageCounters(); },
        [this](const QString& state) { updateState(state); }, [this] { return cleanup(); },
        [this](const QString& text) { emitError(text); },
        [this](int code) { return resolveExitErrorMessage(code); },
        [this] { return m_options.tap.isManualReinstallInProgress(); }});
    // Output states reach m_state only through updateStateFromOutput, so a line read after the
    // process is gone cannot raise the state again.
    m_streamHandler = std::make_unique<LocalOpenVpnStreamHandler>(LocalOpenVpnStreamCallbacks{
        [this](const QString& state) { updateStateFromOutput(state); },
        [this] { resetUsageCounters(); }, [this] { return cleanup(); },
        [this] { startUsageTracking(); }, [this](const QString& text) { emitError(text); },
        [this](const QString& line) { m_options.tap.handleCorruption(line); },
        [this] { return m_options.tap.checkHealth(); }, [] { return true; },
        [this] { return m_options.tap.isManualReinstallInProgress(); }});
}

QCoro::Task<void> LocalOpenVpnService::cleanUpAfterEarlierRun()
{
    // runOnce keeps its completion in m_earlierRunCleanup; connects share that one run, and
    // dispose waits on it too.
    return runOnce(m_earlierRunCleanup, [this] { return releaseEarlierRunLeftovers(); });
}

QCoro::Task<void> LocalOpenVpnService::releaseEarlierRunLeftovers()
{
    // Failures are logged, never thrown; describeException turns whatever was thrown, std or not,
    // into text.
    try {
        co_await releaseTunnelResolvers();
    } catch (...) {
        // A connect goes on: its own clean-up tries again when it ends.
        AppLogger::warning(QStringLiteral("Clean-up after an earlier run failed: ") +
                               describeException(std::current_exception()),
                           kCategory);
    }
}

// Throws when not initialized or already connected; any later failure wipes credentials, resets
// the run and rethrows the original exception.
QCoro::Task<void> LocalOpenVpnService::connectWithConfig(QString profile, QString password,
                                                         QString serverAlias, QString username)
{
    // Only the profile's length is logged, never its text or the credentials.
    AppLogger::info(
        QStringLiteral("OpenVPN connectWithConfig: configLength=%1").arg(profile.size()),
        kCategory);
    if (!m_paths)
        throw StateError(QStringLiteral("LocalOpenVpnService is not initialized"));
    // Neither the routes nor the resolvers of this connect are set while an earlier run's
    // leftovers are still being removed.
    co_await cleanUpAfterEarlierRun();
    // Only a connected process refuses a new connect; one still connecting, or not yet reaped, is
    // killed and replaced.
    if (m_process && m_state == kConnected)
        throw StateError(QStringLiteral("VPN connection already established"));
    if (m_process) {
        AppLogger::info(QStringLiteral("Clearing stale OpenVPN process before reconnect (state=%1)")
                            .arg(m_state),
                        kCategory);
        co_await forceDisconnect();
    }
    resetUsageCounters();
    // What this attempt sets up (files, process, device) is torn down anew.
    ++m_attemptCount;
    // The id is the clock's millisecond reading as text, e.g. a reading of 42000 gives "42000"; it
    // tags progress events and transition logs until a stop resets it.
    const QString connectionId = QString::number(m_clock.nowMs());
    m_connectionId = connectionId;
    auto& bus = AppEventBus::instance();
    // The exception is kept and rethrown after the awaits below, because C++ does not allow
    // co_await inside a catch handler.
    std::exception_ptr failure;
    try {
        updateState(kConnecting);
        bus.emitVpnConnectionProgress(connectionId, serverAlias, QStringLiteral("initializing"),
                                      0.1);
        bus.emitVpnConnectionProgress(connectionId, serverAlias, QStringLiteral("configuring"),
                                      0.3);
        // The profile is sealed into a memory file before any route or process work, so a bad
        // profile fails before the machine is touched.
        SealedMemoryFile config = LocalOpenVpnConfigSetup::sealProfile(serverAlias, profile);
        // A certificate-only profile has no user name, and so no credential file.
        m_authFilePath = m_configSetup->createAuthFile(serverAlias, username, password);
        if (!m_authFilePath)
            AppLogger::info(QStringLiteral("OpenVPN using inline auth-user-pass from profile (no "
                                           "external auth file)"),
                            kCategory);
        // Conflicting routes are cleared through programRunner; the settle delay after it is zero
        // unless the timings set one.
        co_await LocalOpenVpnConfigSetup::clearConflictingRoutes(m_options.programRunner);
        if (m_options.timings.settleBeforeStart.count() > 0)
            co_await delayFor(m_options.timings.settleBeforeStart);
        AppLogger::info(QStringLiteral("OpenVPN starting process with config and auth files"),
                        kCategory);
        bus.emitVpnConnectionProgress(connectionId, serverAlias, QStringLiteral("connecting"), 0.7);
        // Arguments built apart: g++ 12 destroys a temporary of an awaited call twice.
        const std::optional<QString> authPath = m_authFilePath;
        co_await startOpenVpnProcess(std::move(config), authPath);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // Credentials go first, then resetAfterConnectFailure undoes the process or the machine side,
    // whichever exists.
    wipeAuthFiles();
    co_await resetAfterConnectFailure();
    std::rethrow_exception(failure);
}

// On failure the state drops to disconnected before the error leaves, and connectWithConfig's own
// recovery then runs on top of that.
QCoro::Task<void> LocalOpenVpnService::startOpenVpnProcess(SealedMemoryFile config,
                                                           std::optional<QString> authPath)
{
    std::exception_ptr failure;
    try {
        // Each start takes a fresh port and management password file; reachManagement later
        // connects with this same pair.
        m_managementPort = m_options.reserveManagementPort();
        m_managementPassword = m_configSetup->createManagementPasswordFile();
        LocalOpenVpnLaunch launch;
        launch.authFilePath = authPath;
        launch.clearLogs = [this] { m_configSetup->clearOpenVpnLogs(); };
        launch.config = std::move(config);
        launch.managementPort = *m_managementPort;
        launch.managementPasswordFile = m_managementPassword->path;
        launch.onActivity = [this] { markActivity(); };
        // The weak_ptr to m_lifetime fails to lock once the service is destroyed, so a delayed
        // check that fires late does nothing.
        launch.onDelayedCheck = [this, alive = std::weak_ptr<int>(m_lifetime)] {
            if (alive.lock())
                afterStartCheck();
        };
        // A late exit of an earlier attempt's process must not end this one.
        launch.onExit = [this, start = ++m_startCount](int code) {
            // E.g. start 1 is replaced by start 2, so m_startCount becomes 2; start 1's late exit
            // with code 1 goes to ignoreExit, and only start 2's exit reaches the handler.
            return start == m_startCount ? m_exitHandler->handle(code) : ignoreExit(code);
        };
        launch.onStderr = [this](QString line) { return m_streamHandler->handleStderr(line); };
        launch.onStdout = [this](QString line) { return m_streamHandler->handleStdout(line); };
        launch.openVpnPath = m_paths->openVpnPath;
        launch.profileDir = m_paths->profileDir;
        launch.startFileMonitors = [this] { startFileMonitors(); };
        launch.startStartupWatchdog = [this] { startStartupWatchdog(); };
        launch.childSetup = m_childSetup;
        // Background work the runner asks for joins m_work, which dispose waits on.
        launch.startWork = [this](QCoro::Task<void> work, const QString& context) {
            m_work.start(std::move(work), context);
        };
        launch.programPrefix = m_options.programPrefix;
        launch.delayedCheck = m_options.timings.afterStartCheck;
        launch.routeIpv6 = LocalOpenVpnProcessRunner::hostHasIpv6();
        // Taken before the awaited start and later used as the first activity time, so the
        // watchdog measures inactivity from the launch.
        m_processStartMs = m_clock.monotonicMs();
        auto process = co_await LocalOpenVpnProcessRunner::start(std::move(launch));
        // The pid is tracked before m_process is set; takeProcess untracks it again.
        m_options.children.track(process->pid());
        m_process = process;
        m_lastActivityMs = m_processStartMs;
        // The management connect begins right after the start, before the tunnel is up.
        startManagementConnect();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // Counters reset and the state drops to disconnected before the error propagates.
    resetUsageCounters();
    updateState(kDisconnected);
    std::rethrow_exception(failure);
}

// Runs afterStartCheck after start (250 ms by default) and reasserts connecting unless an end
// state was reached; updateState drops it when already connecting.
void LocalOpenVpnService::afterStartCheck()
{
    if (m_process && m_state != kConnected && m_state != kDisconnected)
        updateState(kConnecting);
}

// Watches two files in the profile folder: the log for activity, a connected report and failure
// lines, and the status file for connected and disconnected.
void LocalOpenVpnService::startFileMonitors()
{
    const QString profileDir = m_paths->profileDir;
    m_fileMonitor.startLogMonitoring(LocalOpenVpnLogWatch{
        [this] { return m_state; }, [this] { markActivity(); }, [this] { onConnected(); },
        // OpenVPN writes its failures to the log rather than to its output streams: the output
        // rules see them from here.
        [this](const QString& line) {
            // Each log line goes through the same rules as a stderr line, as tracked work, since
            // this callback is synchronous.
            m_work.start(m_streamHandler->handleStderr(line), QStringLiteral("OpenVPN log line"));
        },
        profileDir});
    m_fileMonitor.startStatusMonitoring(
        LocalOpenVpnStatusWatch{[this] { return m_state; }, [this] { onConnected(); },
                                [this] { onStatusDisconnected(); }, profileDir});
}

// The watchdog counts as done at either end state; otherwise it gets the last activity and process
// start times and reports the inactive seconds when it trips.
void LocalOpenVpnService::startStartupWatchdog()
{
    m_startupWatchdog.start(LocalOpenVpnStartupWatch{
        [this] { return m_state == kConnected || m_state == kDisconnected; },
        [this] { return m_lastActivityMs; },
        [this](qint64 seconds) { onStartupWatchdogTrip(seconds); },
        [this] { return m_processStartMs; }});
}

// Ends a start that went quiet: the process is asked to stop, the state drops, and clean-up runs
// in the background.
void LocalOpenVpnService::onStartupWatchdogTrip(qint64 inactiveSeconds)
{
    AppLogger::error(QStringLiteral("OpenVPN start watchdog triggered after %1s of inactivity")
                         .arg(inactiveSeconds),
                     kCategory);
    // Terminate is only requested here and not waited for; cleanup then kills whatever process
    // takeProcess still finds.
    if (m_process)
        m_process->terminate();
    resetUsageCounters();
    updateState(kDisconnected);
    // Started as tracked work because this callback cannot await; dispose waits for it.
    m_work.start(cleanup(), QStringLiteral("OpenVPN clean-up"));
}

void LocalOpenVpnService::markActivity()
{
    m_lastActivityMs = m_clock.monotonicMs();
}

// Shared by the management notice and both file monitors; a report after the process is gone is
// dropped by updateStateFromOutput.
void LocalOpenVpnService::onConnected()
{
    updateStateFromOutput(kConnected);
    startUsageTracking();
}

// With no resolvers configured the machine's DNS is left alone; the start argument pins this call
// to one process start.
QCoro::Task<void> LocalOpenVpnService::useTunnelResolvers(quint64 start)
{
    const std::shared_ptr<TunnelResolvers> resolvers = m_options.tunnelResolvers;
    if (!resolvers)
        co_return;
    // A non-empty override replaces the pushed servers, so the log is not read then; either list
    // is filtered by TunnelResolvers::ipv4Only.
    const QStringList servers =
        TunnelResolvers::ipv4Only(m_dnsOverride.isEmpty() ? pushedDnsServers() : m_dnsOverride);
    if (servers.isEmpty()) {
        AppLogger::warning(QStringLiteral("The tunnel names no DNS servers; lookups keep the "
                                          "system's resolvers"),
                           kCategory);
        co_return;
    }
    // alive is taken before the await because the service may be destroyed while use runs; the
    // check after it reads alive before any member.
    const std::weak_ptr<int> alive = m_lifetime;
    const QString device = LocalOpenVpnNames::tunnelDevice();
    try {
        // A std::exception from use is logged and ends the call, leaving m_dnsInForce untouched;
        // other exceptions propagate.
        co_await resolvers->use(device, servers);
    } catch (const std::exception& error) {
        AppLogger::error(QStringLiteral("Tunnel DNS servers could not be set: %1")
                             .arg(QString::fromUtf8(error.what())),
                         kCategory);
        co_return;
    }
    // The tunnel may have ended while the resolvers were being set.
    if (!alive.lock() || start != m_startCount || m_state != kConnected || !m_process) {
        // Servers set for a run that is no longer current are given back at once instead of being
        // recorded.
        co_await resolvers->release(device);
        co_return;
    }
    m_dnsInForce = servers;
    AppLogger::info(
        QStringLiteral("Tunnel DNS servers in use: %1").arg(servers.join(QStringLiteral(", "))),
        kCategory);
}

// Cleared before the await, so dnsServersInForce reads empty while the release runs or if it
// fails.
QCoro::Task<void> LocalOpenVpnService::releaseTunnelResolvers()
{
    m_dnsInForce.clear();
    const QString device = LocalOpenVpnNames::tunnelDevice();
    if (const std::shared_ptr<TunnelResolvers> resolvers = m_options.tunnelResolvers)
        co_await resolvers->release(device);
}

// A disconnect seen in the status file ends the run's state and counters but does not itself stop
// the process or clean up.
void LocalOpenVpnService::onStatusDisconnected()
{
    resetUsageCounters();
    updateState(kDisconnected);
}

// The only gate on output-driven states; "disconnected" always passes so an ended run can still be
// reported down.
void LocalOpenVpnService::updateStateFromOutput(const QString& state)
{
    // Lines already read when a failure line stopped the run are still handled: a tunnel they
    // report up is gone with the killed process.
    if (state != kDisconnected && !m_process) {
        debugTrace(QStringLiteral("OpenVPN output of an ended run ignored (%1)").arg(state),
                   kSource);
        return;
    }
    updateState(state);
}

void LocalOpenVpnService::updateState(const QString& state)
{
    // Repeats are dropped before anything is broadcast, so subscribers see each transition once
    // and the end-state steps below run once per change.
    if (state == m_state)
        return;
    const QString previous = m_state;
    m_state = state;
    m_stateStream.add(state);
    AppLogger::info(QStringLiteral("OpenVPN state transition: %1 -> %2 (connectionId: %3)")
                        .arg(previous, state, m_connectionId.value_or(QStringLiteral("unknown"))),
                    kCategory);
    // Either end state stops startup supervision; the credential and management password files are
    // wiped, OpenVPN having read them at its start.
    if (state == kConnected || state == kDisconnected) {
        m_startupWatchdog.cancel();
        m_fileMonitor.dispose();
        wipeAuthFiles();
    }
    // Whichever report saw the tunnel up first, its resolvers are asked for once per start.
    if (state == kConnected && m_process && m_resolversStart != m_startCount) {
        // E.g. once start 3 has asked, m_resolversStart is 3, so a second connected report during
        // start 3 asks nothing; start 4 asks anew.
        m_resolversStart = m_startCount;
        // Detached rather than put in m_work; useTunnelResolvers guards itself through m_lifetime
        // and the start count.
        startDetached(useTunnelResolvers(m_startCount), QStringLiteral("Tunnel DNS"));
    }
}

// Tracking begins only once connected and initialized; the byte counts wait for this start's
// management outcome.
void LocalOpenVpnService::startUsageTracking()
{
    if (!m_paths || m_state != kConnected)
        return;
    m_usageTracker->start();
    m_work.start(connectManagementSocket(), QStringLiteral("OpenVPN management connect"));
}

void LocalOpenVpnService::startManagementConnect()
{
    // Reached as soon as OpenVPN listens, so that its state notification can say "connected"
    // the moment the tunnel is up.
    Completer<bool> outcome;
    // Stored so that connectManagementSocket can wait for this start's outcome; the next start
    // replaces it and cleanup clears it.
    m_managementReached = outcome;
    m_work.start(reachManagement(outcome), QStringLiteral("OpenVPN management connect"));
}

QCoro::Task<void> LocalOpenVpnService::reachManagement(Completer<bool> outcome)
{
    bool connected = false;
    // Without a port, password or client the outcome completes false, so waiters do not hang.
    if (m_managementPort && m_managementPassword && m_managementClient) {
        const quint16 port = *m_managementPort;
        const QString password = m_managementPassword->password;
        connected = co_await m_managementClient->connect(port, password);
    }
    outcome.complete(connected);
}

QCoro::Task<void> LocalOpenVpnService::connectManagementSocket()
{
    // Returns at once if cleanup already cleared the port or the completer.
    if (!m_managementPort || !m_managementReached)
        co_return;
    const quint16 port = *m_managementPort;
    // Copied before the wait, since cleanup may reset m_managementReached meanwhile.
    const Completer<bool> reached = *m_managementReached;
    const bool connected = co_await reached.wait();
    // A clean-up may have closed the connection during the wait.
    if (connected && m_managementClient->isConnected()) {
        m_managementClient->enableByteCount();
        debugTrace(QStringLiteral("OpenVPN management bytecount enabled on port %1").arg(port),
                   kSource);
    } else {
        debugTrace(QStringLiteral("OpenVPN management unavailable — falling back to status file "
                                  "metrics"),
                   kSource);
    }
}

// Detaches the process and untracks its pid, leaving the caller to decide whether to kill it;
// returns null when none is held.
std::shared_ptr<LocalOpenVpnProcess> LocalOpenVpnService::takeProcess()
{
    auto process = std::exchange(m_process, nullptr);
    if (process)
        m_options.children.untrack(process->pid());
    return process;
}

// E.g. with the default timings, an orderly stop waits up to 10 s after terminate, then kills and
// waits 2 s more; a forced stop kills and waits 2 s. The manual flag is raised before any signal,
// so the exit handler sees it.
QCoro::Task<void> LocalOpenVpnService::stopProcess(bool orderly)
{
    m_manualDisconnect = true;
    m_connectionId.reset();
    if (const auto process = m_process) {
        if (orderly)
            process->terminate();
        else
            process->kill();
        const auto limit = orderly ? m_options.timings.terminateGrace : m_options.timings.killGrace;
        const std::optional<int> code = co_await process->waitForExit(limit);
        if (!code && orderly) {
            debugTrace(QStringLiteral("OpenVPN ignored termination; killing it"), kSource);
            process->kill();
            co_await process->waitForExit(m_options.timings.killGrace);
        } else if (!code) {
            debugTrace(QStringLiteral("OpenVPN may still be running after kill"), kSource);
        }
        // The process is only taken if no newer start replaced it during the waits.
        if (m_process == process)
            takeProcess();
    }
    // The state and clean-up follow even when the process never exited.
    resetUsageCounters();
    updateState(kDisconnected);
    co_await cleanup();
}

QCoro::Task<void> LocalOpenVpnService::disconnect()
{
    co_await stopProcess(true);
}

QCoro::Task<void> LocalOpenVpnService::forceDisconnect()
{
    co_await stopProcess(false);
}

// Reached from stops, failed connects and the watchdog; the steps before the attempt check run on
// every call, the machine-side tear-down once per attempt.
QCoro::Task<void> LocalOpenVpnService::cleanup()
{
    if (m_paths)
        m_usageTracker->stop();
    wipeAuthFiles();
    if (m_managementClient)
        m_managementClient->disconnect();
    m_managementPort.reset();
    m_managementReached.reset();
    m_options.tap.stopHealthMonitoring();
    m_fileMonitor.dispose();
    // Any process still held is killed without waiting for it.
    if (const auto process = takeProcess())
        process->kill();
    m_connectionId.reset();
    // The exit handler and the stop both clean up after one process: the machine's side is torn
    // down once per attempt, and a second clean-up waits for the one under way.
    if (m_tearDown && m_tearDown->attempt == m_attemptCount) {
        // E.g. the exit handler's clean-up for attempt 5 is under way when stopProcess cleans up
        // too: m_tearDown holds attempt 5, so the second call waits on the same completer.
        const Completer<void> done = m_tearDown->done;
        co_await done.wait();
        co_return;
    }
    Completer<void> done;
    // Recorded before the first await, so a clean-up that enters while this one waits finds it.
    m_tearDown = TearDown{m_attemptCount, done};
    try {
        // The resolvers are given back while the rest is cleaned: neither needs the other.
        QCoro::Task<void> released = releaseTunnelResolvers();
        if (m_paths) {
            const LocalOpenVpnCleanupTargets targets{m_paths->openVpnPath, m_paths->profileDir};
            co_await LocalOpenVpnCleanup::run(targets, m_options.programRunner,
                                              m_options.timings.cleanup);
        }
        co_await released;
    } catch (...) {
        // Waiters get the same failure, and it still propagates to this caller.
        done.fail(std::current_exception());
        throw;
    }
    done.complete();
}

// With no process held only the state and machine side need resetting; otherwise a forced stop
// does both.
QCoro::Task<void> LocalOpenVpnService::resetAfterConnectFailure()
{
    resetUsageCounters();
    if (!m_process) {
        updateState(kDisconnected);
        co_await cleanup();
    } else {
        co_await forceDisconnect();
    }
}

// Does nothing before initialize; the exchange empties m_authFilePath, so a second wipe passes no
// credential path.
void LocalOpenVpnService::wipeAuthFiles()
{
    if (!m_configSetup)
        return;
    // The management password goes with the credentials; OpenVPN read it at its start.
    m_configSetup->wipeAuthFiles(std::exchange(m_authFilePath, std::nullopt));
}

// Before initialize there is no tracker and this does nothing.
void LocalOpenVpnService::resetUsageCounters()
{
    if (m_usageTracker)
        m_usageTracker->resetMetrics();
}

// Errors go out as failure events on the same stream as the usage statuses.
void LocalOpenVpnService::emitError(const QString& text)
{
    m_statusStream.add(VpnStatusEvent::failure(text));
}

// Only exit code 1 consults the log; any other code, no paths or an unreadable log yields no
// message.
QCoro::Task<std::optional<QString>> LocalOpenVpnService::resolveExitErrorMessage(int code)
{
    if (code != 1 || !m_paths)
        co_return std::nullopt;
    QFile log(QDir(m_paths->profileDir).filePath(LocalOpenVpnNames::logFile()));
    if (!log.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    co_return LocalOpenVpnLogParser::exitMessageFromLog(
        QString::fromUtf8(log.readAll()).split(QLatin1Char('\n')));
}

// Empty without paths or a held process; the log is read whole and split into lines for the
// parser.
QStringList LocalOpenVpnService::pushedDnsServers() const
{
    if (!m_paths || !m_process)
        return {};
    // Each start clears the log, so it holds this run's lines only.
    QFile log(QDir(m_paths->profileDir).filePath(LocalOpenVpnNames::logFile()));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return LocalOpenVpnLogParser::pushedDnsServers(
        QString::fromUtf8(log.readAll()).split(QLatin1Char('\n')));
}

// A synchronous update wrapped in a task; does nothing before initialize.
QCoro::Task<void> LocalOpenVpnService::refreshUsageStats()
{
    if (m_paths)
        m_usageTracker->updateUsageStats();
    co_return;
}

void LocalOpenVpnService::restartUsageTrackingIfNeeded()
{
    if (m_paths)
        m_usageTracker->restartIfNeeded();
}

// The earlier-run clean-up ends first so its release does not overlap this cleanup; all tracked
// work, stream handling and usage tracking then drain before the adapter's care settles.
QCoro::Task<void> LocalOpenVpnService::dispose()
{
    if (m_earlierRunCleanup) {
        const Completer<void> earlier = *m_earlierRunCleanup;
        co_await earlier.wait();
    }
    co_await cleanup();
    // What the engine started ends before it goes, the device's recovery included: nothing
    // of a run is left to touch the engine later.
    co_await m_work.whenIdle();
    if (m_streamHandler)
        co_await m_streamHandler->whenIdle();
    if (m_usageTracker)
        co_await m_usageTracker->whenIdle();
    co_await m_options.tap.settle();
}

} // namespace velmo
