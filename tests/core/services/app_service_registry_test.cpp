#include "core/error_handling/error_handler.h"
#include "core/events/app_event_bus.h"
#include "core/services/app_service_registry.h"
#include "support/capture.h"
#include "support/fake_managed_service.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velmo {

class TapAdapterService;
class UnifiedVpnService;

namespace {

struct CacheDouble {
    bool loaded = false;
};
struct MigrationDouble {};

class RegistryTest : public ::testing::Test {
protected:
    // Stages that record what they do, standing in for the application's services.
    AppServiceRegistry::Steps recordingSteps()
    {
        AppServiceRegistry::Steps steps;
        steps.registerCoreServices = [this](ServiceLocator& serviceLocator) {
            journal << "core";
            serviceLocator.registerSingleton<CacheDouble>(unowned(cache));
        };
        steps.startCacheServices = [this](ServiceLocator& serviceLocator) {
            return startCaches(serviceLocator);
        };
        steps.registerPlatformServices = [this](ServiceLocator& serviceLocator,
                                                ServiceLifecycleManager& serviceLifecycle) {
            journal << "platform";
            tap = std::make_shared<test::FakeManagedService>(
                "TapAdapterService", ServicePriority::high, TypeKey::of<TapAdapterService>(),
                journal);
            serviceLocator.registerErased(TypeKey::of<TapAdapterService>(),
                                          TypeKey::of<TapAdapterService>(), tap);
            serviceLifecycle.registerService(TypeKey::of<TapAdapterService>(), tap);
        };
        steps.registerVpnService = [this](ServiceLocator& serviceLocator,
                                          ServiceLifecycleManager&) {
            journal << "vpn";
            serviceLocator.registerErased(TypeKey::of<UnifiedVpnService>(),
                                          TypeKey::of<UnifiedVpnService>(),
                                          std::make_shared<int>(0));
        };
        return steps;
    }

    QCoro::Task<void> startCaches(ServiceLocator&)
    {
        co_await delayFor(1ms);
        cache.loaded = true;
        journal << "caches loaded";
        if (failCaches)
            throw std::runtime_error("cache start failed");
        journal << (cache.loaded ? "migration after caches" : "migration too early");
    }

    QStringList journal;
    CacheDouble cache;
    bool failCaches = false;
    std::shared_ptr<test::FakeManagedService> tap;
    ServiceLocator locator;
    AsyncOperationManager operations;
    ServiceLifecycleManager lifecycle{operations,
                                      {.serviceStartLimit = 1s,
                                       .totalStartLimit = 2s,
                                       .defaultOperationLimit = 2s,
                                       .healthCheckInterval = 1h}};
};

TEST_F(RegistryTest, NothingCanBeLookedUpBeforeInitialization)
{
    AppServiceRegistry registry(locator, lifecycle, recordingSteps());
    try {
        registry.getService<CacheDouble>();
        FAIL() << "expected a ServiceException";
    } catch (const ServiceException& e) {
        EXPECT_EQ(e.message(), "Service registry not initialized");
        EXPECT_EQ(e.code(), QString("SERVICE_ERROR"));
    }
    EXPECT_EQ(registry.tryGetService<CacheDouble>(), nullptr);
    EXPECT_FALSE(registry.hasService<CacheDouble>());
}

TEST_F(RegistryTest, RunsTheStagesInOrderAndServesRegisteredTypes)
{
    test::LogCapture logs;
    AppServiceRegistry registry(locator, lifecycle, recordingSteps());
    test::runTask(registry.initialize());

    EXPECT_EQ(journal, (QStringList{"core", "caches loaded", "migration after caches", "platform",
                                    "vpn", "start TapAdapterService"}));
    EXPECT_EQ(&registry.getService<CacheDouble>(), &cache);
    EXPECT_TRUE(registry.hasService<TapAdapterService>());
    EXPECT_TRUE(logs.contains("App services registered and initialized"));

    try {
        registry.getService<MigrationDouble>();
        FAIL() << "expected a ServiceException";
    } catch (const ServiceException& e) {
        EXPECT_EQ(e.message(), "Service of type MigrationDouble is not registered");
    }
    EXPECT_EQ(registry.tryGetService<MigrationDouble>(), nullptr);

    test::runTask(registry.initialize());
    EXPECT_EQ(journal.count("core"), 1) << "a second initialize returns at once";

    test::runTask(registry.dispose());
    EXPECT_THROW(registry.getService<CacheDouble>(), ServiceException);
    EXPECT_EQ(journal.last(), "stop TapAdapterService");
}

TEST_F(RegistryTest, AFailureBeforeTheVpnServiceIsRethrown)
{
    test::LogCapture logs;
    failCaches = true;
    AppServiceRegistry registry(locator, lifecycle, recordingSteps());
    EXPECT_THROW(test::runTask(registry.initialize()), std::runtime_error);
    EXPECT_FALSE(registry.isInitialized());
    EXPECT_EQ(registry.tryGetService<CacheDouble>(), nullptr);
    EXPECT_FALSE(journal.contains("start TapAdapterService")) << "no managed service starts";
    EXPECT_TRUE(logs.contains("AppServiceRegistry initialization failed: cache start failed"));
}

TEST_F(RegistryTest, AFailureAfterTheVpnServiceGivesDegradedMode)
{
    test::LogCapture logs;
    auto steps = recordingSteps();
    auto registerVpn = steps.registerVpnService;
    steps.registerVpnService = [registerVpn](ServiceLocator& serviceLocator,
                                             ServiceLifecycleManager& lc) {
        registerVpn(serviceLocator, lc);
        throw std::runtime_error("wiring failed");
    };
    AppServiceRegistry registry(locator, lifecycle, steps);
    EXPECT_NO_THROW(test::runTask(registry.initialize()));
    EXPECT_TRUE(registry.isInitialized());
    EXPECT_EQ(&registry.getService<CacheDouble>(), &cache);
    EXPECT_TRUE(
        logs.contains("AppServiceRegistry continuing in degraded mode (core VPN available)"));
}

TEST(AppServiceRegistry, RegistersTheErrorHandlerFirstAmongTheCoreServices)
{
    ServiceLocator locator;
    AppServiceRegistry::defaultSteps().registerCoreServices(locator);
    const auto types = locator.registeredTypes();
    ASSERT_GE(types.size(), 2u);
    EXPECT_EQ(types[0].name(), "ErrorHandler");
    EXPECT_EQ(types[1].name(), "AppEventBus");
    EXPECT_EQ(&locator.get<ErrorHandler>(), &ErrorHandler::instance());
}

TEST(ServiceLocator, ReplacesARegistrationAndDetectsNothingMissing)
{
    ServiceLocator locator;
    int first = 1;
    int second = 2;
    locator.registerSingleton<int>(unowned(first));
    locator.registerSingleton<int>(unowned(second));
    EXPECT_EQ(locator.get<int>(), 2);
    EXPECT_EQ(locator.registeredTypes().size(), 1u);
    EXPECT_EQ(locator.tryGet<double>(), nullptr);
}

} // namespace
} // namespace velmo
