/*
 * Returns the whole identifier file as text, unchanged with any trailing line break, or an empty
 * string when it cannot be opened.
 */
#include "platform/linux_machine_id_reader.h"

#include <QFile>

namespace velmo {

LinuxMachineIdReader::LinuxMachineIdReader(QString path) : m_path(std::move(path))
{
}

QString LinuxMachineIdReader::readMachineId() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace velmo
