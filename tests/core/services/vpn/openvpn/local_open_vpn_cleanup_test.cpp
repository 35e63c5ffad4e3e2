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

namespace velmo {
namespace {

using test::kHangLimit;

using namespace std::chrono_literals;

// A stand-in for OpenVPN: a copy of the shell under the program's name, waiting on its input
// with the profile on its command line as OpenVPN has it.
class CleanupTest : public testing::Test {
protected:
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

    void TearDown() override
    {
        for (auto& process : m_processes) {
            process->kill();
            process->waitForFinished(5000);
        }
    }

    QProcess& startProcess(const QString& program, const QString& profile)
    {
        auto process = std::make_unique<QProcess>();
        process->start(program, {"-c", "read line", "--config", profile});
        EXPECT_TRUE(process->waitForStarted(int(kHangLimit.count())));
        m_processes.push_back(std::move(process));
        return *m_processes.back();
    }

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

TEST_F(CleanupTest, StopsOnlyOurOpenVpnOnOurProfiles)
{
    QProcess& ours = startProcess(m_program, m_targets.profileDir + "/de-fra-01.ovpn");
    QProcess& otherProfile = startProcess(m_program, m_root.filePath("elsewhere/x.ovpn"));
    QProcess& otherProgram = startProcess("/bin/sh", m_targets.profileDir + "/de-fra-01.ovpn");
    ASSERT_TRUE(test::waitUntil([&] {
        const auto info = ProcessTable::read(ours.processId());
        return info && info->executable == m_program;
    }));

    EXPECT_EQ(LocalOpenVpnCleanup::stopOwnOpenVpnProcesses(m_targets), 1);

    EXPECT_TRUE(ours.waitForFinished(int(kHangLimit.count())));
    EXPECT_EQ(ours.exitStatus(), QProcess::CrashExit);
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

    const Completer<void> done = test::launch(LocalOpenVpnCleanup::run(m_targets, held, {0ms}));
    ASSERT_EQ(m_commands.size(), 1);
    EXPECT_TRUE(m_commands.first().contains("down"));
    EXPECT_TRUE(QDir(m_targets.profileDir).entryList(QDir::Files).isEmpty());

    // Copies: answering runs the next steps, which add to the list.
    Completer<int> down = pending.first();
    down.complete(0);
    ASSERT_EQ(m_commands.size(), 4);
    EXPECT_TRUE(m_commands.at(1).contains("up"));
    EXPECT_TRUE(m_commands.at(2).contains("0.0.0.0/1"));
    EXPECT_TRUE(m_commands.at(3).contains("128.0.0.0/1"));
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
