/*
 * Runs LocalOpenVpnService end to end against shell scripts written as its OpenVPN program. System
 * commands, resolver changes and child tracking are replaced by recorders. Each script parses its
 * own arguments (--log-append, --config, --management) so it can write the log lines or files the
 * engine and the tests watch. The engine tests follow a connect through the state and status
 * streams, the process id, the tracked pids and the recorded resolver calls, across watchdog,
 * exit, disconnect and dispose. TearDown disposes every engine made. The last tests check
 * LocalOpenVpnProcessRunner's command line and IPv6 probe, LocalOpenVpnStateMapper and
 * LinuxVpnService's report of a failed start-up.
 */
#include "core/exceptions/platform_errors.h"
#include "core/services/vpn/linux_vpn_service.h"
#include "core/services/vpn/openvpn/local_open_vpn_process_runner.h"
#include "core/services/vpn/openvpn/local_open_vpn_service.h"
#include "support/fake_tunnel_resolvers.h"
#include "support/management_stand_in.h"
#include "support/open_vpn_test_bed.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace velmo {
namespace {

using namespace std::chrono_literals;
using namespace test;
using test::ManagementStandIn;

// A stand-in for OpenVPN: a shell script that plays one of its behaviours.
QString writeProgram(const QTemporaryDir& dir, const QString& body)
{
    // Every call writes the same name in dir, so a later engine of one test replaces the earlier
    // script.
    const QString path = dir.filePath(QStringLiteral("fake-openvpn"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("#!/bin/sh\n%1\n").arg(body).toUtf8());
    file.close();
    // Owner-only rights that include execute, so the engine can start the file as a program.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// The script's own log file, from its command line.
const QString kFindLog =
    QStringLiteral("while [ $# -gt 0 ]; do [ \"$1\" = --log-append ] && log=\"$2\"; shift; done\n");

bool isRunning(qint64 pid)
{
    // Signal 0 only tests for the process: kill returns 0 while a process with this pid exists.
    return ::kill(static_cast<pid_t>(pid), 0) == 0;
}

class EngineFixture : public ::testing::Test {
protected:
    // The fixture keeps the engine, so its tear-down can wait for the engine's work.
    LocalOpenVpnService*
    makeEngine(const QString& programBody,
               const std::function<void(LocalOpenVpnServiceOptions&)>& adjust = {})
    {
        LocalOpenVpnServiceOptions options = engineOptions(programBody);
        if (adjust)
            adjust(options);
        // m_engines owns the engine until TearDown has disposed it, so the returned raw pointer
        // stays valid for the whole test.
        auto* engine =
            m_engines.emplace_back(std::make_unique<LocalOpenVpnService>(std::move(options))).get();
        runTask(engine->initialize());
        // Each call replaces both subscriptions, so m_states and m_errors follow only the newest
        // engine, though neither list is cleared.
        m_stateSubscription =
            engine->stateStream().listen([this](const QString& state) { m_states << state; });
        // Only status events carrying an error are kept, as their text.
        m_statusSubscription = engine->statusStream().listen([this](const VpnStatusEvent& event) {
            if (event.error)
                m_errors << *event.error;
        });
        return engine;
    }

    // The options of an engine that runs `programBody` as its OpenVPN and touches nothing of
    // this machine.
    LocalOpenVpnServiceOptions engineOptions(const QString& programBody)
    {
        LocalOpenVpnServiceOptions options;
        // The profile folder is where the engine puts the script's --log-append file and its auth
        // files, which later tests inspect.
        const OpenVpnPaths paths{writeProgram(m_programs, programBody), m_profiles.path()};
        options.resolvePaths = [paths] { return givePaths(paths); };
        options.childSetup = LocalOpenVpnChildSetup{};
        // Nothing of this machine's routes or devices is touched.
        options.programRunner = [this](const QString& program,
                                       const QStringList& arguments) -> QCoro::Task<int> {
            // Each system command is kept as one line and reported as succeeding without being
            // run.
            m_systemRuns << program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
            co_return 0;
        };
        options.tunnelResolvers = m_resolvers;
        // The engine reports each child it starts and reaps, so an empty m_tracked means no child
        // is left.
        options.children.track = [this](qint64 pid) { m_tracked.insert(pid); };
        options.children.untrack = [this](qint64 pid) { m_tracked.remove(pid); };
        // No settle pause before the start and short grace periods keep each stop within the
        // tests' waits.
        options.timings.settleBeforeStart = 0ms;
        options.timings.terminateGrace = 300ms;
        options.timings.killGrace = 2s;
        // A loaded machine may take longer than any short limit to run the stand-in's first
        // lines: only the watchdog's own test gives it one.
        options.timings.startupWatchdog = {50ms, kHangLimit};
        options.timings.cleanup.deviceResetPause = 0ms;
        options.timings.management.retryPause = 20ms;
        // Management connects retry every 20 ms and each attempt waits at most 50 ms.
        options.timings.management.attemptLimit = 50ms;
        // No device exists here, so the baseline capture keeps retrying until it is stopped.
        options.timings.usage.baselineRetryPause = 20ms;
        return options;
    }

    void connect(LocalOpenVpnService& engine, const QString& username = QStringLiteral("user"))
    {
        // Every connect uses this profile text, which the sealed-profile test expects the script
        // to read back exactly.
        runTask(engine.connectWithConfig(QStringLiteral("client\nremote 192.0.2.1 1194\n"),
                                         QStringLiteral("secret"), QStringLiteral("alpha"),
                                         username));
    }

    // An unanswered management connect gives up at its next retry; the engine's dispose waits
    // for that and for whatever else it started.
    void TearDown() override
    {
        // Each dispose completes before the next starts, and all of them complete before the
        // fixture's temporary folders are destroyed.
        for (const auto& engine : m_engines)
            runTask(engine->dispose());
        m_engines.clear();
    }

    QTemporaryDir m_programs;
    QTemporaryDir m_profiles;
    // One line per command the engine ran through programRunner.
    QStringList m_systemRuns;
    QSet<qint64> m_tracked;
    // Shared by every engine's options; it records release and use calls, and tests can hold a
    // release with releaseGate or make it refuse.
    std::shared_ptr<test::FakeTunnelResolvers> m_resolvers =
        std::make_shared<test::FakeTunnelResolvers>();
    QStringList m_states;
    QStringList m_errors;
    Subscription m_stateSubscription;
    Subscription m_statusSubscription;
    // Destroyed after TearDown has already disposed each engine.
    std::vector<std::unique_ptr<LocalOpenVpnService>> m_engines;
};

TEST_F(EngineFixture, StartupWatchdogEndsAProgramThatNeverSpeaks)
{
    // The script never writes a log line, so with the 400 ms inactivity limit the watchdog ends
    // it, the child is untracked and the state goes from connecting to disconnected.
    auto engine =
        makeEngine(QStringLiteral("exec sleep 600"), [](LocalOpenVpnServiceOptions& options) {
            options.timings.startupWatchdog.inactivityLimit = 400ms;
        });
    connect(*engine);
    // The pid is known, and tracked, as soon as connect returns.
    const qint64 pid = *engine->processId();
    EXPECT_TRUE(m_tracked.contains(pid));

    ASSERT_TRUE(waitUntil([&] { return engine->state() == QLatin1String("disconnected"); }));
    ASSERT_TRUE(waitUntil([&] { return !isRunning(pid); }));
    EXPECT_FALSE(engine->hasProcess());
    EXPECT_TRUE(m_tracked.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return m_states.size() >= 2; }));
    EXPECT_EQ(m_states,
              (QStringList{QStringLiteral("connecting"), QStringLiteral("disconnected")}));
}

TEST_F(EngineFixture, DisconnectLeavesNoChildEvenWhenTerminationIsIgnored)
{
    // The script ignores SIGTERM, so disconnect must go on to a kill before it returns. Afterwards
    // the pid is gone, the start is no longer supervised and no error is reported.
    auto engine = makeEngine(QStringLiteral("trap '' TERM\nwhile :; do sleep 0.05; done"));
    connect(*engine);
    const qint64 pid = *engine->processId();
    ASSERT_TRUE(isRunning(pid));

    runTask(engine->disconnect());
    EXPECT_FALSE(isRunning(pid));
    EXPECT_FALSE(engine->hasProcess());
    EXPECT_TRUE(m_tracked.isEmpty());
    EXPECT_EQ(engine->state(), QStringLiteral("disconnected"));
    EXPECT_FALSE(engine->isSupervisingStart());
    // Lets queued stream events arrive before the error list is checked.
    drainEvents();
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join(QLatin1Char('|')).toStdString();
    // No credential or management password file is left behind.
    EXPECT_TRUE(QDir(m_profiles.path())
                    .entryList({QStringLiteral("*-auth.txt")}, QDir::Files | QDir::Hidden)
                    .isEmpty());
}

TEST_F(EngineFixture, ProcessKilledWhileConnectedEndsDisconnectedWithItsExitCode)
{
    // Writing the completion line to its own log is enough for the engine to report connected.
    auto engine = makeEngine(kFindLog + QStringLiteral("echo 'Initialization Sequence Completed' "
                                                       ">> \"$log\"\nexec sleep 600"));
    connect(*engine);
    ASSERT_TRUE(waitUntil([&] { return engine->state() == QLatin1String("connected"); }));
    const qint64 pid = *engine->processId();

    ::kill(static_cast<pid_t>(pid), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return engine->state() == QLatin1String("disconnected"); }));
    ASSERT_TRUE(waitUntil([&] { return !m_errors.isEmpty(); }));
    // A kill by signal 9 is reported as exit code -9, worded without the colon used by the
    // exit-during-start message.
    EXPECT_EQ(m_errors,
              QStringList{QStringLiteral("VPN process terminated unexpectedly (exit code -9)")});
    EXPECT_FALSE(engine->hasProcess());
    EXPECT_TRUE(m_tracked.isEmpty());
}

