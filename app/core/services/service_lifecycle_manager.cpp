/*
 * Runs managed services through their lifetime. Services are registered by type. Initialization
 * orders them by priority group with dependencies first, starts each one under a time limit, and
 * then arms a periodic health check. Disposal runs in reverse start order and empties the manager.
 * initializeAll and disposeAll both run as time-limited operations of the async operation manager
 * through handleAsyncOperation. Registration is refused once initialized, and disposal clears that
 * flag again.
 */
#include "core/services/service_lifecycle_manager.h"

#include "core/exceptions/app_exceptions.h"
#include "core/exceptions/platform_errors.h"
#include "core/utils/application_scope.h"
#include "core/utils/async_utils.h"

#include <algorithm>

namespace velmo {

ServiceLifecycleManager::ServiceLifecycleManager(AsyncOperationManager& operations, Timings timings,
                                                 const Clock& clock)
    : m_operations(operations), m_timings(timings), m_clock(clock)
{
}

ServiceLifecycleManager::~ServiceLifecycleManager() = default;

ServiceLifecycleManager& ServiceLifecycleManager::instance()
{
    return ApplicationScope::single<ServiceLifecycleManager>([] {
        return std::make_unique<ServiceLifecycleManager>(AsyncOperationManager::instance());
    });
}

void ServiceLifecycleManager::registerService(TypeKey type, std::shared_ptr<ManagedService> service)
{
    // A service registered later would be missing from the computed start order, so it is refused.
    if (m_initialized)
        throw StateError(QStringLiteral("Cannot register services after initialization"));
    // The metadata is read before the service is moved. A second registration of the same type
    // replaces the first in its original position.
    auto metadata = service->metadata();
    auto it = std::find_if(m_services.begin(), m_services.end(),
                           [&](const Entry& entry) { return entry.type == type; });
    if (it != m_services.end())
        *it = Entry{type, std::move(service), std::move(metadata)};
    else
        m_services.push_back(Entry{type, std::move(service), std::move(metadata)});
}

std::vector<TypeKey> ServiceLifecycleManager::registeredTypes() const
{
    std::vector<TypeKey> types;
    for (const auto& entry : m_services)
        types.push_back(entry.type);
    return types;
}

const ServiceLifecycleManager::Entry* ServiceLifecycleManager::find(TypeKey type) const
{
    auto it = std::find_if(m_services.begin(), m_services.end(),
                           [&](const Entry& entry) { return entry.type == type; });
    return it == m_services.end() ? nullptr : &*it;
}

QString ServiceLifecycleManager::nameOf(TypeKey type) const
{
    const auto* entry = find(type);
    return entry && entry->metadata ? entry->metadata->name : type.name();
}

QCoro::Task<void> ServiceLifecycleManager::initializeAll()
{
    // A call after a completed start only logs and returns.
    if (m_initialized) {
        debugTrace(QStringLiteral("ServiceLifecycleManager already initialized"));
        co_return;
    }
    // The lambdas only hand over member coroutines: a coroutine lambda's captures would die
    // with the lambda while its frame still runs.
    co_await handleAsyncOperation<bool>([this] { return runInitializeAll(); },
                                        QStringLiteral("Initialize All Services"),
                                        m_timings.totalStartLimit);
}

QCoro::Task<bool> ServiceLifecycleManager::runInitializeAll()
{
    computeOrder();
    co_await startServicesInOrder();
    // The health timer is created only after every service has had its start attempt, so no health
    // round overlaps the start.
    m_healthTimer = std::make_unique<QTimer>();
    m_healthTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_healthTimer.get(), &QTimer::timeout, [this] {
        startDetached(checkAllHealth(), QStringLiteral("service health checks"));
    });
    m_healthTimer->start(m_timings.healthCheckInterval);
    // Set only after the timer is armed. Until then, registration stays open and initializeAll
    // would run the whole start again.
    m_initialized = true;
    co_return true;
}

void ServiceLifecycleManager::computeOrder()
{
    m_order.clear();
    // Each priority group is placed whole before the next, so a critical service comes first even
    // when registered last. Within a group, registration order decides, and a lower-priority
    // dependency is pulled forward into the group that needs it.
    for (auto priority : {ServicePriority::critical, ServicePriority::high, ServicePriority::medium,
                          ServicePriority::low}) {
        // visited is reset for each group, but addToOrder skips types already in m_order, so no
        // type is listed twice.
        std::vector<TypeKey> visited;
        for (const auto& entry : m_services) {
            if (entry.metadata && entry.metadata->priority == priority)
                addToOrder(entry.type, visited);
        }
    }
    QStringList names;
    for (const auto& type : m_order)
        names << nameOf(type);
    debugTrace(QStringLiteral("Service initialization order: ") +
               names.join(QStringLiteral(" → ")));
}

