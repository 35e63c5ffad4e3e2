/*
 * Tests LocalOpenVpnCleanup without touching real devices: commands go to a runner that records
 * them, and a copy of the shell stands in for OpenVPN. A process counts as ours only when its
 * executable is the configured program, it belongs to the current user and its arguments name a
 * file of our folder through certain options; only such processes are stopped. A run sets the
 * device down and up and deletes its two routes, removes profile files but keeps the log, and
 * skips all commands when the device folder is absent. Other tests check that steps overlap where
 * they can and that a failed down skips the up.
 */
#include "core/services/vpn/openvpn/local_open_vpn_cleanup.h"
#include "platform/process_table.h"
#include "support/run_task.h"
#include "support/event_loop_waits.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <unistd.h>

namespace velmo {
namespace {

using test::kHangLimit;

using namespace std::chrono_literals;

// A stand-in for OpenVPN: a copy of the shell under the program's name, waiting on its input
// with the profile on its command line as OpenVPN has it.
class CleanupTest : public testing::Test {
protected:
    // The shell copy may only be used by its owner. A folder named after the device under
    // deviceRoot stands for the device being present; removing it makes cleanup run no commands.
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        m_program = m_root.filePath("openvpn");
        ASSERT_TRUE(QFile::copy("/bin/sh", m_program));
        ASSERT_TRUE(QFile::setPermissions(m_program,
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        m_targets.openVpnProgram = m_program;
        m_targets.profileDir = m_root.filePath("profiles");
        ASSERT_TRUE(QDir().mkpath(m_targets.profileDir));
        m_targets.deviceRoot = m_root.filePath("net");
        ASSERT_TRUE(QDir().mkpath(m_targets.deviceRoot + "/VelmoVPN-TAP"));
    }

    // Kills every process started by the test and waits up to five seconds for each, so none
    // outlives the test.
    void TearDown() override
    {
        for (auto& process : m_processes) {
            process->kill();
            process->waitForFinished(5000);
        }
    }

    // "read line" blocks on input, so the process stays alive. The OpenVPN-style arguments become
    // shell positional parameters and are shown on the command line without being run. Each
    // QProcess is held by a unique_ptr, so the returned reference stays valid as the vector grows.
    QProcess& startProcess(const QString& program, const QStringList& openVpnArguments)
    {
        auto process = std::make_unique<QProcess>();
        process->start(program, QStringList{"-c", "read line"} + openVpnArguments);
        EXPECT_TRUE(process->waitForStarted(int(kHangLimit.count())));
        m_processes.push_back(std::move(process));
        return *m_processes.back();
    }

    // Records each command as program plus arguments. Any command with "down" among its arguments
    // returns downExitCode and every other returns 0.
    ProgramRunner recorder(int downExitCode = 0)
    {
        return [this, downExitCode](const QString& program,
                                    const QStringList& arguments) -> QCoro::Task<int> {
            m_commands << (QStringList{program} + arguments);
            co_return arguments.contains("down") ? downExitCode : 0;
        };
    }

    QTemporaryDir m_root;
    QString m_program;
    LocalOpenVpnCleanupTargets m_targets;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    QList<QStringList> m_commands;
};

// Ours gets its profile as an inherited descriptor and names its log and status files in our
// folder; one that an earlier version started names its profile file there.
TEST_F(CleanupTest, RecognisesOurOpenVpnByTheFilesOfOurFolderItNames)
{
    const QString folder = m_targets.profileDir;
    const QString elsewhere = m_root.filePath("elsewhere");
    // A profile read from an inherited descriptor names no file, so only the log or status option
    // can point into our folder.
    const QStringList sealed = {"--config", "/proc/self/fd/7"};
    const struct {
        const char* name;
        QStringList arguments;
        bool ours;
    } cases[] = {
        {"log in our folder", sealed + QStringList{"--log-append", folder + "/openvpn.log"}, true},
        {"status in our folder",
         sealed + QStringList{"--status", folder + "/openvpn-status.log", "1"}, true},
        {"profile in our folder, from an earlier version",
         {"--config", folder + "/de-fra-01.ovpn"},
         true},
        {"files elsewhere",
         sealed + QStringList{"--log-append", elsewhere + "/openvpn.log", "--status",
                              elsewhere + "/openvpn-status.log"},
         false},
        {"our folder under another option", sealed + QStringList{"--writepid", folder + "/x.pid"},
         false},
        {"our folder as a word of its own", QStringList{folder + "/openvpn.log"}, false},
    };
    // Whatever the arguments, a process is never ours when its executable is another program or
    // when it belongs to another user.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ProcessInfo process;
        process.owner = ::geteuid();
        process.executable = m_program;
        // The first argument plays the program name, as it appears on a real command line.
        process.arguments = QStringList{"openvpn"} + row.arguments;
        EXPECT_EQ(LocalOpenVpnCleanup::isOwnOpenVpn(process, m_targets), row.ours);
        process.executable = "/bin/sh";
        EXPECT_FALSE(LocalOpenVpnCleanup::isOwnOpenVpn(process, m_targets));
        process.executable = m_program;
        process.owner = ::geteuid() + 1;
        EXPECT_FALSE(LocalOpenVpnCleanup::isOwnOpenVpn(process, m_targets));
    }
}

TEST_F(CleanupTest, StopsOnlyOurOpenVpnOnOurProfiles)
{
    const QStringList ourFiles = {"--config", "/proc/self/fd/7", "--log-append",
                                  m_targets.profileDir + "/openvpn.log"};
    QProcess& ours = startProcess(m_program, ourFiles);
    QProcess& earlier = startProcess(m_program, {"--config", m_targets.profileDir + "/x.ovpn"});
    QProcess& otherProfile =
        startProcess(m_program, {"--config", m_root.filePath("elsewhere/x.ovpn")});
    QProcess& otherProgram = startProcess("/bin/sh", ourFiles);
    // The stop runs only after the process table shows the program copy as the executable of both
    // of ours.
    ASSERT_TRUE(test::waitUntil([&] {
        for (const QProcess* process : {&ours, &earlier}) {
            const auto info = ProcessTable::read(process->processId());
            if (!info || info->executable != m_program)
                return false;
        }
        return true;
    }));

    // Returns the number stopped: ours and the earlier one, but not the foreign profile or the
    // plain shell.
    EXPECT_EQ(LocalOpenVpnCleanup::stopOwnOpenVpnProcesses(m_targets), 2);

    for (QProcess* process : {&ours, &earlier}) {
        EXPECT_TRUE(process->waitForFinished(int(kHangLimit.count())));
        // A crash exit here means the process was ended by a signal.
        EXPECT_EQ(process->exitStatus(), QProcess::CrashExit);
    }
    EXPECT_EQ(otherProfile.state(), QProcess::Running);
    EXPECT_EQ(otherProgram.state(), QProcess::Running);
}

TEST_F(CleanupTest, ResetsTheDeviceThenRemovesItsRoutesAndTheProfiles)
{
    for (const char* name : {"de-fra-01.ovpn", "openvpn.log"}) {
        QFile file(QDir(m_targets.profileDir).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    test::runTask(LocalOpenVpnCleanup::run(m_targets, recorder(), {1ms}));

    EXPECT_EQ(m_commands, (QList<QStringList>{
                              {"/sbin/ip", "link", "set", "dev", "VelmoVPN-TAP", "down"},
                              {"/sbin/ip", "link", "set", "dev", "VelmoVPN-TAP", "up"},
                              {"/sbin/ip", "route", "del", "0.0.0.0/1", "dev", "VelmoVPN-TAP"},
                              {"/sbin/ip", "route", "del", "128.0.0.0/1", "dev", "VelmoVPN-TAP"}}));
    // The profile is removed but the log stays in the folder.
    EXPECT_EQ(QDir(m_targets.profileDir).entryList(QDir::Files), QStringList{"openvpn.log"});
}

// The leftovers and the profiles go while the device goes down, and the routes while it comes
// back up: no step waits for one it does not depend on.
TEST_F(CleanupTest, StepsThatDoNotDependOnEachOtherOverlap)
{
    QFile profile(QDir(m_targets.profileDir).filePath("de-fra-01.ovpn"));
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
    profile.close();
    QList<Completer<int>> pending;
    const ProgramRunner held = [this, &pending](const QString& program,
                                                const QStringList& arguments) -> QCoro::Task<int> {
        m_commands << (QStringList{program} + arguments);
        Completer<int> answer;
        pending << answer;
        co_return co_await answer.wait();
    };

    // Only "down" has been issued, and the profile is already gone, so removing profiles does not
    // wait for the device.
    const Completer<void> done = test::launch(LocalOpenVpnCleanup::run(m_targets, held, {0ms}));
    ASSERT_EQ(m_commands.size(), 1);
    EXPECT_TRUE(m_commands.first().contains("down"));
    EXPECT_TRUE(QDir(m_targets.profileDir).entryList(QDir::Files).isEmpty());

    // Copies: answering runs the next steps, which add to the list.
    Completer<int> down = pending.first();
    down.complete(0);
    // Once "down" is answered, "up" and both route deletions are all issued before any of them is
    // answered.
    ASSERT_EQ(m_commands.size(), 4);
    EXPECT_TRUE(m_commands.at(1).contains("up"));
    EXPECT_TRUE(m_commands.at(2).contains("0.0.0.0/1"));
    EXPECT_TRUE(m_commands.at(3).contains("128.0.0.0/1"));
    // The run completes only after its last pending command is answered.
    const QList<Completer<int>> rest = pending.mid(1);
    for (Completer<int> answer : rest) {
        EXPECT_FALSE(done.isCompleted());
        answer.complete(0);
    }
    EXPECT_TRUE(test::waitUntil([&] { return done.isCompleted(); }));
}

// OpenVPN's own device goes with it, and its routes with the device: no program runs for it.
TEST_F(CleanupTest, ADeviceGoneWithOpenVpnIsLeftAlone)
{
    QFile profile(QDir(m_targets.profileDir).filePath("de-fra-01.ovpn"));
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
    profile.close();
    ASSERT_TRUE(QDir(m_targets.deviceRoot).rmdir("VelmoVPN-TAP"));

    test::runTask(LocalOpenVpnCleanup::run(m_targets, recorder(), {1ms}));

    EXPECT_TRUE(m_commands.isEmpty());
    EXPECT_TRUE(QDir(m_targets.profileDir).entryList(QDir::Files).isEmpty());
}

// Down returns 1, so up is never sent, while both routes are still deleted: three commands in all.
TEST_F(CleanupTest, ADeviceThatCannotGoDownIsNotBroughtUpButRoutesAreStillCleared)
{
    test::runTask(LocalOpenVpnCleanup::run(m_targets, recorder(1), {1ms}));

    ASSERT_EQ(m_commands.size(), 3);
    EXPECT_TRUE(m_commands.at(0).contains("down"));
    EXPECT_TRUE(m_commands.at(1).contains("0.0.0.0/1"));
    EXPECT_TRUE(m_commands.at(2).contains("128.0.0.0/1"));
}

} // namespace
} // namespace velmo
