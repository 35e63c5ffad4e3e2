/*
 * Tests ChangeNotifier's listener list: a removal made during a notification applies at once,
 * while an addition waits for the next notification. A listener that throws is reported under the
 * notifier's name and does not stop the others, a listener may delete the notifier itself, and
 * dispose empties the list.
 */
#include "core/state/change_notifier.h"
#include "support/capture.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(ChangeNotifier, ListenersChangedDuringANotificationTakeEffectForTheNextOne)
{
    ChangeNotifier notifier;
    std::vector<QString> calls;
    // second is assigned only after first is added, but the first listener reads it during
    // notifyListeners, when it already holds the real id.
    ChangeNotifier::Id second = 0;
    const auto first = notifier.addListener([&] {
        calls.push_back("first");
        notifier.removeListener(second);
        notifier.addListener([&] { calls.push_back("added"); });
    });
    second = notifier.addListener([&] { calls.push_back("second"); });

    notifier.notifyListeners();
    // second was removed before its turn and the newly added listener does not run in this pass.
    EXPECT_EQ(calls, (std::vector<QString>{"first"}))
        << "a listener removed during a notification is not called afterwards";

    notifier.removeListener(first);
    calls.clear();
    notifier.notifyListeners();
    // With first removed, only the listener it added earlier remains.
    EXPECT_EQ(calls, (std::vector<QString>{"added"}));
}

TEST(ChangeNotifier, AThrowingListenerIsReportedAndTheOthersStillRun)
{
    test::UncaughtErrorCapture uncaught;
    ChangeNotifier notifier(QStringLiteral("Holder"));
    int heard = 0;
    notifier.addListener([] { throw std::runtime_error("listener failed"); });
    notifier.addListener([&] { ++heard; });

    EXPECT_NO_THROW(notifier.notifyListeners());
    EXPECT_EQ(heard, 1);
    ASSERT_EQ(uncaught.reports().size(), 1u);
    EXPECT_TRUE(uncaught.reports()[0].context.contains("Holder"));
}

TEST(ChangeNotifier, AListenerMayDestroyItsHolder)
{
    auto notifier = std::make_unique<ChangeNotifier>();
    // The notifier is deleted inside its own notification; the test checks this does not crash and
    // that the pointer ends null.
    notifier->addListener([&] { notifier.reset(); });
    notifier->notifyListeners();
    EXPECT_EQ(notifier, nullptr);
}

TEST(ChangeNotifier, DisposeDropsEveryListener)
{
    ChangeNotifier notifier;
    int heard = 0;
    notifier.addListener([&] { ++heard; });
    EXPECT_TRUE(notifier.hasListeners());
    notifier.dispose();
    EXPECT_FALSE(notifier.hasListeners());
    notifier.notifyListeners();
    EXPECT_EQ(heard, 0);
}

} // namespace
} // namespace velmo
