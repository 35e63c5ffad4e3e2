#include "platform/program_run.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

using namespace std::chrono_literals;

TEST(ProgramRun, GivesTheExitCodeOrMinusOne)
{
    EXPECT_EQ(test::runTask(runProgram("/bin/sh", {"-c", "exit 3"}, 10s)), 3);
    EXPECT_EQ(test::runTask(runProgram("/nonexistent/program", {}, 10s)), -1);
    EXPECT_EQ(test::runTask(runProgram("/bin/sh", {"-c", "kill -9 $$"}, 10s)), -1);
}

TEST(ProgramRun, AProgramPastItsLimitIsKilled)
{
    EXPECT_EQ(test::runTask(runProgram("/bin/sleep", {"30"}, 50ms)), -1);
}

TEST(ProgramRun, KeepsWhatTheProgramWrote)
{
    const ProgramOutput output = test::runTask(
        runProgramForOutput("/bin/sh", {"-c", "echo out; echo err >&2; exit 2"}, 10s));
    EXPECT_EQ(output.exitCode, 2);
    EXPECT_EQ(output.standardOutput, "out\n");
    EXPECT_EQ(output.standardError, "err\n");
    EXPECT_EQ(test::runTask(runProgramForOutput("/nonexistent/program", {}, 10s)).exitCode, -1);
}

} // namespace
} // namespace velmo
