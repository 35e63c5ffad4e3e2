#pragma once

#include <QString>

namespace velmo {

// A line read back from the file OpenVPN itself writes, when that is the OpenVPN log file:
// stamped and redacted as AppLogger::openvpn does, for the OpenVPN stream only, so it is never
// written into the file it came from.
void logOpenVpnReadBack(const QString& message);

} // namespace velmo
