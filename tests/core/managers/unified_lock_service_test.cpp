/*
 * Tests UnifiedLockService, which runs an action while holding a lock named by its operation
 * identifier. It refuses unknown identifiers, a second run of a live lock, and runs that conflict
 * with live locks, unless the skip flag is set. Locks expire after a lifetime measured on the
 * monotonic clock, and every action except connect and disconnect has a time limit. The fixture
 * records each announced lock event as text and keeps held actions waiting on gates until the test
 * opens them.
 */
#include "core/managers/unified_lock_service.h"

#include "core/exceptions/app_exceptions.h"
#include "core/exceptions/platform_errors.h"
#include "core/managers/gated_tasks.h"
#include "platform/copy_of.h"
#include "support/capture.h"
#include "support/fake_clock.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;

namespace velmo {
namespace {

class UnifiedLockServiceTest : public ::testing::Test {
protected:
    UnifiedLockServiceTest()
    {
        // Every event the fixture's service announces is recorded as "operation:type:category".
        m_subscription = service.lockEvents().listen([this](const LockEvent& event) {
            m_events << event.operation + ":" + lockEventTypeName(event.type) + ":" +
                            operationCategoryName(event.category);
        });
    }

    // Opening every gate and draining lets each held action end and release its lock before the
    // service is destroyed.
    ~UnifiedLockServiceTest() override
    {
        for (auto& gate : m_gates)
            gate->open();
        test::drainEvents();
    }

    // Takes the identifier's lock until the returned gate opens.
    test::Gate& hold(const QString& operationId)
    {
        m_gates.push_back(std::make_unique<test::Gate>());
        test::Gate& gate = *m_gates.back();
        m_holders.push_back(test::launch(service.executeOperation<void>(
            operationId, [&gate]() -> QCoro::Task<void> { co_await gate.wait(); }, true)));
        // The lock must be live as soon as the launch returns, while the action is still waiting
        // on its gate.
        EXPECT_TRUE(service.isOperationActive(operationId)) << operationId.toStdString();
        return gate;
    }

    // The announced events so far, as "operation:type:category".
    QStringList events()
    {
        // Pending events are processed before the list is read, so every announcement made so far
        // is included.
        test::drainEvents();
        return m_events;
    }

    static std::function<QCoro::Task<int>()> returning(int value)
    {
        return [value]() -> QCoro::Task<int> { co_return copyOf(value); };
    }

