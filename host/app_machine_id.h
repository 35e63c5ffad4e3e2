#pragma once

#include <QString>

namespace velmo {

// The identifier this program gives out for the machine: a UUID-formatted hash of the
// system's machine identifier under a salt of our own, so the machine's own identifier never
// leaves the machine and other programs' identifiers cannot be linked to ours. Stable for as
// long as the machine identifier stays. Empty when the input is not a 32-digit hex identifier.
QString appMachineId(const QString& machineId);

} // namespace velmo
