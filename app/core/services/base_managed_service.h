/*
 * Declares a base for managed services and its timing settings. The clock and the timer belong to
 * each instance, while the shared alive flag and metadata can outlive it for health checks that
 * are still running.
 */
#pragma once

#include "core/services/managed_service.h"
#include "core/utils/clock.h"

#include <QTimer>

#include <chrono>

namespace velmo {

struct BaseManagedServiceTimings {
    // Five minutes between health checks unless the caller sets another interval.
    std::chrono::milliseconds healthCheckInterval{std::chrono::seconds(300)};
};

// Keeps a managed service's state and health; subclasses supply the work of start and stop.
class BaseManagedService : public ManagedService {
public:
    using Timings = BaseManagedServiceTimings;

    BaseManagedService(QString name, ServicePriority priority, TypeKey type,
                       std::vector<TypeKey> dependencies = {}, const Clock& clock = Clock::system(),
                       Timings timings = {});
    ~BaseManagedService() override;

    std::shared_ptr<ServiceMetadata> metadata() override { return m_metadata; }
    QCoro::Task<void> initialize() override;
    QCoro::Task<void> dispose() override;
    QCoro::Task<ServiceHealth> checkHealth() override;

protected:
    virtual QCoro::Task<void> performInitialization() = 0;
    virtual QCoro::Task<void> performDisposal() = 0;

private:
    QCoro::Task<void> runHealthCheck();
    void startHealthTimer();
    void stopHealthTimer();

    std::shared_ptr<ServiceMetadata> m_metadata;
    // Held by reference, so the clock must outlive the service; it defaults to the system clock.
    const Clock& m_clock;
    Timings m_timings;
    std::unique_ptr<QTimer> m_healthTimer;
    // Shared with each running health check; the destructor sets it to false.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velmo
