#pragma once

#include "core/services/vpn/tap/tap_adapter_global_state.h"
#include "core/services/vpn/tap/tap_service_direct.h"
#include "platform/link_change_watcher.h"
#include "support/run_task.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>

namespace velmo::test {

// Puts the test's thread, and so every program it starts, into a fresh network namespace for
// the test's length: devices made there never touch the host and go with the namespace.
// Needs root; a test without it is skipped with the reason.
class TapDeviceTestBed : public testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: makes tun devices in a scratch network namespace";
        if (!QFileInfo::exists(QStringLiteral("/dev/net/tun")))
            GTEST_SKIP() << "needs /dev/net/tun";
        m_original = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(m_original, 0);
        if (::unshare(CLONE_NEWNET) != 0)
            GTEST_SKIP() << "cannot make a network namespace here";
        m_entered = true;
    }

    void TearDown() override
    {
        // Work the test left running would otherwise go on in the host's namespace.
        if (m_entered) {
            EXPECT_TRUE(waitUntil(
                [] { return !TapAdapterGlobalState::instance().isAutomaticRecoveryInProgress(); }));
            drainEvents();
        }
        for (const QString& device : {ours(), foreign()}) {
            if (m_entered && exists(device))
                ip({"tuntap", "del", "dev", device, "mode", "tun"});
        }
        if (m_entered) {
            EXPECT_EQ(::setns(m_original, CLONE_NEWNET), 0);
        }
        if (m_original >= 0)
            ::close(m_original);
    }

    // Runs `ip` with these arguments in the scratch namespace; its exit code.
    static int ip(const QStringList& arguments)
    {
        return runTask(runProgram(ipProgram(), arguments, std::chrono::seconds(10)));
    }

    static QString ipProgram()
    {
        return QFileInfo::exists(QStringLiteral("/usr/sbin/ip")) ? QStringLiteral("/usr/sbin/ip")
                                                                 : QStringLiteral("/sbin/ip");
    }

    static bool exists(const QString& device)
    {
        return LinkChangeWatcher::currentState(device).present;
    }

    static QString ours() { return TapServiceDirect::adapterName(); }
    // Another product's tun device.
    static QString foreign() { return QStringLiteral("othervpn0"); }

    // Runs `ip` as the unprivileged user nobody: the kernel refuses it what needs
    // CAP_NET_ADMIN, as it refuses a user who did not grant the program that capability.
    static TapCommandRunner withoutPrivileges()
    {
        return [](const QString& program, const QStringList& arguments) {
            const QStringList wrapped =
                QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                            QStringLiteral("--clear-groups"), QStringLiteral("--"), program} +
                arguments;
            return runProgramForOutput(QStringLiteral("/usr/bin/setpriv"), wrapped,
                                       std::chrono::seconds(10));
        };
    }

private:
    int m_original = -1;
    bool m_entered = false;
};

} // namespace velmo::test
