#pragma once

#include "core/exceptions/platform_errors.h"

#include <QString>

#include <memory>

namespace velmo {

// The collaborator behind `port`; a home class made without one fails at once, not at its
// first call.
template <class Port>
Port& requiredPort(const std::shared_ptr<Port>& port, const char* owner, const char* name)
{
    if (!port)
        throw StateError(QLatin1String(owner) + QStringLiteral(" needs its ") +
                         QLatin1String(name));
    return *port;
}

} // namespace velmo
