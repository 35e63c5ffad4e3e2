/*
 * Declares the service priorities, states and health levels with their log text, and the metadata
 * record the lifecycle manager keeps for each service.
 */
#pragma once

#include "core/services/type_key.h"
#include "core/utils/clock.h"

#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace velmo {

// Start groups, started in this order.
enum class ServicePriority { critical, high, medium, low };

enum class ServiceState { uninitialized, initializing, initialized, failed, disposing, disposed };

enum class ServiceHealth { unknown, healthy, warning, critical };

QString toString(ServicePriority priority);
QString toString(ServiceState state);
QString toString(ServiceHealth health);

// What the lifecycle manager knows of one managed service.
struct ServiceMetadata {
    // Only name, type, priority and dependencies are set here. Every other field starts at its
    // default: uninitialized, unknown health and no timing readings.
    ServiceMetadata(QString serviceName, TypeKey serviceType, ServicePriority servicePriority,
                    std::vector<TypeKey> serviceDependencies = {})
        : name(std::move(serviceName)), type(serviceType), priority(servicePriority),
          dependencies(std::move(serviceDependencies))
    {
    }

    QString name;
    TypeKey type;
    ServicePriority priority;
    // Types to be started first. The lifecycle manager ignores any of them that are not registered
    // when it orders the services.
    std::vector<TypeKey> dependencies;
    std::chrono::milliseconds initializationTimeout{30000};
    bool required = false;
    QString version = QStringLiteral("1.0.0");
    ServiceState state = ServiceState::uninitialized;
    ServiceHealth health = ServiceHealth::unknown;
    // Monotonic readings that initializationDuration subtracts. Both must be set to give a
    // duration.
    std::optional<ClockReading> initializationStart;
    std::optional<ClockReading> initializationEnd;
    std::optional<QString> lastError;
    int restartCount = 0;

    std::optional<std::chrono::milliseconds> initializationDuration() const;
    QString toString() const;
};

} // namespace velmo
