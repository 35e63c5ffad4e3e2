#pragma once

#include <QString>

namespace velmo {

// The machine's identifier as the system reports it, unchanged, or an empty text when it
// cannot be read. The host program's machine-identifier channel answers with it.
class MachineIdReader {
public:
    virtual ~MachineIdReader() = default;
    virtual QString readMachineId() const = 0;
};

} // namespace velmo
