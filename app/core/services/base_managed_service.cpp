/*
 * Drives a managed service through its states. initialize moves an uninitialized or failed service
 * through initializing to initialized and starts a periodic health timer; dispose stops the timer
 * and moves the service to disposed. Subclasses do the actual work in performInitialization and
 * performDisposal. State, health and last error live in a shared ServiceMetadata. Health checks
 * run detached and hold the metadata and an alive flag, so a check that finishes after destruction
 * writes nothing.
 */
#include "core/services/base_managed_service.h"

#include "core/utils/async_utils.h"
#include "core/utils/debug_trace.h"

namespace velmo {

BaseManagedService::BaseManagedService(QString name, ServicePriority priority, TypeKey type,
                                       std::vector<TypeKey> dependencies, const Clock& clock,
                                       Timings timings)
    : m_metadata(std::make_shared<ServiceMetadata>(std::move(name), type, priority,
                                                   std::move(dependencies))),
      m_clock(clock), m_timings(timings)
{
}

// Clearing the shared flag tells detached health checks still running that this object is gone.
BaseManagedService::~BaseManagedService()
{
    *m_alive = false;
}

QCoro::Task<void> BaseManagedService::initialize()
{
    auto& meta = *m_metadata;
    // Repeated or overlapping calls return at once; only a failed service can be initialized
    // again.
    if (meta.state != ServiceState::uninitialized && meta.state != ServiceState::failed)
        co_return;

    meta.state = ServiceState::initializing;
    meta.initializationStart = m_clock.read();
    try {
        co_await performInitialization();
    } catch (...) {
        const QString error = describeException(std::current_exception());
        meta.state = ServiceState::failed;
        meta.lastError = error;
        meta.health = ServiceHealth::critical;
        debugTrace(QStringLiteral("Service initialization failed: %1 - %2").arg(meta.name, error));
        // The failure is recorded and then rethrown, so callers see the exception and a later
        // initialize may retry.
        throw;
    }
    meta.state = ServiceState::initialized;
    meta.initializationEnd = m_clock.read();
    meta.health = ServiceHealth::healthy;
    // The health timer starts only after a successful initialization.
    startHealthTimer();
    debugTrace(QStringLiteral("Service initialized: %1").arg(meta.name));
}

QCoro::Task<void> BaseManagedService::dispose()
{
    auto& meta = *m_metadata;
    // A disposal already in progress or finished is not repeated.
    if (meta.state == ServiceState::disposed || meta.state == ServiceState::disposing)
        co_return;

    meta.state = ServiceState::disposing;
    // The timer stops before performDisposal, so no new check starts during disposal.
    stopHealthTimer();
    try {
        co_await performDisposal();
    } catch (...) {
        const QString error = describeException(std::current_exception());
        meta.lastError = error;
        debugTrace(QStringLiteral("Service disposal error: %1 - %2").arg(meta.name, error));
        // After a failed disposal the state stays disposing, so later dispose calls return at once
        // and the service never reaches disposed.
        co_return;
    }
    meta.state = ServiceState::disposed;
    meta.health = ServiceHealth::unknown;
    debugTrace(QStringLiteral("Service disposed: %1").arg(meta.name));
}

QCoro::Task<ServiceHealth> BaseManagedService::checkHealth()
{
    switch (m_metadata->state) {
    case ServiceState::initialized:
        co_return ServiceHealth::healthy;
    case ServiceState::failed:
        co_return ServiceHealth::critical;
    default:
        co_return ServiceHealth::unknown;
    }
}

QCoro::Task<void> BaseManagedService::runHealthCheck()
{
    // Local copies of the shared pointers keep the flag and the metadata alive across the await,
    // even if the service is destroyed meanwhile.
    auto alive = m_alive;
    auto metadata = m_metadata;
    try {
        const auto health = co_await checkHealth();
        if (*alive)
            metadata->health = health;
    } catch (...) {
        // A check that throws marks the service critical and records the error.
        if (*alive) {
            metadata->health = ServiceHealth::critical;
            metadata->lastError = describeException(std::current_exception());
        }
    }
}

void BaseManagedService::startHealthTimer()
{
    // Replacing the pointer destroys any earlier timer together with its connection.
    m_healthTimer = std::make_unique<QTimer>();
    m_healthTimer->setTimerType(Qt::PreciseTimer);
    // Capturing this is bounded by the timer, which the object owns. Each tick starts a detached
    // check without waiting for the previous one, so checks can overlap.
    QObject::connect(m_healthTimer.get(), &QTimer::timeout, [this] {
        startDetached(runHealthCheck(), QStringLiteral("health check of ") + m_metadata->name);
    });
    m_healthTimer->start(m_timings.healthCheckInterval);
}

void BaseManagedService::stopHealthTimer()
{
    m_healthTimer.reset();
}

} // namespace velmo
