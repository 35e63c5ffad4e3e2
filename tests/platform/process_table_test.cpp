/*
 * Starts a real sleep process and checks that ProcessTable::list() reports its owner, arguments
 * and executable. It also checks that killIf kills only when the predicate accepts the process's
 * current entry, and reports false once the process is gone.
 */
#include "platform/process_table.h"
#include "support/event_loop_waits.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

namespace velmo {
namespace {

using test::kHangLimit;

TEST(ProcessTable, ListsAChildAndKillsItOnlyWhenItIsStillTheTarget)
{
    QProcess child;
    child.start("/bin/sleep", {"30"});
    // kHangLimit is in milliseconds, which waitForStarted takes as an int.
    ASSERT_TRUE(child.waitForStarted(int(kHangLimit.count())));
    const qint64 pid = child.processId();

    const QList<ProcessInfo> processes = ProcessTable::list();
    const auto found = std::find_if(processes.begin(), processes.end(),
                                    [pid](const ProcessInfo& p) { return p.pid == pid; });
    ASSERT_NE(found, processes.end());
    // The child runs as this test's effective user.
    EXPECT_EQ(found->owner, ::geteuid());
    EXPECT_EQ(found->arguments, (QStringList{"/bin/sleep", "30"}));
    EXPECT_TRUE(found->executable.endsWith("/sleep"));

    EXPECT_FALSE(ProcessTable::killIf(pid, [](const ProcessInfo&) { return false; }));
    // After a refused kill, the child must still be running 100 ms later.
    EXPECT_FALSE(child.waitForFinished(100));
    EXPECT_TRUE(ProcessTable::killIf(
        pid, [](const ProcessInfo& p) { return p.arguments.value(1) == "30"; }));
    EXPECT_TRUE(child.waitForFinished(int(kHangLimit.count())));
    // Once the process has exited, even an accepting predicate kills nothing and gives false.
    EXPECT_FALSE(ProcessTable::killIf(pid, [](const ProcessInfo&) { return true; }));
}

} // namespace
} // namespace velmo
