#pragma once

#include "core/models/server.h"

#include <functional>
#include <optional>

namespace velmo {

// Which server the VPN runtime is about, for the engine's preparations that do not hold the
// VPN service. The service installs the resolver when it is made.
class VpnConnectionContext {
public:
    using Resolver = std::function<std::optional<Server>()>;

    static void setSelectedServerResolver(Resolver resolver);
    // None while no resolver is installed.
    static std::optional<Server> selectedServer();
};

} // namespace velmo
