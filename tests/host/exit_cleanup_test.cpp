#include "host/exit_cleanup.h"
#include "support/network_namespace.h"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <net/if.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace velmo {
namespace {

using namespace std::chrono_literals;

// A process whose end the test can see: QProcess reaps it and reports the finish.
std::unique_ptr<QProcess> startProcess(const QString& script)
{
    auto process = std::make_unique<QProcess>();
    process->start("sh", {"-c", script});
    EXPECT_TRUE(process->waitForStarted());
    return process;
}

bool ends(QProcess& process)
{
    return QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000);
}

TEST(ExitCleanup, StopsOnlyTheProcessesItWasToldAbout)
{
    auto ours = startProcess("exec sleep 300");
    auto stubborn = startProcess("trap '' TERM; exec sleep 300");
    auto foreign = startProcess("exec sleep 300");
    auto released = startProcess("exec sleep 300");

    ExitCleanup cleanup(ExitCleanupTimings{200ms, 2000ms});
    cleanup.trackChildProcess(ours->processId());
    cleanup.trackChildProcess(stubborn->processId());
    cleanup.trackChildProcess(released->processId());
    cleanup.untrackChildProcess(released->processId());

    EXPECT_EQ(cleanup.run().processesStopped, 2);
    EXPECT_TRUE(ends(*ours));
    EXPECT_TRUE(ends(*stubborn));
    EXPECT_EQ(stubborn->exitStatus(), QProcess::CrashExit); // killed after its grace
    EXPECT_EQ(foreign->state(), QProcess::Running);
    EXPECT_EQ(released->state(), QProcess::Running);

    // Once only.
    EXPECT_TRUE(cleanup.hasRun());
    EXPECT_EQ(cleanup.run().processesStopped, 0);
    foreign->kill();
    released->kill();
    foreign->waitForFinished();
    released->waitForFinished();
}

TEST(ExitCleanup, LeavesAProcessThatHasEndedAlone)
{
    auto ended = startProcess("exit 0");
    const qint64 pid = ended->processId();
    ExitCleanup cleanup;
    cleanup.trackChildProcess(pid);
    ASSERT_TRUE(ends(*ended));
    // Held by its pidfd, the ended process cannot be confused with whoever gets the number.
    EXPECT_EQ(cleanup.run().processesStopped, 0);
}

// The devices live in a namespace of the test's own, so another run on the same machine can
// neither see nor take its device names.
class ExitCleanupDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "making network devices needs root";
        std::string reason;
        m_namespace = std::make_unique<test::NetworkNamespace>("velmo-exit-cleanup-" +
                                                               std::to_string(::getpid()));
        ASSERT_TRUE(m_namespace->create(reason)) << reason;
        m_inside = std::make_unique<test::EnterNamespace>(m_namespace->fd());
        ASSERT_TRUE(m_inside->entered());
        if (!makeTun("velmotest0"))
            GTEST_SKIP() << "this machine cannot make tun devices";
    }
    void TearDown() override
    {
        m_inside.reset();
        m_namespace.reset();
    }
    static bool makeTun(const char* name)
    {
        return ip({"tuntap", "add", "dev", name, "mode", "tun"});
    }
    static bool ip(const QStringList& arguments) { return QProcess::execute("ip", arguments) == 0; }
    static bool exists(const char* name) { return ::if_nametoindex(name) != 0; }

    std::unique_ptr<test::NetworkNamespace> m_namespace;
    std::unique_ptr<test::EnterNamespace> m_inside;
};

TEST_F(ExitCleanupDevices, DeletesOnlyTheDeviceItWasToldAboutWhileItIsTheSameDevice)
{
    ASSERT_TRUE(makeTun("velmotest1"));

    ExitCleanup cleanup;
    cleanup.trackCreatedDevice("velmotest0");
    cleanup.trackCreatedDevice("velmotest1");
    cleanup.trackCreatedDevice("bad name; rm -rf /");
    // Somebody else's device under the same name by the time of the clean-up.
    ASSERT_TRUE(ip({"link", "delete", "velmotest1"}));
    ASSERT_TRUE(makeTun("velmotest1"));

    EXPECT_EQ(cleanup.run().devicesDeleted, 1);
    EXPECT_FALSE(exists("velmotest0"));
    EXPECT_TRUE(exists("velmotest1"));
}

} // namespace
} // namespace velmo