// Whether this process holds a descriptor of a sealed profile.
bool holdsSealedProfile()
{
    // Resolves each link under /proc/self/fd; a target naming memfd:openvpn-profile means a copy
    // of the profile is still open in this process.
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString& name : descriptors.entryList(QDir::System)) {
        // The buffer is zeroed and readlink gets one byte less than its size, so the target always
        // ends in a null; longer targets are cut at 255 bytes.
        char target[256] = {};
        const QByteArray path = QFile::encodeName(descriptors.filePath(name));
        if (::readlink(path.constData(), target, sizeof target - 1) > 0 &&
            QByteArray(target).contains("memfd:openvpn-profile"))
            return true;
    }
    return false;
}

// OpenVPN reads the sanitized profile through the one descriptor it inherits, which it cannot
// change; the profile is written to no disk, and this program keeps no copy open.
TEST_F(EngineFixture, OpenVpnReadsTheSealedProfileAndNothingElseHoldsIt)
{
    // The script tries to append a plugin line to its --config file and writes "changed" if that
    // works. It then copies what it reads to "seen" through a rename, so the test never reads a
    // half-written file.
    auto engine = makeEngine(QStringLiteral(
        "while [ $# -gt 0 ]; do case \"$1\" in --config) config=\"$2\";; "
        "--log-append) dir=$(dirname \"$2\");; esac; shift; done\n"
        "echo 'plugin /x.so' 2>/dev/null >> \"$config\" && echo yes > \"$dir/changed\"\n"
        "cat \"$config\" > \"$dir/seen.part\" && mv \"$dir/seen.part\" \"$dir/seen\"\n"
        "exec sleep 600"));
    connect(*engine);
    const QDir folder(m_profiles.path());
    ASSERT_TRUE(waitUntil([&] { return folder.exists(QStringLiteral("seen")); }));

    QFile seen(folder.filePath(QStringLiteral("seen")));
    ASSERT_TRUE(seen.open(QIODevice::ReadOnly));
    // The child read exactly the connect's profile text.
    EXPECT_EQ(seen.readAll(), QByteArray("client\nremote 192.0.2.1 1194\n"));
    // The append failed, so the descriptor the child got cannot be written.
    EXPECT_FALSE(folder.exists(QStringLiteral("changed")));
    // No profile file was left in the profile folder.
    EXPECT_TRUE(folder.entryList({QStringLiteral("*.ovpn")}, QDir::Files).isEmpty());
    // Once the child has the profile, this process holds no descriptor of it.
    EXPECT_FALSE(holdsSealedProfile());
}

