/*
 * Checks the global hooks that ErrorHandler::initialize installs. Failures in detached tasks and
 * stream listeners are converted and logged under "async". Exceptions thrown out of timer and
 * queued slots are logged under "framework" while the event loop keeps running. The fixture
 * installs the hooks before each test and clears both handlers afterwards. A last test runs
 * without the fixture and checks that the default handler still logs and lets nothing escape.
 */
#include "core/error_handling/error_handler.h"
#include "core/error_handling/guarded_application.h"
#include "core/exceptions/platform_errors.h"
#include "core/utils/broadcast_stream.h"
#include "support/capture.h"
#include "support/run_task.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velmo {
namespace {

// Installs the hooks for one test and puts the defaults back afterwards.
class GlobalHooks : public ::testing::Test {
protected:
    void SetUp() override { ErrorHandler::initialize(); }
    void TearDown() override
    {
        setUncaughtErrorHandler(nullptr);
        setFrameworkErrorHandler(nullptr);
    }

    // Keeps only entries of one category, since other log output may be captured alongside the
    // hook's reports.
    std::vector<LogEntry> entriesIn(const QString& category) const
    {
        std::vector<LogEntry> found;
        for (const auto& entry : log.entries())
            if (entry.category == category)
                found.push_back(entry);
        return found;
    }

    test::LogCapture log;
};

TEST_F(GlobalHooks, AFailedTaskStartedWithoutWaitingIsConvertedAndLogged)
{
    // The task is handed over without being awaited. The delay makes it fail later, from the event
    // loop, where no caller can catch it.
    startDetached(
        []() -> QCoro::Task<void> {
            co_await delayFor(1ms);
            throw StateError("closed");
        }(),
        "Load servers");

    ASSERT_TRUE(test::waitUntil([&] { return !entriesIn("async").empty(); }));
    const auto entries = entriesIn("async");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, LogLevel::error);
    // Async failures are converted under the fixed operation name "Async Error". The name given to
    // startDetached lands in the entry's stackTrace field.
    EXPECT_EQ(entries[0].message,
              "[AppExceptionImpl] [STATE_ERROR] Async Error: closed | Original: closed");
    EXPECT_EQ(entries[0].error, QString("closed"));
    EXPECT_EQ(entries[0].stackTrace, QString("Load servers"));
}

TEST_F(GlobalHooks, AFailingStreamListenerIsReportedThroughTheSameHook)
{
    BroadcastStream<int> stream;
    // The listener throws when a value is delivered, and the stream hands that failure to the same
    // async hook.
    auto subscription = stream.listen([](int) { throw SocketError("Network is unreachable"); });
    stream.add(1);

    // Waits because the report may arrive only after add has returned.
    ASSERT_TRUE(test::waitUntil([&] { return !entriesIn("async").empty(); }));
    EXPECT_EQ(entriesIn("async")[0].message,
              "[ConnectivityException] [SOCKET_ERROR] Async Error: Network is unreachable | "
              "Original: Network is unreachable");
}

TEST_F(GlobalHooks, ExceptionsThrownOutOfTimersAndSlotsAreReportedAndTheLoopGoesOn)
{
    QObject receiver;
    QTimer timer;
    timer.setSingleShot(true);
    // Two failures from different sources: a timer slot throwing a standard exception, and a
    // queued functor throwing an int.
    QObject::connect(&timer, &QTimer::timeout, [] { throw std::runtime_error("timer failed"); });
    timer.start(1ms);
    QMetaObject::invokeMethod(
        &receiver, [] { throw 42; }, Qt::QueuedConnection);
    bool laterEventRan = false;
    // A later event that can only run if the loop survived both throws.
    QTimer::singleShot(20ms, &receiver, [&] { laterEventRan = true; });

    ASSERT_TRUE(test::waitUntil([&] { return laterEventRan; }));
    QStringList reports;
    for (const auto& entry : entriesIn("framework"))
        reports << entry.message + " @ " + entry.stackTrace.value_or("");
    // Sorted because the order in which the two events fail is not fixed.
    reports.sort();
    // The thrown int becomes "Unknown error". Each stackTrace names the event type and the
    // receiver's class.
    EXPECT_EQ(reports, (QStringList{"[AppExceptionImpl] [UNKNOWN_ERROR] Framework Error: Unknown "
                                    "error | Original: Unknown error @ MetaCall event to QObject",
                                    "[AppExceptionImpl] [UNKNOWN_ERROR] Framework Error: timer "
                                    "failed | Original: timer failed @ Timer event to QTimer"}));
}

TEST(FrameworkErrors, WithoutTheHooksTheDefaultStillLogsAndNothingEscapes)
{
    test::LogCapture log;
    QObject receiver;
    // Without ErrorHandler::initialize, the framework default still writes a "framework" entry
    // with the raw exception text.
    QTimer::singleShot(0, &receiver, [] { throw std::runtime_error("early"); });
    ASSERT_TRUE(test::waitUntil([&] { return !log.entries().empty(); }));
    EXPECT_EQ(log.entries()[0].category, "framework");
    EXPECT_EQ(log.entries()[0].error, QString("early"));
}

} // namespace
} // namespace velmo
