#pragma once

#include "platform/machine_id_reader.h"

#include <QString>

#include <memory>

namespace velmo {

// The identifier this program gives out for the machine: a UUID-formatted hash of the
// system's machine identifier under a salt of our own, so the machine's own identifier never
// leaves the machine and other programs' identifiers cannot be linked to ours. Stable for as
// long as the machine identifier stays. Empty when the input is not a 32-digit hex identifier.
QString appMachineId(const QString& machineId);

// What the host's machine-identifier channel answers: the system's identifier through
// appMachineId, so the application and the host give out the same value.
class AppMachineIdReader final : public MachineIdReader {
public:
    explicit AppMachineIdReader(std::shared_ptr<const MachineIdReader> system);

    QString readMachineId() const override;

private:
    std::shared_ptr<const MachineIdReader> m_system;
};

} // namespace velmo
