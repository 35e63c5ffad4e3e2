/*
 * Tests AppViewWindow with the test application. A successful open gives a fixed-size window with
 * no maximize button, hidden until the application's first frame. The engine's view then fills the
 * window's client area, and the plugins are registered in a set order. A failed start makes open
 * return false and leaves the window hidden. Closing releases the engine and, when asked, ends the
 * event loop.
 */
#include "embedding/engine.h"
#include "host/app_view_window.h"
#include "host/kill_switch_operations.h"
#include "platform/linux_machine_id_reader.h"
#include "support/run_task.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace velmo {
namespace {

AppViewWindow::Services services()
{
    // Nothing in these tests calls the channels; they only have to be opened.
    return {nullptr, nullptr, std::make_shared<LinuxMachineIdReader>()};
}

TEST(AppViewWindow, ShowsItselfOnTheApplicationsFirstFrame)
{
    AppViewWindow window({QStringLiteral(VELMO_TEST_APP_PATH), {}, {}}, services());
    ASSERT_TRUE(window.open("VelmoVPN", QPoint(10, 10), QSize(420, 842)));
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "VelmoVPN");
    EXPECT_EQ(window.size(), QSize(420, 842));
    // Equal minimum and maximum sizes keep the window at the size it was opened with.
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

    // Open returns before the window is visible; the application's first frame, drawn from the
    // event loop, shows it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isVisible(); }));
    ASSERT_NE(window.engine(), nullptr);
    EXPECT_EQ(window.engine()->view()->parentWidget(), &window);
    EXPECT_EQ(window.engine()->view()->geometry(), window.clientArea());
    EXPECT_EQ(window.engine()->registeredPlugins(),
              QStringList({"DeepLinksPlugin", "FileSelectorPlugin", "FirebaseCorePlugin",
                           "SecureStoragePlugin", "PermissionsPlugin", "ScreenInfoPlugin",
                           "SharePlugin", "SystemTrayPlugin", "UrlLauncherPlugin",
                           "WindowManagerPlugin", "SingleInstancePlugin"}));
}

TEST(AppViewWindow, FailsToOpenWhenTheApplicationDoesNotStart)
{
    AppViewWindow window({QStringLiteral(VELMO_TEST_APP_PATH), {}, {"--fail"}}, services());
    EXPECT_FALSE(window.open("VelmoVPN", QPoint(10, 10), QSize(420, 842)));
    // Only the application's first frame shows the window; with no engine none can come, and
    // whatever the failed start left queued has run.
    EXPECT_EQ(window.engine(), nullptr);
    test::drainEvents();
    EXPECT_FALSE(window.isVisible());
}

TEST(AppViewWindow, ClosingReleasesTheApplicationAndEndsTheLoopWhenAsked)
{
    AppViewWindow window({QStringLiteral(VELMO_TEST_APP_PATH), {}, {}}, services());
    ASSERT_TRUE(window.open("VelmoVPN", QPoint(10, 10), QSize(420, 842)));
    window.setEndsEventLoop(true);
    QTimer::singleShot(0, &window, &QWidget::close);
    // exec returns only after the queued close has run and ended the loop, and 0 is its exit code.
    // The engine is already released by then.
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(window.engine(), nullptr);
    EXPECT_FALSE(window.isVisible());
}

} // namespace
} // namespace velmo
