/*
 * Keeps one process-wide resolver in a function-local static; each install replaces it, and every
 * read calls it anew.
 */
#include "core/services/vpn/vpn_connection_context.h"

namespace velmo {

namespace {

VpnConnectionContext::Resolver& resolver()
{
    static VpnConnectionContext::Resolver value;
    return value;
}

} // namespace

void VpnConnectionContext::setSelectedServerResolver(Resolver value)
{
    resolver() = std::move(value);
}

std::optional<Server> VpnConnectionContext::selectedServer()
{
    const Resolver& current = resolver();
    // An empty function gives none instead of being called.
    if (!current)
        return std::nullopt;
    return current();
}

} // namespace velmo
