#pragma once

#include "platform/machine_id_reader.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace velmo {

// Asks for the machine identifier that the host program's machine-identifier channel serves.
class DesktopMachineId {
public:
    // The answer trimmed; nothing when it is empty or the call fails in any way.
    static QCoro::Task<std::optional<QString>> read();

    // The reader behind the channel; by default the channel's salted form of the system's
    // machine identifier file.
    static void useReader(std::shared_ptr<const MachineIdReader> reader);
};

} // namespace velmo
