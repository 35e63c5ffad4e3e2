/*
 * Runs the widget tests under a full application object on the offscreen platform.
 */
#include "deferred_deletions.h"

#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Must precede the application object, which picks its platform when it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication application(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new velmo::test::DeferredDeletions);
    return RUN_ALL_TESTS();
}
