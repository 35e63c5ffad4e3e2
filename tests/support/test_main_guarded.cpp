#include "core/error_handling/guarded_application.h"
#include "deferred_deletions.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

// Like the plain main, but what an event handler throws is reported instead of ending the run.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    velmo::GuardedApplication<QCoreApplication> application(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new velmo::test::DeferredDeletions);
    return RUN_ALL_TESTS();
}
