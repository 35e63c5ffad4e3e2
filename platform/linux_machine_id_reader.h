#pragma once

#include "platform/machine_id_reader.h"

namespace velmo {

// Reads the systemd machine identifier file.
class LinuxMachineIdReader final : public MachineIdReader {
public:
    explicit LinuxMachineIdReader(QString path = QStringLiteral("/etc/machine-id"));

    QString readMachineId() const override;

private:
    QString m_path;
};

} // namespace velmo