TEST_F(EngineFixture, RefusedSignInEndsWithTheAuthenticationText)
{
    // The script logs AUTH_FAILED, waits a second and exits 1; the reported error comes from the
    // log line, not from the exit code.
    auto engine =
        makeEngine(kFindLog + QStringLiteral("echo 'AUTH: Received control message: "
                                             "AUTH_FAILED' >> \"$log\"\nsleep 1\nexit 1"));
    connect(*engine);
    ASSERT_TRUE(waitUntil([&] { return !m_errors.isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return !engine->hasProcess(); }));
    EXPECT_EQ(engine->state(), QStringLiteral("disconnected"));
    EXPECT_TRUE(m_errors.first().contains(QLatin1String("Authentication failed")))
        << m_errors.first().toStdString();
}

// The log is read in batches: its lines after the failure that ended the run report nothing.
TEST_F(EngineFixture, LinesReadAfterAFailureLineNeverConnect)
{
    // Both lines arrive in one write and so in one batch; the engine stops at the route failure
    // and never reports connected, even though the completion line follows it.
    auto engine = makeEngine(kFindLog + QStringLiteral("printf 'ERROR: Linux route add command "
                                                       "failed\\nInitialization Sequence "
                                                       "Completed\\n' >> \"$log\"\n"
                                                       "exec sleep 600"));
    connect(*engine);
    ASSERT_TRUE(waitUntil([&] { return !m_errors.isEmpty(); }));
    drainEvents();
    EXPECT_EQ(m_states,
              (QStringList{QStringLiteral("connecting"), QStringLiteral("disconnected")}));
    // The route failure maps to this interface-configuration text, the only error reported.
    EXPECT_EQ(m_errors, QStringList{QStringLiteral("Network interface configuration failed. "
                                                   "Please try running as administrator.")});
    EXPECT_EQ(engine->state(), QStringLiteral("disconnected"));
    EXPECT_FALSE(engine->hasProcess());
}

