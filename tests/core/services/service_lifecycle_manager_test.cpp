/*
 * Tests the lifecycle manager over fake services that write "start <name>" and "stop <name>" into
 * a shared journal, so start and stop order can be compared as plain string lists. The fixture's
 * manager allows each service 50 ms to start and the whole start 2 s; the hour-long health
 * interval keeps automatic health rounds out of the tests. The cases cover priority order with
 * dependencies pulled forward, per-service timeouts that leave the start running, the overall
 * limit, late registration, failing health probes, and the fake base service's own state rules and
 * metadata text.
 */
#include "core/exceptions/app_exceptions.h"
#include "core/exceptions/platform_errors.h"
#include "core/services/service_lifecycle_manager.h"
#include "support/capture.h"
#include "support/fake_managed_service.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velmo {

// These types are only declared, never defined. They exist to give each fake a distinct TypeKey.
class TapAdapterService;
class UnifiedVpnService;
class DesktopWindowService;
class SystemTrayService;
class PlatformVpnService;
class StandardizedConfigCacheService;

namespace {

using test::FakeManagedService;

class LifecycleTest : public ::testing::Test {
protected:
    // The fake is registered under the given type and shares the fixture journal. It is returned
    // so a test can set its start behaviour or inspect its metadata.
    std::shared_ptr<FakeManagedService> add(const QString& name, ServicePriority priority,
                                            TypeKey type, std::vector<TypeKey> dependencies = {})
    {
        auto service =
            std::make_shared<FakeManagedService>(name, priority, type, journal, dependencies);
        manager.registerService(type, service);
        return service;
    }

    // The registrations the application makes, in its order.
    void addApplicationServices()
    {
        window =
            add("DesktopWindowService", ServicePriority::low, TypeKey::of<DesktopWindowService>());
        tray = add("SystemTrayService", ServicePriority::low, TypeKey::of<SystemTrayService>());
        tap = add("TapAdapterService", ServicePriority::high, TypeKey::of<TapAdapterService>());
        // Neither dependency is ever registered, so the later start order shows that unregistered
        // dependencies are skipped rather than awaited.
        vpn =
            add("UnifiedVpnService", ServicePriority::high, TypeKey::of<UnifiedVpnService>(),
                {TypeKey::of<PlatformVpnService>(), TypeKey::of<StandardizedConfigCacheService>()});
    }

