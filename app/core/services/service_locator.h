#pragma once

#include "core/services/type_key.h"

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace velmo {

enum class ServiceRegistrationType { singleton };

// One entry of the locator. The instance pointer is already converted to the service type.
struct ServiceRegistration {
    TypeKey serviceType;
    TypeKey implementationType;
    ServiceRegistrationType registrationType;
    std::shared_ptr<void> instance;
};

// Wraps a process-wide singleton for registration without taking ownership of it.
template <typename T>
std::shared_ptr<T> unowned(T& instance)
{
    return std::shared_ptr<T>(&instance, [](T*) {});
}

// A table from service type to registration, in registration order.
class ServiceLocator {
public:
    static ServiceLocator& instance();

    template <typename T, typename I = T>
    void registerSingleton(std::shared_ptr<I> implementation)
    {
        std::shared_ptr<T> asService = std::move(implementation);
        registerErased(TypeKey::of<T>(), TypeKey::of<I>(),
                       std::static_pointer_cast<void>(asService));
    }
    void registerErased(TypeKey serviceType, TypeKey implementationType,
                        std::shared_ptr<void> instance);

    // The registered instance; throws ServiceException when missing or circular.
    template <typename T>
    T& get()
    {
        return *static_cast<T*>(resolve(TypeKey::of<T>()).get());
    }

    template <typename T>
    T* tryGet() noexcept
    {
        try {
            return &get<T>();
        } catch (...) {
            return nullptr;
        }
    }

    template <typename T>
    bool isRegistered() const
    {
        return isRegistered(TypeKey::of<T>());
    }
    bool isRegistered(TypeKey type) const;

    std::vector<TypeKey> registeredTypes() const;
    void clear();

private:
    std::shared_ptr<void> resolve(TypeKey type);

    std::vector<ServiceRegistration> m_registrations;
    std::set<TypeKey> m_resolving;
};

} // namespace velmo
