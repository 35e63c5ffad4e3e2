#include "platform/desktop/qt_system_tray.h"
#include "platform/desktop/qt_window_manager.h"
#include "support/run_task.h"

#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace velmo {
namespace {

using test::runTask;

class RecordingListener : public WindowListener {
public:
    QStringList heard;
    void onWindowClose() override { heard << "close"; }
    void onWindowResize() override { heard << "resize"; }
    void onWindowMaximize() override { heard << "maximize"; }
};

// The manager made on the view before the host puts the view into its window, as at start.
class QtWindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view = new QWidget;
        manager = std::make_unique<QtWindowManager>(view);
        view->setParent(&top);
        manager->addListener(&listener);
    }

    QWidget top;
    QWidget* view = nullptr;
    std::unique_ptr<QtWindowManager> manager;
    RecordingListener listener;
};

TEST_F(QtWindowManagerTest, ActsOnTheTopLevelAndRunsReadyAtItsFirstShow)
{
    bool ready = false;
    manager->waitUntilReadyToShow(WindowOptions{}, [&] { ready = true; });
    EXPECT_EQ(top.minimumSize(), QSize(420, 842));
    EXPECT_EQ(top.maximumSize(), QSize(420, 842));
    EXPECT_TRUE(top.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(top.testAttribute(Qt::WA_TranslucentBackground));
    test::drainEvents();
    EXPECT_FALSE(ready);

    top.show();
    ASSERT_TRUE(test::waitUntil([&] { return ready; }));
    EXPECT_TRUE(runTask(manager->isVisible()));
}

// Counts the native windows a widget is given: each new one changes its window id.
class NativeWindowCount : public QObject {
public:
    explicit NativeWindowCount(QWidget& widget) : m_widget(widget)
    {
        widget.installEventFilter(this);
    }
    int made() const { return m_made; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_widget && event->type() == QEvent::WinIdChange &&
            m_widget.internalWinId())
            ++m_made;
        return false;
    }

private:
    QWidget& m_widget;
    int m_made = 0;
};

// The start: the host makes its native window before the first frame, the options make it
// frameless, the first show puts it on top for a moment. One native window throughout, never
// remade.
TEST_F(QtWindowManagerTest, StartFlagsChangeTheWindowInPlace)
{
    NativeWindowCount windows(top);
    top.winId(); // made before the first show, as the host does
    manager->waitUntilReadyToShow(WindowOptions{}, [] {});
    top.show();
    runTask(manager->setTitleBarHidden(true));
    runTask(manager->setAlwaysOnTop(true));
    EXPECT_TRUE(top.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(top.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    runTask(manager->show());
    runTask(manager->setAlwaysOnTop(false));
    EXPECT_FALSE(top.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(top.windowHandle()->flags().testFlag(Qt::FramelessWindowHint));
    test::drainEvents();
    EXPECT_TRUE(top.isVisible());
    EXPECT_EQ(windows.made(), 1);
}

TEST_F(QtWindowManagerTest, PreventedCloseReachesTheListenersAndDestroyCloses)
{
    top.show();
    runTask(manager->setPreventClose(true));
    manager->requestClose();
    EXPECT_TRUE(top.isVisible());
    EXPECT_TRUE(listener.heard.contains("close"));

    runTask(manager->destroy());
    EXPECT_FALSE(top.isVisible());
}

TEST_F(QtWindowManagerTest, MaximiseIsReportedAndShowRestoresAMinimisedWindow)
{
    top.show();
    top.showMaximized();
    ASSERT_TRUE(test::waitUntil([&] { return listener.heard.contains("maximize"); }));
    runTask(manager->unmaximize());
    EXPECT_FALSE(runTask(manager->isMaximized()));

    runTask(manager->minimize());
    EXPECT_FALSE(runTask(manager->isVisible()));
    runTask(manager->show());
    EXPECT_FALSE(top.isMinimized());
    EXPECT_TRUE(runTask(manager->isVisible()));

    runTask(manager->hide());
    EXPECT_FALSE(top.isVisible());
}

TEST_F(QtWindowManagerTest, WithoutAWindowOperationsFail)
{
    QtWindowManager detached(nullptr);
    EXPECT_ANY_THROW(runTask(detached.show()));
    EXPECT_ANY_THROW(runTask(detached.ensureInitialized()));
    EXPECT_NO_THROW(detached.requestClose());
}

TEST(QtSystemTray, WithoutATrayOnTheDesktopNoIconIsMade)
{
    QtSystemTray tray;
    if (tray.isAvailable())
        GTEST_SKIP() << "this desktop has a system tray";
    EXPECT_ANY_THROW(runTask(tray.create("VelmoVPN", ":/nothing.png")));
    EXPECT_ANY_THROW(runTask(tray.setToolTip("")));
    EXPECT_NO_THROW(runTask(tray.destroy()));
}

} // namespace
} // namespace velmo