    QStringList journal;
    AsyncOperationManager operations;
    ServiceLifecycleManager manager{operations,
                                    {.serviceStartLimit = 50ms,
                                     .totalStartLimit = 2s,
                                     .defaultOperationLimit = 2s,
                                     .healthCheckInterval = 1h}};
    std::shared_ptr<FakeManagedService> window, tray, tap, vpn;
};

// High-priority services start before low ones, and within one priority the registration order
// holds: tap before vpn, window before tray. Disposal journals the exact reverse of that start
// order.
TEST_F(LifecycleTest, StartsByPriorityAndDisposesInExactReverse)
{
    addApplicationServices();
    test::runTask(manager.initializeAll());

    EXPECT_EQ(journal, (QStringList{"start TapAdapterService", "start UnifiedVpnService",
                                    "start DesktopWindowService", "start SystemTrayService"}));
    EXPECT_TRUE(manager.isInitialized());
    EXPECT_EQ(vpn->metadata()->state, ServiceState::initialized);
    EXPECT_EQ(vpn->metadata()->health, ServiceHealth::healthy);

    journal.clear();
    test::runTask(manager.disposeAll());
    EXPECT_EQ(journal, (QStringList{"stop SystemTrayService", "stop DesktopWindowService",
                                    "stop UnifiedVpnService", "stop TapAdapterService"}));
    EXPECT_FALSE(manager.isInitialized());
    EXPECT_TRUE(manager.registeredTypes().empty());

    journal.clear();
    // Disposal also empties the registry, so a second disposeAll finds nothing to stop.
    test::runTask(manager.disposeAll());
    EXPECT_TRUE(journal.isEmpty()) << "an emptied manager disposes nothing";
}

TEST_F(LifecycleTest, DependenciesArePulledForwardAndUnknownOnesIgnored)
{
    class LowService;
    class HighService;
    class Missing;
    add("Low", ServicePriority::low, TypeKey::of<LowService>());
    add("Medium", ServicePriority::medium, TypeKey::of<TapAdapterService>());
    // High names an unregistered type and the low-priority LowService as dependencies. LowService
    // is started just before High and ahead of Medium, while the unknown type is ignored.
    add("High", ServicePriority::high, TypeKey::of<HighService>(),
        {TypeKey::of<Missing>(), TypeKey::of<LowService>()});

    test::runTask(manager.initializeAll());
    EXPECT_EQ(journal, (QStringList{"start Low", "start High", "start Medium"}));
}

TEST_F(LifecycleTest, AStartThatNeverEndsTimesOutAndTheNextServiceStarts)
{
    test::TraceCapture traces;
    addApplicationServices();
    // tap never finishes on its own, so it hits the 50 ms limit; vpn throws. Neither stops the
    // remaining services from starting, and initializeAll itself does not throw.
    tap->start = FakeManagedService::Start::held;
    vpn->start = FakeManagedService::Start::fail;

    test::runTask(manager.initializeAll());

    // All four starts are journaled, including the held one and the failing one.
    EXPECT_EQ(journal.size(), 4);
    EXPECT_EQ(tap->metadata()->state, ServiceState::initializing) << "the start is not cancelled";
    EXPECT_EQ(vpn->metadata()->state, ServiceState::failed);
    EXPECT_EQ(vpn->metadata()->health, ServiceHealth::critical);
    EXPECT_EQ(window->metadata()->state, ServiceState::initialized);
    EXPECT_TRUE(traces.contains(
        "Failed to initialize TapAdapterService: [ServiceInitializationException] [INIT_TIMEOUT] "
        "Service initialization timeout | Service: TapAdapterService"));
    EXPECT_TRUE(traces.contains("Some optional services failed to initialize: TapAdapterService, "
                                "UnifiedVpnService"));

    // The held start was never cancelled, so releasing it still moves tap to initialized after the
    // manager has moved on.
    tap->releaseStart();
    EXPECT_EQ(tap->metadata()->state, ServiceState::initialized) << "the late start still ends";
}

TEST_F(LifecycleTest, TheWholeStartFailsOnlyPastItsOwnLimit)
{
    // Here each service may take 1 s, but the whole start only 30 ms, so the held service trips
    // the overall limit first.
    ServiceLifecycleManager tight{operations,
                                  {.serviceStartLimit = 1s,
                                   .totalStartLimit = 30ms,
                                   .defaultOperationLimit = 1s,
                                   .healthCheckInterval = 1h}};
    auto slow = std::make_shared<FakeManagedService>("Slow", ServicePriority::high,
                                                     TypeKey::of<TapAdapterService>(), journal);
    slow->start = FakeManagedService::Start::held;
    tight.registerService(TypeKey::of<TapAdapterService>(), slow);
    EXPECT_THROW(test::runTask(tight.initializeAll()), TimeoutException);
    EXPECT_FALSE(tight.isInitialized());
    slow->releaseStart();
    // The TimeoutException only ends the caller's wait: once the held start is released, the
    // manager still becomes initialized.
    EXPECT_TRUE(test::waitUntil([&] { return tight.isInitialized(); }))
        << "the start itself goes on after the limit";
}

TEST_F(LifecycleTest, RegisteringAfterTheStartIsAStateError)
{
    // Initializing even an empty manager closes registration, so adding a service afterwards
    // throws StateError.
    test::runTask(manager.initializeAll());
    EXPECT_THROW(add("Late", ServicePriority::low, TypeKey::of<TapAdapterService>()), StateError);
}

TEST_F(LifecycleTest, HealthRoundMarksAFailingCheckCritical)
{
    class Failing : public FakeManagedService {
    public:
        using FakeManagedService::FakeManagedService;
        QCoro::Task<ServiceHealth> checkHealth() override
        {
            // The co_return below makes this function a coroutine, so the exception is stored in
            // the task and only surfaces when the health round awaits it.
            throw std::runtime_error("probe failed");
            co_return ServiceHealth::healthy;
        }
    };
    auto failing = std::make_shared<Failing>("Failing", ServicePriority::high,
                                             TypeKey::of<TapAdapterService>(), journal);
    manager.registerService(TypeKey::of<TapAdapterService>(), failing);
    test::runTask(manager.initializeAll());

    // The health round catches the probe's exception, marks the service critical and keeps the
    // exception's message as lastError.
    test::runTask(manager.checkAllHealth());
    EXPECT_EQ(failing->metadata()->health, ServiceHealth::critical);
    EXPECT_EQ(failing->metadata()->lastError, QString("probe failed"));
}

TEST(BaseManagedService, StartsOnlyFromUninitializedOrFailedAndStopsOnce)
{
    QStringList journal;
    FakeManagedService service("Svc", ServicePriority::low, TypeKey::of<TapAdapterService>(),
                               journal);
    // A failing start throws to the caller and leaves the message in lastError, along with a
    // failed state from which a second start is allowed.
    service.start = FakeManagedService::Start::fail;
    EXPECT_THROW(test::runTask(service.initialize()), std::runtime_error);
    EXPECT_EQ(service.metadata()->lastError, QString("start failed"));

    service.start = FakeManagedService::Start::succeed;
    test::runTask(service.initialize());
    // The second initialize finds the service already initialized and does not start it again, so
    // startCount counts the failed start and the successful one.
    test::runTask(service.initialize());
    EXPECT_EQ(service.startCount, 2)
        << "a failed service starts again, an initialized one does not";
    EXPECT_TRUE(service.metadata()->initializationDuration().has_value());

    test::runTask(service.dispose());
    // The second dispose is a no-op. The single stop leaves the state disposed and the health
    // reset to unknown.
    test::runTask(service.dispose());
    EXPECT_EQ(service.stopCount, 1);
    EXPECT_EQ(service.metadata()->state, ServiceState::disposed);
    EXPECT_EQ(service.metadata()->health, ServiceHealth::unknown);
}

TEST(BaseManagedService, AFailedStopIsKeptAsDisposingAndNotPassedOn)
{
    QStringList journal;
    FakeManagedService service("Svc", ServicePriority::low, TypeKey::of<TapAdapterService>(),
                               journal);
    service.failDisposal = true;
    test::runTask(service.initialize());
    // A stop that throws is swallowed. The service stays in disposing and keeps the message as
    // lastError.
    EXPECT_NO_THROW(test::runTask(service.dispose()));
    EXPECT_EQ(service.metadata()->state, ServiceState::disposing);
    EXPECT_EQ(service.metadata()->lastError, QString("stop failed"));
}

TEST(ServiceMetadata, TextForm)
{
    ServiceMetadata metadata("Tray", TypeKey::of<SystemTrayService>(), ServicePriority::low);
    // With no clock readings the duration is printed as "nullms".
    EXPECT_EQ(metadata.toString(), "ServiceMetadata(name: Tray, state: ServiceState.uninitialized, "
                                   "health: ServiceHealth.unknown, duration: nullms)");
    // The wall clock was set back during the start; the duration is the monotonic one.
    metadata.initializationStart = ClockReading{QDateTime::fromMSecsSinceEpoch(3'600'000), 1000};
    metadata.initializationEnd = ClockReading{QDateTime::fromMSecsSinceEpoch(250), 1250};
    EXPECT_TRUE(metadata.toString().endsWith("duration: 250ms)"));
}

} // namespace
} // namespace velmo