TEST_F(EngineFixture, ExitDuringStartGivesTheTextOfItsCode)
{
    // An exit during start with no telling log line reports its exit code, here 7.
    auto engine = makeEngine(QStringLiteral("exit 7"));
    connect(*engine);
    ASSERT_TRUE(waitUntil([&] { return !m_errors.isEmpty(); }));
    EXPECT_EQ(m_errors,
              QStringList{QStringLiteral("VPN process terminated unexpectedly (exit code: 7)")});
    EXPECT_EQ(engine->state(), QStringLiteral("disconnected"));
}

TEST_F(EngineFixture, ConnectWhileConnectedIsRefusedWithoutAnyChange)
{
    auto engine = makeEngine(kFindLog + QStringLiteral("echo 'Initialization Sequence Completed' "
                                                       ">> \"$log\"\nexec sleep 600"));
    connect(*engine);
    ASSERT_TRUE(waitUntil([&] { return engine->state() == QLatin1String("connected"); }));
    drainEvents();
    const QStringList before = m_states;
    // A second connect while connected throws StateError and emits no state.
    EXPECT_THROW(connect(*engine), StateError);
    drainEvents();
    EXPECT_EQ(m_states, before);
    runTask(engine->disconnect());
}

// The program never opens its management interface, so the connect to it is still waiting on
// an attempt when the engine goes, and the traffic tracking is capturing its baseline.
TEST_F(EngineFixture, DisposeWhileConnectedEndsTheManagementConnectAndTheTracking)
{
    auto engine = makeEngine(kFindLog + QStringLiteral("echo 'Initialization Sequence Completed' "
                                                       ">> \"$log\"\nexec sleep 600"),
                             [](LocalOpenVpnServiceOptions& options) {
                                 // The script never listens, so an hour-long attemptLimit keeps
                                 // the management connect waiting on its first attempt; dispose
                                 // must still end it.
                                 options.timings.management.attemptLimit = std::chrono::hours(1);
                             });
    connect(*engine);
    ASSERT_TRUE(waitUntil([&] { return engine->state() == QLatin1String("connected"); }));
    const qint64 pid = *engine->processId();

    // Settles only once the work the engine started has ended.
    runTask(engine->dispose(), kHangLimit);

    // After dispose the child is untracked, and its process ends.
    EXPECT_FALSE(engine->hasProcess());
    EXPECT_TRUE(m_tracked.isEmpty());
    EXPECT_TRUE(waitUntil([&] { return !isRunning(pid); }));
}

// OpenVPN's state notification on its management interface says "connected" the moment the
// tunnel is up, with no line in its log.
TEST_F(EngineFixture, TheManagementInterfacesConnectedStateConnects)
{
    // The script writes its management port and the contents of its password file here, renamed
    // into place so both lines are read together.
    const QString handOver = m_programs.filePath(QStringLiteral("management"));
    // Holds the port before the engine passes it on.
    ManagementStandIn openvpn{ManagementStandIn::PasswordLater{}};
    auto engine = makeEngine(
        QStringLiteral("while [ $# -gt 0 ]; do [ \"$1\" = --management ] && { port=\"$3\"; "
                       "pw=\"$4\"; }; shift; done\n"
                       "{ echo \"$port\"; cat \"$pw\"; } > \"%1.part\" && mv \"%1.part\" \"%1\"\n"
                       "exec sleep 600")
            .arg(handOver),
        [port = openvpn.port()](LocalOpenVpnServiceOptions& options) {
            // A program that writes no log is left alone meanwhile.
            options.timings.startupWatchdog.inactivityLimit = kHangLimit;
            // The engine passes this peer's port to the program instead of reserving its own.
            options.reserveManagementPort = [port] { return port; };
        });
    connect(*engine);
    QStringList given;
    ASSERT_TRUE(waitUntil([&] {
        QFile file(handOver);
        if (file.open(QIODevice::ReadOnly))
            given = QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'));
        return given.size() >= 2;
    }));
    EXPECT_EQ(given.at(0).toUInt(), openvpn.port());
    // The peer now expects the password the engine wrote to its password file.
    openvpn.expectPassword(given.at(1).toLatin1());
    ASSERT_TRUE(openvpn.waitForPeer());
    // The engine's client answers, then asks for counters and state; the state is still connecting
    // because the log holds no completion line.
    ASSERT_TRUE(waitUntil([&] { return openvpn.transcript().endsWith("state on\r\n"); }))
        << openvpn.transcript().toStdString();
    EXPECT_EQ(openvpn.refusals(), 0);
    EXPECT_EQ(engine->state(), QStringLiteral("connecting"));

    // This CONNECTED,SUCCESS notification alone moves the engine to connected.
    openvpn.send(">STATE:1773475503,CONNECTED,SUCCESS,10.8.0.2,198.51.100.7,1194,,\r\n");

    ASSERT_TRUE(waitUntil([&] { return engine->state() == QLatin1String("connected"); }));
    drainEvents();
    EXPECT_EQ(m_states, (QStringList{QStringLiteral("connecting"), QStringLiteral("connected")}));
    runTask(engine->disconnect());
}