    test::FakeClock clock;
    // Held actions wait on gates far inside the action limit; only the time-out test
    // reaches it.
    UnifiedLockService service{clock, {.lockLifetime = 45s, .actionTimeLimit = 1h}};
    test::TraceCapture traces;

private:
    Subscription m_subscription;
    QStringList m_events;
    std::vector<std::unique_ptr<test::Gate>> m_gates;
    std::vector<Completer<void>> m_holders;
};

TEST_F(UnifiedLockServiceTest, RunsTheActionUnderItsLockAndAnnouncesBothEnds)
{
    bool activeInside = false;
    const int value =
        test::runTask(service.executeOperation<int>("load_servers", [&]() -> QCoro::Task<int> {
            activeInside = service.isOperationActive("load_servers");
            co_return 7;
        }));

    EXPECT_EQ(value, 7);
    EXPECT_TRUE(activeInside);
    EXPECT_FALSE(service.isOperationActive("load_servers"));
    // load_servers falls in the ui category; exactly one locked and one released event are
    // announced.
    EXPECT_EQ(events(), QStringList({"load_servers:LockEventType.locked:ui",
                                     "load_servers:LockEventType.released:ui"}));
    EXPECT_EQ(traces.messages(), QStringList({"Operation locked: load_servers (ui)",
                                              "Operation completed: load_servers"}));
}

TEST_F(UnifiedLockServiceTest, PassesAFailureOnUnchangedAndReleasesTheLock)
{
    auto failing = []() -> QCoro::Task<void> {
        co_await delayFor(1ms);
        throw std::runtime_error("boom");
    };
    try {
        // The action's own exception reaches the caller unchanged, and the lock is still released
        // and announced as released.
        test::runTask(service.executeOperation<void>("login", failing));
        FAIL() << "expected the action's failure";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "boom");
    }
    EXPECT_FALSE(service.isOperationActive("login"));
    EXPECT_TRUE(traces.contains("Operation failed: login - boom"));
    EXPECT_EQ(events(), QStringList({"login:LockEventType.locked:auth",
                                     "login:LockEventType.released:auth"}));
}

TEST_F(UnifiedLockServiceTest, RefusesAnUnknownIdentifierWithoutAnnouncing)
{
    try {
        // An unknown identifier is refused before any lock is taken, so no event or trace appears.
        test::runTask(service.executeOperation<int>("format_disk", returning(1)));
        FAIL() << "expected an argument error";
    } catch (const ArgumentError& error) {
        EXPECT_EQ(error.message(), "Invalid operation type: format_disk");
    }
    EXPECT_TRUE(events().isEmpty());
    EXPECT_TRUE(traces.messages().isEmpty());
}

TEST_F(UnifiedLockServiceTest, RefusesASecondRunWhileTheLockIsLive)
{
    hold("connect_vpn");
    try {
        test::runTask(service.executeOperation<int>("connect_vpn", returning(1)));
        FAIL() << "expected the already-active failure";
    } catch (const OperationAlreadyActiveException& error) {
        EXPECT_EQ(error.message(), "Operation connect_vpn is already active");
        EXPECT_EQ(error.code(), "OPERATION_ALREADY_ACTIVE");
    }
    // Only one locked event: the refused run takes no lock, and the holder is still running.
    EXPECT_EQ(events(), QStringList({"connect_vpn:LockEventType.locked:connection"}));
}

TEST_F(UnifiedLockServiceTest, RefusesConflictsNamingTheLiveLocksInConflictSetOrder)
{
    struct Case {
        QStringList held;
        QString operation;
        QString conflicts; // empty: the operation runs
    };
    const std::vector<Case> cases{
        {{"switch_server"}, "connect_vpn", "switch_server"},
        {{"switch_server"}, "disconnect_vpn", "switch_server"},
        {{"disconnect_vpn", "connect_vpn"}, "switch_server", "connect_vpn, disconnect_vpn"},
        {{"register", "logout"}, "login", "logout, register"},
        {{"login"}, "register", "login"},
        {{"authenticate"}, "refresh_token", "authenticate"},
        {{"reset_password"}, "change_password", "reset_password"},
        {{"connect_vpn"}, "disconnect_vpn", ""},
        {{"login"}, "authenticate", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation.toStdString() + " while " + c.held.join(",").toStdString());
        // Each case gets its own service with the default settings, so locks from one case cannot
        // affect the next.
        UnifiedLockService fresh(clock);
        std::vector<std::unique_ptr<test::Gate>> gates;
        std::vector<Completer<void>> holders;
        for (const auto& held : c.held) {
            gates.push_back(std::make_unique<test::Gate>());
            holders.push_back(test::launch(fresh.executeOperation<void>(
                held, [gate = gates.back().get()]() -> QCoro::Task<void> { co_await gate->wait(); },
                true)));
        }

        if (c.conflicts.isEmpty()) {
            EXPECT_EQ(test::runTask(fresh.executeOperation<int>(c.operation, returning(3))), 3);
        } else {
            try {
                test::runTask(fresh.executeOperation<int>(c.operation, returning(3)));
                ADD_FAILURE() << "expected a conflict";
            } catch (const OperationConflictException& error) {
                EXPECT_EQ(error.message(), "Operation " + c.operation +
                                               " conflicts with active operations: " + c.conflicts);
                EXPECT_EQ(error.code(), "OPERATION_CONFLICT");
            }
            // A refused operation takes no lock of its own.
            EXPECT_FALSE(fresh.isOperationActive(c.operation));
        }
        for (auto& gate : gates)
            gate->open();
        test::drainEvents();
    }
}

TEST_F(UnifiedLockServiceTest, SkipFlagLetsAConflictingOperationRun)
{
    hold("switch_server");
    // With the skip flag, connect_vpn runs despite the live switch_server lock, and that lock
    // stays in place.
    EXPECT_EQ(test::runTask(service.executeOperation<int>("connect_vpn", returning(5), true)), 5);
    EXPECT_TRUE(service.isOperationActive("switch_server"));
}

TEST_F(UnifiedLockServiceTest, ALockCountsAsFreeOnlyWhenMoreThanItsLifetimeHasPassed)
{
    hold("connect_vpn");
    clock.advance(10s);
    // The duration is the time since the lock was taken on the monotonic clock, in milliseconds.
    EXPECT_EQ(service.getOperationDuration("connect_vpn"), 10000ms);

    clock.advance(35s);
    // At exactly 45s the lock is still live and a second run is still refused.
    EXPECT_TRUE(service.isOperationActive("connect_vpn"));
    EXPECT_EQ(service.getOperationDuration("connect_vpn"), 45000ms);
    EXPECT_THROW(test::runTask(service.executeOperation<int>("connect_vpn", returning(1))),
                 OperationAlreadyActiveException);

    // At 46s the lock counts as free and has no duration, even though its action has not ended, so
    // a new run succeeds.
    clock.advance(1s);
    EXPECT_FALSE(service.isOperationActive("connect_vpn"));
    EXPECT_EQ(service.getOperationDuration("connect_vpn"), std::nullopt);
    EXPECT_EQ(test::runTask(service.executeOperation<int>("connect_vpn", returning(2))), 2);
    EXPECT_EQ(service.getOperationDuration("never_taken"), std::nullopt);
}

TEST_F(UnifiedLockServiceTest, ALockAgesOnTheMonotonicClockWhateverTheWallClockDoes)
{
    hold("login");
    // Setting the wall clock back an hour does not stretch the lifetime: 45s plus 1ms on the
    // monotonic clock still ends it.
    clock.set(clock.now().addSecs(-3600));
    clock.advance(45s);
    EXPECT_TRUE(service.isOperationActive("login"));
    EXPECT_EQ(service.getOperationDuration("login"), 45000ms);
    clock.advance(1ms);
    EXPECT_FALSE(service.isOperationActive("login")) << "a clock set back holds no lock";

    hold("logout");
    // A wall clock one day ahead does not age the lock; its duration stays 0ms.
    clock.set(clock.now().addDays(1));
    EXPECT_TRUE(service.isOperationActive("logout")) << "a clock set forward frees no lock";
    EXPECT_EQ(service.getOperationDuration("logout"), 0ms);
}

TEST_F(UnifiedLockServiceTest, TheEndOfAnExpiredHolderLeavesTheNextHoldersLockAlone)
{
    test::Gate& first = hold("connect_vpn");
    clock.advance(46s);
    // The first lock has expired, so this hold takes a new lock under the same identifier while
    // the first action still runs.
    test::Gate& second = hold("connect_vpn");

    // The first action's end is still traced as completed, but it neither removes the second
    // holder's lock nor announces a release.
    first.open();
    test::drainEvents();
    EXPECT_TRUE(traces.contains("Operation completed: connect_vpn"));
    EXPECT_TRUE(service.isOperationActive("connect_vpn"));
    EXPECT_EQ(events(), QStringList({"connect_vpn:LockEventType.locked:connection",
                                     "connect_vpn:LockEventType.locked:connection"}));

    second.open();
    test::drainEvents();
    EXPECT_FALSE(service.isOperationActive("connect_vpn"));
    // Only the current holder's end announces the release.
    EXPECT_EQ(events().last(), "connect_vpn:LockEventType.released:connection");
}

TEST_F(UnifiedLockServiceTest, TheEndOfAnExpiredHolderStillRemovesItsOwnLock)
{
    // No one took the lock again after it expired, so the holder's late end still removes it and
    // announces the release.
    test::Gate& gate = hold("disconnect_vpn");
    clock.advance(46s);
    gate.open();
    test::drainEvents();
    EXPECT_EQ(events(), QStringList({"disconnect_vpn:LockEventType.locked:connection",
                                     "disconnect_vpn:LockEventType.released:connection"}));
}

TEST_F(UnifiedLockServiceTest, ASwitchThatOverrunsItsLimitFailsAndFreesTheLockAtOnce)
{
    // This service gets a 30ms action limit; the fixture's service keeps its 1h limit.
    UnifiedLockService limited{clock, {.lockLifetime = 45s, .actionTimeLimit = 30ms}};
    QStringList announced;
    // A separate subscription is needed because the fixture listens only to its own service.
    const Subscription subscription = limited.lockEvents().listen([&](const LockEvent& event) {
        announced << event.operation + ":" + lockEventTypeName(event.type);
    });
    test::Gate never;
    try {
        test::runTask(limited.executeOperation<void>(
            "switch_server", [&never]() -> QCoro::Task<void> { co_await never.wait(); }, true,
            QStringLiteral("Server switch operation")));
        FAIL() << "expected a time-out";
    } catch (const TimeoutException& error) {
        EXPECT_EQ(error.timeout(), 30ms);
    }
    // On time-out the lock is freed at once, before the abandoned action ends.
    EXPECT_FALSE(limited.isOperationActive("switch_server"));
    EXPECT_TRUE(traces.containsPrefix("Operation failed: switch_server - [TimeoutException]"));
    test::drainEvents();
    EXPECT_EQ(announced, QStringList({"switch_server:LockEventType.locked",
                                      "switch_server:LockEventType.released"}));

    // The action was not stopped; its late end must not disturb anything.
    never.open();
    test::drainEvents();
    // Still two events: the action's later end announces no second release.
    EXPECT_EQ(announced.size(), 2);
}

TEST_F(UnifiedLockServiceTest, ConnectAndDisconnectRunWithoutTimeLimit)
{
    UnifiedLockService limited{clock, {.lockLifetime = 45s, .actionTimeLimit = 30ms}};
    for (const QString operation : {"connect_vpn", "disconnect_vpn"}) {
        SCOPED_TRACE(operation.toStdString());
        test::Gate gate;
        auto outcome =
            test::launch(limited.executeOperation<int>(operation, [&gate]() -> QCoro::Task<int> {
                co_await gate.wait();
                co_return 4;
            }));
        // Well past the limit every other action has.
        test::spinFor(90ms);
        EXPECT_FALSE(outcome.isCompleted());
        gate.open();
        ASSERT_TRUE(test::waitUntil([&] { return outcome.isCompleted(); }));
        EXPECT_EQ(outcome.get(), 4);
    }
}

TEST_F(UnifiedLockServiceTest, ReleaseLockRemovesOnlyALiveLock)
{
    hold("connect_vpn");
    // A manual release of a live lock removes it, traces it and announces a released event.
    service.releaseLock("connect_vpn");
    EXPECT_FALSE(service.isOperationActive("connect_vpn"));
    EXPECT_TRUE(traces.contains("Lock manually released: connect_vpn"));

    // Releasing a lock that is already free does nothing, and a lock past its 45s lifetime counts
    // as free too, so only one manual release is traced and login gets no released event.
    service.releaseLock("connect_vpn");
    hold("login");
    clock.advance(46s);
    service.releaseLock("login");
    EXPECT_EQ(traces.messages().filter("manually released").size(), 1);
    EXPECT_EQ(events(), QStringList({"connect_vpn:LockEventType.locked:connection",
                                     "connect_vpn:LockEventType.released:connection",
                                     "login:LockEventType.locked:auth"}));
}

TEST_F(UnifiedLockServiceTest, ReleaseCategoryLocksRemovesTheLiveLocksOfThatCategoryOnly)
{
    hold("switch_server");
    hold("connect_vpn");
    hold("login");
    const int before = events().size();

    // Only the connection category is released: both connection locks are announced released, the
    // count is traced, and login's auth lock stays live.
    service.releaseCategoryLocks(OperationCategory::connection);
    EXPECT_EQ(events().mid(before),
              QStringList({"connect_vpn:LockEventType.released:connection",
                           "switch_server:LockEventType.released:connection"}));
    EXPECT_TRUE(traces.contains("Released 2 locks in category connection"));
    EXPECT_TRUE(service.isOperationActive("login"));
}

TEST_F(UnifiedLockServiceTest, ReleaseCategoryLocksWithOnlyExpiredLocksDoesNothing)
{
    hold("connect_vpn");
    hold("disconnect_vpn");
    // After 46s both locks have expired, so releasing their category finds nothing live; nothing
    // is announced and no "Released" trace is written.
    clock.advance(46s);
    const QStringList before = events();

    service.releaseCategoryLocks(OperationCategory::connection);
    // A category with no locks at all is also a no-op.
    service.releaseCategoryLocks(OperationCategory::other);
    EXPECT_EQ(events(), before);
    EXPECT_FALSE(traces.containsPrefix("Released"));
}

TEST(LockEvent, TextFormNamesTypeOperationCategoryAndTime)
{
    const QDateTime time(QDate(2026, 3, 14), QTime(9, 5, 3, 42));
    // The time is printed with milliseconds and the category by its plain name, as the expected
    // text shows.
    EXPECT_EQ(LockEvent::released("switch_server", OperationCategory::connection, time).toString(),
              "LockEvent(type: LockEventType.released, operation: switch_server, "
              "category: connection, time: 2026-03-14T09:05:03.042)");
}

} // namespace
} // namespace velmo
