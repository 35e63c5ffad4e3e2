/*
 * Implements the locator as a linear table of type-erased singletons, looked up by service type.
 * Registering a type again replaces its entry. resolve hands back the stored pointer and throws
 * ServiceException for a type that is not registered.
 */
#include "core/services/service_locator.h"

#include "core/exceptions/app_exceptions.h"
#include "core/utils/application_scope.h"

#include <algorithm>

namespace velmo {

ServiceLocator& ServiceLocator::instance()
{
    return ApplicationScope::single<ServiceLocator>(
        [] { return std::make_unique<ServiceLocator>(); });
}

void ServiceLocator::registerErased(TypeKey serviceType, TypeKey implementationType,
                                    std::shared_ptr<void> instance)
{
    ServiceRegistration registration{serviceType, implementationType,
                                     ServiceRegistrationType::singleton, std::move(instance)};
    auto it = std::find_if(m_registrations.begin(), m_registrations.end(),
                           [&](const auto& entry) { return entry.serviceType == serviceType; });
    // Replaced in place, so registeredTypes keeps the type at its first position.
    if (it != m_registrations.end())
        *it = std::move(registration);
    else
        m_registrations.push_back(std::move(registration));
}

bool ServiceLocator::isRegistered(TypeKey type) const
{
    return std::any_of(m_registrations.begin(), m_registrations.end(),
                       [&](const auto& entry) { return entry.serviceType == type; });
}

std::vector<TypeKey> ServiceLocator::registeredTypes() const
{
    std::vector<TypeKey> types;
    for (const auto& entry : m_registrations)
        types.push_back(entry.serviceType);
    return types;
}

void ServiceLocator::clear()
{
    m_registrations.clear();
    m_resolving.clear();
}

std::shared_ptr<void> ServiceLocator::resolve(TypeKey type)
{
    auto it = std::find_if(m_registrations.begin(), m_registrations.end(),
                           [&](const auto& entry) { return entry.serviceType == type; });
    if (it == m_registrations.end())
        throw ServiceException(
            QStringLiteral("Service of type %1 is not registered").arg(type.name()));
    // A type that is already marked as being resolved is reported as circular.
    if (m_resolving.count(type))
        throw ServiceException(
            QStringLiteral("Circular dependency detected for service %1").arg(type.name()));
    m_resolving.insert(type);
    // The returned copy shares ownership with the table's entry, so clear() does not end an owned
    // instance the caller still holds.
    auto instance = it->instance;
    m_resolving.erase(type);
    return instance;
}

} // namespace velmo
