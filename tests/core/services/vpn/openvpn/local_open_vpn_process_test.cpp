#include "core/services/vpn/openvpn/local_open_vpn_process.h"
#include "platform/program_run.h"
#include "platform/sealed_memory_file.h"
#include "platform/secure_mode.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

using namespace test;

// OpenVPN runs with the network right, so nothing of the user's environment may reach it.
TEST(LocalOpenVpnProcess, StartsTheProgramWithTheFixedEnvironmentOnly)
{
    // The tests run with variables of their own (QT_QPA_PLATFORM, the sanitizers', HOME).
    ASSERT_FALSE(qgetenv("QT_QPA_PLATFORM").isEmpty());
    LocalOpenVpnProcess process;
    QStringList printed;
    process.onStdoutLine([&](const QString& line) { printed << line; });
    LocalOpenVpnChildSetup setup;
    setup.passNetAdmin = false;
    process.start(QStringLiteral("/usr/bin/env"), {}, setup);
    const std::optional<int> code = runTask(process.waitForExit(kHangLimit));

    EXPECT_EQ(code, 0);
    EXPECT_EQ(printed,
              QStringList{QStringLiteral("PATH=") + QString::fromLatin1(kSystemSearchPath)});
}

// Only OpenVPN inherits its profile: every other child of this program starts without it.
TEST(LocalOpenVpnProcess, OnlyTheProgramGivenTheProfileInheritsIt)
{
    const SealedMemoryFile profile = SealedMemoryFile::create("test-profile", "client\n");
    LocalOpenVpnProcess process;
    QStringList printed;
    process.onStdoutLine([&](const QString& line) { printed << line; });
    LocalOpenVpnChildSetup setup;
    setup.passNetAdmin = false;
    process.start(QStringLiteral("/usr/bin/cat"), {profile.pathInHeir()}, setup,
                  profile.descriptor());
    EXPECT_EQ(runTask(process.waitForExit(kHangLimit)), 0);
    EXPECT_EQ(printed, QStringList{QStringLiteral("client")});

    const ProgramOutput other = runTask(
        runProgramForOutput(QStringLiteral("/usr/bin/cat"), {profile.pathInHeir()}, kHangLimit));
    EXPECT_NE(other.exitCode, 0);
    EXPECT_TRUE(other.standardOutput.isEmpty());
}

} // namespace
} // namespace velmo
