/*
 * Copies a VpnServer into the screens' Server field by field, renaming pingMs to ping; the type,
 * audience, health and configuration version and time are not carried over.
 */
#include "core/models/vpn_server_mapper.h"

namespace velmo {

Server VpnServerMapper::toServer(const VpnServer& server)
{
    Server mapped;
    mapped.id = server.id;
    mapped.name = server.name;
    mapped.country = server.country;
    mapped.city = server.city;
    mapped.flag = server.flag;
    mapped.flagUrl = server.flagUrl;
    mapped.alias = server.alias;
    mapped.isActive = server.isActive;
    // The only field whose name differs between the two types.
    mapped.ping = server.pingMs;
    mapped.hostname = server.hostname;
    mapped.ipAddress = server.ipAddress;
    mapped.countryCode = server.countryCode;
    mapped.port = server.port;
    mapped.protocol = server.protocol;
    mapped.loadPercentage = server.loadPercentage;
    mapped.loadStatus = server.loadStatus;
    mapped.statusColor = server.statusColor;
    mapped.maxConnections = server.maxConnections;
    mapped.currentConnections = server.currentConnections;
    mapped.features = server.features;
    mapped.source = server.source;
    mapped.tier = server.tier;
    return mapped;
}

} // namespace velmo
