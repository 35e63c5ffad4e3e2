#pragma once

#include "core/models/auth_models.h"
#include "core/models/server.h"

namespace velmo {

// The screens' copy of a catalog server; the members the screens do not use stay behind.
class VpnServerMapper {
public:
    static Server toServer(const VpnServer& server);
};

} // namespace velmo