// A stop ends when the process has gone and the clean-up ran. The exit handler and the stop
// both clean up after the process: they share one tear-down of the machine's side.
TEST_F(EngineFixture, DisconnectEndsOnceTheProcessIsGoneAndOneCleanUpRan)
{
    auto engine = makeEngine(kFindLog + QStringLiteral("echo 'Initialization Sequence Completed' "
                                                       ">> \"$log\"\nexec sleep 600"));
    connect(*engine);
    ASSERT_TRUE(waitUntil([&] { return engine->state() == QLatin1String("connected"); }));
    const qint64 pid = *engine->processId();
    // Only the resolver calls made by the stop are kept from here on.
    m_resolvers->calls.clear();
    Completer<void> tearDown;
    // Holding the resolver release stops the clean-up partway, after the process has gone.
    m_resolvers->releaseGate = tearDown;

    const Completer<void> stopped = launch(engine->disconnect());
    // The release has begun and the process is gone, yet the disconnect has not returned.
    ASSERT_TRUE(waitUntil([&] { return !m_resolvers->calls.isEmpty(); }));
    EXPECT_FALSE(isRunning(pid));
    EXPECT_FALSE(stopped.isCompleted());

    tearDown.complete();
    ASSERT_TRUE(waitUntil([&] { return stopped.isCompleted(); }));
    EXPECT_EQ(engine->state(), QStringLiteral("disconnected"));
    drainEvents();
    // Exactly one release, although the exit handler and the disconnect both clean up.
    EXPECT_EQ(m_resolvers->calls, QStringList{QStringLiteral("release VelmoVPN-TAP")});
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join(QLatin1Char('|')).toStdString();
}

// The start touches nothing of the machine: what an earlier run left is undone once, later.
// A connect that comes while that clean-up runs sets its routes and resolvers only after it,
// so the clean-up never takes away what the connect set.
TEST_F(EngineFixture, ConnectWaitsForTheCleanUpAfterAnEarlierRun)
{
    auto engine = makeEngine(
        kFindLog + QStringLiteral("echo \"PUSH: Received control message: 'PUSH_REPLY,dhcp-option "
                                  "DNS 10.8.0.1'\" >> \"$log\"\necho 'Initialization Sequence "
                                  "Completed' >> \"$log\"\nexec sleep 600"));
    // Creating the engine makes no resolver call.
    EXPECT_TRUE(m_resolvers->calls.isEmpty());
    Completer<void> leftovers;
    m_resolvers->releaseGate = leftovers;
    // The earlier run's clean-up starts and stops at its held release.
    const Completer<void> cleaned = launch(engine->cleanUpAfterEarlierRun());
    ASSERT_EQ(m_resolvers->calls, QStringList{QStringLiteral("release VelmoVPN-TAP")});

    const Completer<void> connected = launch(engine->connectWithConfig(
        QStringLiteral("client\nremote 192.0.2.1 1194\n"), QStringLiteral("secret"),
        QStringLiteral("alpha"), QStringLiteral("user")));
    // While the clean-up is held, the connect runs no system command, starts no process and makes
    // no resolver call of its own.
    drainEvents();
    EXPECT_TRUE(m_systemRuns.isEmpty()) << m_systemRuns.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(engine->hasProcess());
    EXPECT_EQ(m_resolvers->calls.size(), 1);

    m_resolvers->releaseGate.reset();
    // Letting the release finish frees both the clean-up and the waiting connect.
    leftovers.complete();
    ASSERT_TRUE(waitUntil([&] { return connected.isCompleted() && cleaned.isCompleted(); }));
    EXPECT_NO_THROW(connected.get());
    ASSERT_TRUE(waitUntil([&] { return m_resolvers->calls.size() == 2; }));
    drainEvents();
    EXPECT_EQ(m_resolvers->calls.last(), QStringLiteral("use VelmoVPN-TAP 10.8.0.1"));
    EXPECT_EQ(m_resolvers->inForce, QStringList{QStringLiteral("10.8.0.1")});
    EXPECT_FALSE(m_systemRuns.isEmpty());
    EXPECT_TRUE(engine->hasProcess());

    // Once is enough: a later connect does not undo anything of the earlier run again.
    runTask(engine->cleanUpAfterEarlierRun());
    // The second call makes no further resolver call.
    EXPECT_EQ(m_resolvers->calls.size(), 2);
}

