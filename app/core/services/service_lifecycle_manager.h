/*
 * Declares the lifecycle manager and its time limits. Each call through handleAsyncOperation
 * becomes a high-priority "ServiceOperation" of the shared async operation manager, limited by the
 * given limit or by defaultOperationLimit. Services are registered by an explicit type key or by
 * one derived from a template type.
 */
#pragma once

#include "core/managers/async_operation_manager.h"
#include "core/services/managed_service.h"
#include "core/utils/await_safe_operation.h"
#include "core/utils/clock.h"
#include "core/utils/debug_trace.h"
#include "core/utils/uncaught_errors.h"

#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velmo {

struct ServiceLifecycleTimings {
    // Limit for one service's initialize. A slow service fails alone after 30 s while the rest
    // still start.
    std::chrono::milliseconds serviceStartLimit{std::chrono::seconds(30)};
    // Limit for the whole initializeAll run. With the defaults, four services using their full 30
    // s each already fill it.
    std::chrono::milliseconds totalStartLimit{std::chrono::seconds(120)};
    // Used when handleAsyncOperation gets no limit, as in disposeAll.
    std::chrono::milliseconds defaultOperationLimit{std::chrono::seconds(30)};
    // Period of the repeating health-check timer, ten minutes by default.
    std::chrono::milliseconds healthCheckInterval{std::chrono::seconds(600)};
};

// Starts the managed services in priority groups with their dependencies first, checks
// their health periodically and disposes them in reverse start order.
class ServiceLifecycleManager {
public:
    using Timings = ServiceLifecycleTimings;

    // The manager keeps references to operations and clock, so both must outlive it.
    explicit ServiceLifecycleManager(AsyncOperationManager& operations, Timings timings = {},
                                     const Clock& clock = Clock::system());
    ~ServiceLifecycleManager();

    static ServiceLifecycleManager& instance();

    template <typename T>
    void registerService(std::shared_ptr<ManagedService> service)
    {
        registerService(TypeKey::of<T>(), std::move(service));
    }
    void registerService(TypeKey type, std::shared_ptr<ManagedService> service);

    QCoro::Task<void> initializeAll();
    QCoro::Task<void> disposeAll();

    // One health check round over every registered service, as the periodic timer runs it.
    QCoro::Task<void> checkAllHealth();

    // Runs an operation through the async operation manager as a "ServiceOperation". The
    // operation is copied before the first wait.
    template <typename T, typename Operation>
    requires AwaitSafeOperation<Operation> QCoro::Task<T>
    handleAsyncOperation(Operation&& operation, QString context,
                         std::optional<std::chrono::milliseconds> limit = std::nullopt)
    {
        // Copying into a std::function before the first co_await keeps the callable alive in this
        // frame, even when the caller passed a temporary lambda.
        std::function<QCoro::Task<T>()> own = operation;
        const QString label = QStringLiteral("ServiceOperation (%1)").arg(context);
        debugTrace(QStringLiteral("Starting ") + label);
        OperationConfig config;
        config.name = QStringLiteral("ServiceOperation");
        config.priority = OperationPriority::high;
        config.timeout = limit.value_or(m_timings.defaultOperationLimit);
        try {
            // Failures are logged with the label and rethrown unchanged.
            T result = co_await m_operations.execute<T>(own, std::move(config));
            debugTrace(QStringLiteral("Completed ") + label);
            co_return result;
        } catch (...) {
            debugTrace(QStringLiteral("Failed %1: %2")
                           .arg(label, describeException(std::current_exception())));
            throw;
        }
    }

    bool isInitialized() const { return m_initialized; }
    bool isDisposing() const { return m_disposing; }
    // Empty until initializeAll computes it, and empty again after disposal.
    const std::vector<TypeKey>& initializationOrder() const { return m_order; }
    std::vector<TypeKey> registeredTypes() const;

private:
    struct Entry {
        TypeKey type;
        std::shared_ptr<ManagedService> service;
        // The metadata as the service returned it at registration. Ordering and names read it from
        // here.
        std::shared_ptr<ServiceMetadata> metadata;
    };

    const Entry* find(TypeKey type) const;
    void computeOrder();
    void addToOrder(TypeKey type, std::vector<TypeKey>& visited);
    QCoro::Task<bool> runInitializeAll();
    QCoro::Task<bool> runDisposeAll();
    QCoro::Task<void> startServicesInOrder();
    QString nameOf(TypeKey type) const;

    AsyncOperationManager& m_operations;
    Timings m_timings;
    const Clock& m_clock;
    std::vector<Entry> m_services;
    std::vector<TypeKey> m_order;
    // True only between a finished start and disposal. Registration is refused while it holds.
    bool m_initialized = false;
    bool m_disposing = false;
    std::unique_ptr<QTimer> m_healthTimer;
};

} // namespace velmo
