#include <QCoreApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

// Widget-free tests run under a core application object: they must not need a display.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
