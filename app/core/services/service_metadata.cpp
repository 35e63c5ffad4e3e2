/*
 * Gives the service enums and metadata their log text. Each enum value prints as EnumName.value. A
 * metadata record prints its name, state, health and start duration.
 */
#include "core/services/service_metadata.h"

namespace velmo {

QString toString(ServicePriority priority)
{
    switch (priority) {
    case ServicePriority::critical:
        return QStringLiteral("ServicePriority.critical");
    case ServicePriority::high:
        return QStringLiteral("ServicePriority.high");
    case ServicePriority::medium:
        return QStringLiteral("ServicePriority.medium");
    case ServicePriority::low:
        return QStringLiteral("ServicePriority.low");
    }
    // Reached only for a value outside the enum's named members, which gives an empty string.
    return {};
}

QString toString(ServiceState state)
{
    switch (state) {
    case ServiceState::uninitialized:
        return QStringLiteral("ServiceState.uninitialized");
    case ServiceState::initializing:
        return QStringLiteral("ServiceState.initializing");
    case ServiceState::initialized:
        return QStringLiteral("ServiceState.initialized");
    case ServiceState::failed:
        return QStringLiteral("ServiceState.failed");
    case ServiceState::disposing:
        return QStringLiteral("ServiceState.disposing");
    case ServiceState::disposed:
        return QStringLiteral("ServiceState.disposed");
    }
    return {};
}

QString toString(ServiceHealth health)
{
    switch (health) {
    case ServiceHealth::unknown:
        return QStringLiteral("ServiceHealth.unknown");
    case ServiceHealth::healthy:
        return QStringLiteral("ServiceHealth.healthy");
    case ServiceHealth::warning:
        return QStringLiteral("ServiceHealth.warning");
    case ServiceHealth::critical:
        return QStringLiteral("ServiceHealth.critical");
    }
    return {};
}

std::optional<std::chrono::milliseconds> ServiceMetadata::initializationDuration() const
{
    if (!initializationStart || !initializationEnd)
        return std::nullopt;
    // Subtracts the two monotonic readings, so a start at 1200 ms and an end at 1450 ms give 250
    // ms. The result is none unless both readings are set.
    return std::chrono::milliseconds(initializationEnd->monotonicMs -
                                     initializationStart->monotonicMs);
}

QString ServiceMetadata::toString() const
{
    const auto duration = initializationDuration();
    return QStringLiteral("ServiceMetadata(name: %1, state: %2, health: %3, duration: %4ms)")
        .arg(name, velmo::toString(state), velmo::toString(health),
             duration ? QString::number(duration->count()) : QStringLiteral("null"));
}

} // namespace velmo