void ServiceLifecycleManager::addToOrder(TypeKey type, std::vector<TypeKey>& visited)
{
    const auto contains = [](const std::vector<TypeKey>& list, TypeKey key) {
        return std::find(list.begin(), list.end(), key) != list.end();
    };
    if (contains(visited, type) || contains(m_order, type))
        return;
    const auto* entry = find(type);
    // A type with no entry or no metadata is never placed, so it is never started or disposed
    // here.
    if (!entry || !entry->metadata)
        return;
    // Marked before its dependencies are walked, so a cycle cannot recurse forever.
    visited.push_back(type);
    for (const auto& dependency : entry->metadata->dependencies) {
        if (find(dependency))
            addToOrder(dependency, visited);
    }
    // Appended after its dependencies. For A depending on B, the order reads B, A. In a cycle
    // A→B→A, B sees A as already visited, so B is still placed before A.
    m_order.push_back(type);
}

QCoro::Task<void> ServiceLifecycleManager::startServicesInOrder()
{
    QStringList failed;
    // Iterates a copy because the awaits let other code, such as disposal, change m_order while
    // this loop is suspended.
    const auto order = m_order;
    for (const auto& type : order) {
        const auto* entry = find(type);
        if (!entry) {
            debugTrace(QStringLiteral("Service not found for type: ") + type.name());
            continue;
        }
        // The shared_ptr copy keeps the service alive across the await, even if the registrations
        // are cleared meanwhile.
        auto service = entry->service;
        const QString name = nameOf(type);
        const qint64 startMonotonicMs = m_clock.monotonicMs();
        try {
            std::function<std::exception_ptr()> timeoutError = [name] {
                return std::make_exception_ptr(ServiceInitializationException(name));
            };
            // A start that exceeds serviceStartLimit is reported as
            // ServiceInitializationException. Any failure is only logged and collected, so the
            // later services still start.
            co_await waitAtMost(service->initialize(), m_timings.serviceStartLimit,
                                std::move(timeoutError), QStringLiteral("start of ") + name);
            debugTrace(QStringLiteral("Initialized %1 in %2ms")
                           .arg(name)
                           .arg(m_clock.monotonicMs() - startMonotonicMs));
        } catch (...) {
            debugTrace(QStringLiteral("Failed to initialize %1: %2")
                           .arg(name, describeException(std::current_exception())));
            failed << name;
        }
    }
    if (!failed.isEmpty())
        debugTrace(QStringLiteral("Some optional services failed to initialize: ") +
                   failed.join(QStringLiteral(", ")));
}

QCoro::Task<void> ServiceLifecycleManager::checkAllHealth()
{
    const auto services = m_services;
    for (const auto& entry : services) {
        try {
            const auto health = co_await entry.service->checkHealth();
            entry.service->metadata()->health = health;
        } catch (...) {
            const QString error = describeException(std::current_exception());
            auto metadata = entry.service->metadata();
            // A check that throws marks the service critical and keeps the error text as
            // lastError.
            metadata->health = ServiceHealth::critical;
            metadata->lastError = error;
            debugTrace(
                QStringLiteral("Health check failed for %1: %2").arg(nameOf(entry.type), error));
        }
    }
}

QCoro::Task<void> ServiceLifecycleManager::disposeAll()
{
    // A second call while a disposal runs returns at once, without waiting for that disposal.
    if (m_disposing)
        co_return;
    m_disposing = true;
    try {
        co_await handleAsyncOperation<bool>([this] { return runDisposeAll(); },
                                            QStringLiteral("Dispose All Services"));
    } catch (...) {
        // A disposal that ran out of time must not leave the manager stuck as disposing.
        m_disposing = false;
        throw;
    }
    m_disposing = false;
}

QCoro::Task<bool> ServiceLifecycleManager::runDisposeAll()
{
    // The timer is dropped first so that no new health round starts while services are being
    // disposed.
    m_healthTimer.reset();
    const auto order = m_order;
    // Reverse start order disposes each service before the services it depends on. A failing
    // dispose is logged, and the rest still run.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const auto* entry = find(*it);
        if (!entry)
            continue;
        auto service = entry->service;
        const QString name = nameOf(*it);
        try {
            co_await service->dispose();
        } catch (...) {
            debugTrace(QStringLiteral("Error disposing %1: %2")
                           .arg(name, describeException(std::current_exception())));
        }
    }
    m_services.clear();
    m_order.clear();
    m_initialized = false;
    co_return true;
}

} // namespace velmo
