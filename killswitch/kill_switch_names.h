#pragma once

#include <string>

namespace velmo::killswitch {

// Removal and the queries find every rule of the kill switch by this prefix alone, so a rule
// of an older naming that begins with it goes too.
inline constexpr char kRulePrefix[] = "VelmoVPN Kill Switch";

inline constexpr char kAllowLoopbackIpv4[] = "VelmoVPN Kill Switch - Allow Loopback (IPv4)";
inline constexpr char kAllowLoopbackIpv6[] = "VelmoVPN Kill Switch - Allow Loopback (IPv6)";
inline constexpr char kAllowDnsUdp[] = "VelmoVPN Kill Switch - Allow DNS (UDP)";
inline constexpr char kAllowDnsTcp[] = "VelmoVPN Kill Switch - Allow DNS (TCP)";
inline constexpr char kAllowApp[] = "VelmoVPN Kill Switch - Allow App";
inline constexpr char kAllowAppHosts[] = "VelmoVPN Kill Switch - Allow App Velmo Hosts";
inline constexpr char kAllowVpnRouteOpenVpn[] = "VelmoVPN Kill Switch - Allow VPN Route (OpenVPN)";
inline constexpr char kAllowVpnRoute[] = "VelmoVPN Kill Switch - Allow VPN Route";
inline constexpr char kAllowOpenVpnHandshake[] = "VelmoVPN Kill Switch - Allow OpenVPN Handshake";
inline constexpr char kAllowVpnHandshake[] = "VelmoVPN Kill Switch - Allow VPN Handshake";
inline constexpr char kAllowOpenVpn[] = "VelmoVPN Kill Switch - Allow OpenVPN";
inline constexpr char kAllowVpnRemoteAccess[] = "VelmoVPN Kill Switch - Allow VPN (RemoteAccess)";
inline constexpr char kAllowVpnInterface[] = "VelmoVPN Kill Switch - Allow VPN Interface";
inline constexpr char kBlockInterface[] = "VelmoVPN Kill Switch - Block Interface";
inline constexpr char kBlockAllOutbound[] = "VelmoVPN Kill Switch - Block All Outbound";
inline constexpr char kMarker[] = "VelmoVPN Kill Switch - Marker";

// The handshake-only refresh removes the prefixed rules whose names hold this word.
inline constexpr char kHandshakeWord[] = "Handshake";

// The n-th rule of a numbered family: the first has no number, the others " n".
std::string NumberedRuleName(const std::string& family, int n);

} // namespace velmo::killswitch
