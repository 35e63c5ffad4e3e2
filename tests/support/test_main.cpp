#include "deferred_deletions.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

// Widget-free tests run under a core application object: they must not need a display.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication application(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new velmo::test::DeferredDeletions);
    return RUN_ALL_TESTS();
}
