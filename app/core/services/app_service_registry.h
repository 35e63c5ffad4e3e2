#pragma once

#include "core/exceptions/app_exceptions.h"
#include "core/services/service_lifecycle_manager.h"
#include "core/services/service_locator.h"

#include <QCoroTask>

#include <functional>

namespace velmo {

class UnifiedVpnService;

// Registers the long-lived services at start, wires them, starts the managed ones in order
// and disposes them at exit. Any code can then look a service up by its type.
class AppServiceRegistry {
public:
    // The registration stages, run in this order. A stage left empty registers nothing.
    struct Steps {
        std::function<void(ServiceLocator&)> registerCoreServices;
        // Starts the caches, runs the server-identifier migration after all of them have
        // loaded, then registers them and the server manager.
        std::function<QCoro::Task<void>(ServiceLocator&)> startCacheServices;
        std::function<void(ServiceLocator&, ServiceLifecycleManager&)> registerPlatformServices;
        std::function<void(ServiceLocator&, ServiceLifecycleManager&)> registerVpnService;
    };

    AppServiceRegistry(ServiceLocator& locator, ServiceLifecycleManager& lifecycle,
                       Steps steps = defaultSteps());

    static AppServiceRegistry& instance();
    static Steps defaultSteps();

    QCoro::Task<void> initialize();
    QCoro::Task<void> dispose();
    bool isInitialized() const { return m_initialized; }

    template <typename T>
    T& getService()
    {
        if (!m_initialized || !m_locatorSet)
            throw ServiceException(QStringLiteral("Service registry not initialized"));
        return m_locator.get<T>();
    }

    template <typename T>
    T* tryGetService() noexcept
    {
        if (!m_initialized || !m_locatorSet)
            return nullptr;
        return m_locator.tryGet<T>();
    }

    template <typename T>
    bool hasService() const
    {
        return m_locatorSet && m_locator.isRegistered<T>();
    }

private:
    QCoro::Task<void> runSteps();

    ServiceLocator& m_locator;
    ServiceLifecycleManager& m_lifecycle;
    Steps m_steps;
    bool m_locatorSet = false;
    bool m_initialized = false;
};

} // namespace velmo