// The platform service's clean-up after an earlier run is one gate: the kill switch's disarm,
// then the engine's clean-up. A connect that comes while it runs, or before the start has
// asked for it, sets up nothing until the whole gate has passed, so the disarm never removes
// what the connect set up; and it runs once.
TEST_F(EngineFixture, PlatformConnectWaitsForTheDisarmAndTheCleanUpAfterAnEarlierRun)
{
    // Both orders are tried: the connect before cleanUpAfterEarlierRun is called, and the connect
    // while it runs.
    for (const bool connectFirst : {false, true}) {
        SCOPED_TRACE(connectFirst ? "connect before the clean-up was asked for"
                                  : "connect while the clean-up runs");
        m_resolvers->calls.clear();
        m_systemRuns.clear();
        const QString program =
            kFindLog + QStringLiteral("echo 'Initialization Sequence Completed' >> \"$log\"\n"
                                      "exec sleep 600");
        // Each round builds a new LinuxVpnService whose engine factory uses this fixture's
        // options.
        LinuxVpnService service([this, program] {
            return std::make_unique<LocalOpenVpnService>(engineOptions(program));
        });
        QStringList disarms;
        Completer<void> disarmGate;
        // The disarm records its start, waits on disarmGate and then records its end, so the test
        // can hold the whole gate at the disarm.
        service.setKillSwitchDisarm([&disarms, disarmGate]() -> QCoro::Task<void> {
            disarms << QStringLiteral("begun");
            co_await disarmGate.wait();
            disarms << QStringLiteral("ended");
        });
        const auto startVpn = [&service] {
            return launch(service.startVpn(
                VpnConfig(QStringLiteral("Test"), QStringLiteral("user"), QStringLiteral("secret"),
                          QStringLiteral("client\nremote 192.0.2.1 1194\n"), QStringLiteral("1"),
                          QStringLiteral("alpha"))));
        };

        std::optional<Completer<void>> cleaned;
        std::optional<Completer<void>> connected;
        if (connectFirst) {
            connected = startVpn();
            cleaned = launch(service.cleanUpAfterEarlierRun());
        } else {
            cleaned = launch(service.cleanUpAfterEarlierRun());
            connected = startVpn();
        }
        // With the disarm held, neither the engine's clean-up nor the connect has made a resolver
        // call or run a command, and both stay pending.
        ASSERT_TRUE(waitUntil([&] { return !disarms.isEmpty(); }));
        drainEvents();
        EXPECT_EQ(disarms, QStringList{QStringLiteral("begun")});
        EXPECT_TRUE(m_resolvers->calls.isEmpty());
        EXPECT_TRUE(m_systemRuns.isEmpty()) << m_systemRuns.join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(connected->isCompleted());
        EXPECT_FALSE(cleaned->isCompleted());

        disarmGate.complete();
        ASSERT_TRUE(waitUntil([&] { return connected->isCompleted() && cleaned->isCompleted(); }));
        EXPECT_NO_THROW(connected->get());
        // Once the gate passes, the engine's release comes first, before anything the connect
        // sets.
        EXPECT_EQ(m_resolvers->calls.value(0), QStringLiteral("release VelmoVPN-TAP"));
        EXPECT_FALSE(m_systemRuns.isEmpty());

        runTask(service.cleanUpAfterEarlierRun());
        // The second call did not start the disarm again: one begun and one ended entry remain.
        EXPECT_EQ(disarms, (QStringList{QStringLiteral("begun"), QStringLiteral("ended")}));
        // Each round disposes its service before the next round builds another.
        runTask(service.disposeAndWait());
    }
}

