/*
 * Exercises runProgram and its variants: exit codes, -1 for programs that cannot start, die by a
 * signal or pass their time limit, and captured output. The network-right variants are checked for
 * a fixed environment holding only PATH, for raising CAP_NET_ADMIN into the child's ambient set
 * only when this process holds it, and for refusing programs that someone beside root could
 * replace.
 */
#include "platform/program_run.h"
#include "platform/secure_mode.h"
#include "support/run_task.h"
#include "support/trusted_temporary_dir.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <linux/capability.h>

namespace velmo {
namespace {

using namespace std::chrono_literals;

TEST(ProgramRun, GivesTheExitCodeOrMinusOne)
{
    // A normal exit gives its code; a program that cannot start gives -1.
    EXPECT_EQ(test::runTask(runProgram("/bin/sh", {"-c", "exit 3"}, 10s)), 3);
    EXPECT_EQ(test::runTask(runProgram("/nonexistent/program", {}, 10s)), -1);
    // A program killed by a signal also gives -1.
    EXPECT_EQ(test::runTask(runProgram("/bin/sh", {"-c", "kill -9 $$"}, 10s)), -1);
    EXPECT_EQ(test::runTask(runProgramWithNetworkRight("/bin/sh", {"-c", "exit 3"}, 10s)), 3);
    EXPECT_EQ(test::runTask(runProgramWithNetworkRight("/nonexistent/program", {}, 10s)), -1);
}

TEST(ProgramRun, AProgramPastItsLimitIsKilled)
{
    // sleep 30 far exceeds the 50 ms limit, so it is killed and gives -1.
    EXPECT_EQ(test::runTask(runProgram("/bin/sleep", {"30"}, 50ms)), -1);
}

TEST(ProgramRun, KeepsWhatTheProgramWrote)
{
    const ProgramOutput output = test::runTask(
        runProgramForOutput("/bin/sh", {"-c", "echo out; echo err >&2; exit 2"}, 10s));
    EXPECT_EQ(output.exitCode, 2);
    // Standard output and standard error are kept apart, each with its trailing newline.
    EXPECT_EQ(output.standardOutput, "out\n");
    EXPECT_EQ(output.standardError, "err\n");
    EXPECT_EQ(test::runTask(runProgramForOutput("/nonexistent/program", {}, 10s)).exitCode, -1);
}

// The capability sets of /proc/<pid>/status, by name ("CapPrm", "CapAmb").
quint64 capabilitySet(const QByteArray& status, const QByteArray& name)
{
    // Finds "<name>:" and reads the rest as hex; for example "CapAmb:\t0000000000001000" gives
    // 0x1000.
    for (const QByteArray& line : status.split('\n'))
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().toULongLong(nullptr, 16);
    // A missing line is recorded as a failure and counts as an empty set.
    ADD_FAILURE() << "no " << name.constData() << " in the status";
    return 0;
}

// The system's network programs get the right, and nothing of the environment the tests run
// with (QT_QPA_PLATFORM, the sanitizers', HOME).
TEST(ProgramRunWithNetworkRight, PassesTheRightWithTheFixedEnvironmentOnly)
{
    // Requires the variable in this process, so its absence in the child shows the environment was
    // dropped.
    ASSERT_FALSE(qgetenv("QT_QPA_PLATFORM").isEmpty());
    const ProgramOutput environment =
        test::runTask(runProgramWithNetworkRightForOutput("/usr/bin/env", {}, 10s));
    EXPECT_EQ(environment.exitCode, 0);
    // The child's whole environment is exactly PATH set to kSystemSearchPath.
    EXPECT_EQ(environment.standardOutput,
              QByteArray("PATH=") + kSystemSearchPath + QByteArray("\n"));

    QFile own("/proc/self/status");
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    // CAP_NET_ADMIN is bit 12, so this mask is 0x1000.
    const quint64 right = quint64(1) << CAP_NET_ADMIN;
    // Held as root; without it, nothing is raised and the program still runs.
    const bool held = (capabilitySet(own.readAll(), "CapPrm") & right) != 0;
    const ProgramOutput status = test::runTask(
        runProgramWithNetworkRightForOutput("/usr/bin/cat", {"/proc/self/status"}, 10s));
    ASSERT_EQ(status.exitCode, 0);
    // The child's ambient set holds the right exactly when this process held it, and nothing else.
    EXPECT_EQ(capabilitySet(status.standardOutput, "CapAmb"), held ? right : 0);
    const ProgramOutput plain =
        test::runTask(runProgramForOutput("/usr/bin/cat", {"/proc/self/status"}, 10s));
    // A plain run never has the right in its ambient set.
    EXPECT_EQ(capabilitySet(plain.standardOutput, "CapAmb") & right, 0u);
}

// A program that someone beside root could replace never gets the right, though it may run.
TEST(ProgramRunWithNetworkRight, RefusesAProgramRootDoesNotKeep)
{
    QTemporaryDir shared;
    // The template places this folder where the test support expects it to be trusted, so only the
    // file's own mode decides the second case.
    QTemporaryDir trusted(test::trustedTemporaryTemplate());
    ASSERT_TRUE(shared.isValid() && trusted.isValid());
    // Owner may read, write and run; group and others may read and run, which is 0755.
    const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                    QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                    QFile::ExeOther;
    const struct {
        const char* name;
        QString program;
        QFile::Permissions permissions;
    } cases[] = {
        {"in a folder everyone may write", shared.filePath("true"), open},
        {"writable by its group", trusted.filePath("true"), open | QFile::WriteGroup},
    };
    for (const auto& untrusted : cases) {
        SCOPED_TRACE(untrusted.name);
        ASSERT_TRUE(QFile::copy("/usr/bin/true", untrusted.program));
        ASSERT_TRUE(QFile::setPermissions(untrusted.program, untrusted.permissions));

        // Run plainly, the copied program works and exits 0.
        EXPECT_EQ(test::runTask(runProgram(untrusted.program, {}, 10s)), 0);
        // With the network right it is refused and gives -1.
        EXPECT_EQ(test::runTask(runProgramWithNetworkRight(untrusted.program, {}, 10s)), -1);
        const ProgramOutput output =
            test::runTask(runProgramWithNetworkRightForOutput(untrusted.program, {}, 10s));
        EXPECT_EQ(output.exitCode, -1);
        // The refusal is explained on standard error.
        EXPECT_TRUE(output.standardError.contains("refused the network right"))
            << output.standardError.constData();
    }
}

} // namespace
} // namespace velmo
