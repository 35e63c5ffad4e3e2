#include "platform/signal_wait.h"

#include "support/run_task.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace velmo {
namespace {

using namespace std::chrono_literals;
using test::kHangLimit;
using test::runTask;

QCoro::Task<bool> renamed(QObject* sender, std::chrono::milliseconds limit)
{
    return signalWithin(sender, &QObject::objectNameChanged, limit);
}

TEST(SignalWithin, SaysWhetherTheSignalCameBeforeTheLimit)
{
    QObject sender;
    QCoro::Task<bool> waiting = renamed(&sender, kHangLimit);
    sender.setObjectName(QStringLiteral("came"));
    EXPECT_TRUE(runTask(std::move(waiting)));

    EXPECT_FALSE(runTask(renamed(&sender, 1ms)));

    auto doomed = std::make_unique<QObject>();
    QCoro::Task<bool> orphaned = renamed(doomed.get(), kHangLimit);
    doomed.reset();
    EXPECT_FALSE(runTask(std::move(orphaned)));

    EXPECT_FALSE(runTask(renamed(nullptr, kHangLimit)));
}

// A late signal once used to be queued to an awaiter that a time-out had already destroyed.
TEST(SignalWithin, ASignalAfterTheWaitEndedReachesNothing)
{
    QObject sender;
    EXPECT_FALSE(runTask(renamed(&sender, 1ms)));
    sender.setObjectName(QStringLiteral("late"));
    QCoreApplication::sendPostedEvents();

    // The same for a wait whose task is dropped while it waits.
    {
        QCoro::Task<bool> dropped = renamed(&sender, kHangLimit);
    }
    sender.setObjectName(QStringLiteral("later"));
    QCoreApplication::sendPostedEvents();

    QCoro::Task<bool> waiting = renamed(&sender, kHangLimit);
    sender.setObjectName(QStringLiteral("again"));
    EXPECT_TRUE(runTask(std::move(waiting)));
}

// The waiting code resumes from the event loop, so it may destroy the sender at once.
TEST(SignalWithin, TheWaiterMayDestroyTheSenderOnResuming)
{
    auto* sender = new QObject;
    bool deleted = false;
    QObject::connect(sender, &QObject::destroyed, [&] { deleted = true; });
    auto waitThenDelete = [](QObject* doomed) -> QCoro::Task<bool> {
        const bool came = co_await signalWithin(doomed, &QObject::objectNameChanged, kHangLimit);
        delete doomed;
        co_return came;
    };
    QCoro::Task<bool> waiting = waitThenDelete(sender);
    sender->setObjectName(QStringLiteral("bye"));
    EXPECT_FALSE(deleted);
    EXPECT_TRUE(runTask(std::move(waiting)));
    EXPECT_TRUE(deleted);
}

} // namespace
} // namespace velmo
