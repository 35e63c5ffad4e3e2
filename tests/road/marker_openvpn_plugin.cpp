// An OpenVPN plugin that leaves a marker as soon as OpenVPN loads it, and offers nothing else.
#include "leave_marker.h"

[[maybe_unused]] static const bool kMarked = (velmo::test::leaveMarker("openvpn"), true);