// While connected the machine's lookups go to the pushed resolvers, or to those of the DNS
// setting; they are given back when the tunnel ends, and before the first connect for a run
// that ended without it. A refusal leaves the tunnel up.
TEST_F(EngineFixture, ConnectedTunnelSendsLookupsToItsResolversUntilItEnds)
{
    // setting is the DNS override, refuse makes the resolvers refuse, use is the expected last
    // resolver call and inForce is what the engine then reports.
    struct Case {
        const char* name;
        QStringList setting;
        bool refuse;
        QString use;
        QStringList inForce;
    };
    const std::vector<Case> cases = {
        {"pushed", {}, false, "use VelmoVPN-TAP 10.8.0.1,10.8.0.2", {"10.8.0.1", "10.8.0.2"}},
        {"setting",
         {"94.140.14.14", "fd00::53", "bogus"},
         false,
         "use VelmoVPN-TAP 94.140.14.14",
         {"94.140.14.14"}},
        {"refused", {}, true, "use VelmoVPN-TAP 10.8.0.1,10.8.0.2", {}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        m_resolvers->calls.clear();
        m_resolvers->refuse = item.refuse;
        auto engine = makeEngine(
            kFindLog +
            QStringLiteral("echo \"PUSH: Received control message: 'PUSH_REPLY,route-gateway "
                           "10.8.0.1,dhcp-option DNS 10.8.0.1,dhcp-option DNS 10.8.0.2'\" >> "
                           "\"$log\"\necho 'Initialization Sequence Completed' >> \"$log\"\n"
                           "exec sleep 600"));
        engine->setDnsOverride(item.setting);
        connect(*engine);
        // Two calls: first the release left over from an earlier run, then the use for this
        // tunnel.
        ASSERT_TRUE(waitUntil([&] { return m_resolvers->calls.size() == 2; }));
        EXPECT_EQ(m_resolvers->calls.first(), QStringLiteral("release VelmoVPN-TAP"));
        drainEvents();
        EXPECT_EQ(m_resolvers->calls.last(), item.use);
        EXPECT_EQ(engine->dnsServersInForce(), item.inForce);
        EXPECT_EQ(engine->state(), QStringLiteral("connected"));

        // Disconnect releases the resolvers and clears what the engine reports.
        runTask(engine->disconnect());
        EXPECT_EQ(m_resolvers->calls.last(), QStringLiteral("release VelmoVPN-TAP"));
        EXPECT_TRUE(m_resolvers->inForce.isEmpty());
        EXPECT_TRUE(engine->dnsServersInForce().isEmpty());
    }
}

// IPv6 is routed into the tunnel, where it is refused, unless the host has no way out for it.
TEST(LocalOpenVpnCommandLine, TakesIpv6IntoTheTunnelWhereTheHostHasIt)
{
    LocalOpenVpnLaunch launch;
    // Returns the arguments from --redirect-gateway through --block-ipv6, both included.
    const auto redirect = [&] {
        const QStringList arguments = LocalOpenVpnProcessRunner::commandLine(launch);
        const auto at = arguments.indexOf(QStringLiteral("--redirect-gateway"));
        return arguments.mid(at, arguments.indexOf(QStringLiteral("--block-ipv6")) - at + 1);
    };
    // By default routeIpv6 adds the ipv6 flag to the redirect; --block-ipv6 is passed either way.
    EXPECT_EQ(redirect(), (QStringList{QStringLiteral("--redirect-gateway"), QStringLiteral("def1"),
                                       QStringLiteral("ipv6"), QStringLiteral("--block-ipv6")}));
    launch.routeIpv6 = false;
    EXPECT_EQ(redirect(), (QStringList{QStringLiteral("--redirect-gateway"), QStringLiteral("def1"),
                                       QStringLiteral("--block-ipv6")}));

    QTemporaryDir dir;
    // Writes the table to a file and asks hostHasIpv6 about it.
    const auto hasIpv6 = [&](const QByteArray& table) {
        QFile file(dir.filePath(QStringLiteral("ipv6_route")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(table);
        file.close();
        return LocalOpenVpnProcessRunner::hostHasIpv6(file.fileName());
    };
    const QByteArray zero(32, '0');
    const QByteArray linkLocal = "fe800000000000000000000000000000 40 " + zero + " 00 " + zero +
                                 " 00000100 00000001 00000000 00000001     eth0\n";
    const QByteArray unreachable =
        zero + " 00 " + zero + " 00 " + zero + " ffffffff 00000001 00000000 00200200       lo\n";
    const QByteArray viaRouter = zero + " 00 " + zero + " 00 fd000000000000000000000000000001" +
                                 " 00000400 00000001 00000000 00000003     eth0\n";
    // An empty table, a table without the viaRouter line and a missing file all give false; only
    // the table with viaRouter gives true.
    EXPECT_FALSE(hasIpv6(QByteArray()));
    EXPECT_FALSE(hasIpv6(linkLocal + unreachable));
    EXPECT_TRUE(hasIpv6(linkLocal + viaRouter + unreachable));
    EXPECT_FALSE(LocalOpenVpnProcessRunner::hostHasIpv6(dir.filePath(QStringLiteral("none"))));
}

TEST(LocalOpenVpnCommandLine, CarriesTheDeviceManagementAndCredentialsInOrder)
{
    LocalOpenVpnLaunch launch;
    launch.config = SealedMemoryFile::create("test-profile", "client\n");
    launch.profileDir = QStringLiteral("/p");
    launch.managementPort = 4711;
    launch.managementPasswordFile = QStringLiteral("/p/@management-auth.txt");
    const QStringList certificateOnly = LocalOpenVpnProcessRunner::commandLine(launch);
    launch.authFilePath = QStringLiteral("/p/alpha-auth.txt");
    const QStringList withCredentials = LocalOpenVpnProcessRunner::commandLine(launch);

    // The profile is passed as the child's /proc/self/fd path of the sealed file's descriptor, not
    // as a file on disk.
    EXPECT_EQ(certificateOnly.mid(0, 2),
              (QStringList{QStringLiteral("--config"),
                           QStringLiteral("/proc/self/fd/%1").arg(launch.config.descriptor())}));
    // Credentials add exactly four arguments right after --config: the auth file and --auth-retry
    // interact.
    EXPECT_EQ(withCredentials.size(), certificateOnly.size() + 4);
    EXPECT_EQ(withCredentials.mid(2, 4),
              (QStringList{QStringLiteral("--auth-user-pass"), QStringLiteral("/p/alpha-auth.txt"),
                           QStringLiteral("--auth-retry"), QStringLiteral("interact")}));
    EXPECT_FALSE(certificateOnly.contains(QStringLiteral("--auth-user-pass")));
    const auto management = certificateOnly.indexOf(QStringLiteral("--management"));
    // Management listens on loopback at the launch's port and uses the password file.
    EXPECT_EQ(certificateOnly.mid(management + 1, 3),
              (QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("4711"),
                           QStringLiteral("/p/@management-auth.txt")}));
    EXPECT_EQ(certificateOnly.mid(certificateOnly.indexOf(QStringLiteral("--script-security")), 2),
              (QStringList{QStringLiteral("--script-security"), QStringLiteral("1")}));
    // The device name and type come last.
    EXPECT_EQ(certificateOnly.mid(certificateOnly.size() - 4),
              (QStringList{QStringLiteral("--dev"), QStringLiteral("VelmoVPN-TAP"),
                           QStringLiteral("--dev-type"), QStringLiteral("tun")}));
    EXPECT_TRUE(certificateOnly.contains(QStringLiteral("redirect-gateway ipv6")));
}

TEST(LocalOpenVpnStateMapper, MapsTheEngineStatesAndKeepsTheLastOtherwise)
{
    LocalOpenVpnStateMapper mapper;
    // Input is trimmed and matched regardless of case, preparing maps to prepare, and blank input
    // keeps the previous stage.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("bogus"), QStringLiteral("disconnected")},
        {QStringLiteral(" connected "), QStringLiteral("connected")},
        {QStringLiteral("Connected"), QStringLiteral("connected")},
        {QString(), QStringLiteral("connected")},
        {QStringLiteral("preparing"), QStringLiteral("prepare")},
        {QStringLiteral("wait_connection"), QStringLiteral("wait_connection")},
        {QStringLiteral("   "), QStringLiteral("wait_connection")},
        {QStringLiteral("error"), QStringLiteral("error")},
    };
    for (const auto& [state, stage] : cases)
        EXPECT_EQ(mapper.map(state), stage) << state.toStdString();
}

TEST(LinuxVpnService, StreamsOpenWithDisconnectedThenReportAFailedStartUp)
{
    LinuxVpnService service([] {
        LocalOpenVpnServiceOptions options;
        // Path resolution throws at once, so the engine's start-up fails.
        options.resolvePaths = []() -> QCoro::Task<OpenVpnPaths> {
            throw StateError(QStringLiteral("no OpenVPN program"));
            co_return OpenVpnPaths{};
        };
        return std::make_unique<LocalOpenVpnService>(std::move(options));
    });
    QStringList stages;
    QStringList errors;
    std::vector<VpnStatusEvent> statuses;
    const auto stageSubscription =
        service.vpnStageStream([&](const QString& stage) { stages << stage; },
                               [&](const QString& error) { errors << error; });
    const auto statusSubscription =
        service.vpnStatusStream([&](const VpnStatusEvent& event) { statuses.push_back(event); });
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }));
    drainEvents();
    // The stage stream opens with disconnected, the error stream carries the failure text, and the
    // one status event has neither status nor error.
    EXPECT_EQ(stages, QStringList{QStringLiteral("disconnected")});
    EXPECT_EQ(errors, QStringList{QStringLiteral("no OpenVPN program")});
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_FALSE(statuses.front().status || statuses.front().error);
    EXPECT_EQ(runTask(service.getCurrentState()), QStringLiteral("disconnected"));
    // Without a working engine, isConnected throws StateError, while getCurrentState still answers
    // disconnected.
    EXPECT_THROW(runTask(service.isConnected()), StateError);
    // Stopping never fails, even without an engine.
    runTask(service.stopVpn());
    runTask(service.forceKillVpn());
}

} // namespace
} // namespace velmo
