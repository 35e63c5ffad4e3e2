/*
 * Tests ViewController with the test application library. The application must start with the
 * given arguments and draw into a view of the requested size. A failed start must leave no engine
 * or view and a start error naming the cause. forceRedraw must produce a frame from the loop even
 * while the view is hidden.
 */
#include "embedding/engine.h"
#include "embedding/method_channel.h"
#include "embedding/view_controller.h"
#include "embedding/encodable_printers.h"

#include <QTest>

#include <gtest/gtest.h>

namespace velmo {
namespace {

// Builds an AppProject for the test application library. An empty entry starts it as the other
// tests do, while a named entry that the library lacks makes the start fail.
AppProject testApp(QStringList arguments, QByteArray entry = {})
{
    return {QStringLiteral(VELMO_TEST_APP_PATH), std::move(entry), std::move(arguments)};
}

TEST(ViewController, StartsTheApplicationWithItsArguments)
{
    // The empty last argument is kept and comes back as an empty string in the started call.
    ViewController controller(QSize(420, 842), testApp({"--first", "zweites Argument", ""}),
                              nullptr);
    ASSERT_NE(controller.engine(), nullptr) << controller.startError().toStdString();
    ASSERT_NE(controller.view(), nullptr);
    EXPECT_EQ(controller.view()->size(), QSize(420, 842));
    // The application drew into the view it was given.
    EXPECT_EQ(controller.view()->children().size(), 1);

    std::optional<MethodCall> started;
    MethodChannel(*controller.engine(), "test.app/lifecycle")
        .setMethodCallHandler([&](const MethodCall& call, MethodResult result) {
            started = call;
            result.success();
        });
    // The application sends started while it starts, before this handler exists. The wait still
    // sees the call because it is delivered later from the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.has_value(); }));
    EXPECT_EQ(started->method, "started");
    EXPECT_EQ(started->arguments, EncodableValue(EncodableList{"--first", "zweites Argument", ""}));
}

TEST(ViewController, GivesNoEngineWhenTheApplicationCannotStart)
{
    const struct {
        const char* name;
        AppProject project;
        const char* error;
    } cases[] = {
        {"missing library", {"/nonexistent/libapp.so", {}, {}}, "libapp.so"},
        {"missing entry", testApp({}, "no_such_entry"), "no entry no_such_entry"},
        {"failing entry", testApp({"--fail"}), "failed with 3"},
    };
    for (const auto& testCase : cases) {
        // Each controller is built and destroyed within one iteration, so every case starts from
        // nothing.
        ViewController controller(QSize(10, 10), testCase.project, nullptr);
        EXPECT_EQ(controller.engine(), nullptr) << testCase.name;
        EXPECT_EQ(controller.view(), nullptr) << testCase.name;
        EXPECT_TRUE(controller.startError().contains(testCase.error))
            << testCase.name << ": " << controller.startError().toStdString();
    }
}

TEST(ViewController, AForcedRedrawIsAFrameEvenWhileHidden)
{
    ViewController controller(QSize(100, 100), testApp({}), nullptr);
    ASSERT_NE(controller.engine(), nullptr);
    int frames = 0;
    controller.engine()->addNextFrameCallback([&] { ++frames; });
    controller.forceRedraw();
    // forceRedraw only schedules the frame, so the callback has not run when the call returns.
    EXPECT_EQ(frames, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames == 1; }));
    EXPECT_FALSE(controller.view()->isVisible());
    // The next frame is seen by a callback of its own; the first one is not called again.
    controller.forceRedraw();
    int laterFrames = 0;
    controller.engine()->addNextFrameCallback([&] { ++laterFrames; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return laterFrames == 1; }));
    EXPECT_EQ(frames, 1);
}

} // namespace
} // namespace velmo
