#include "core/services/preview/desktop_machine_id.h"

#include "platform/app_machine_id.h"
#include "platform/linux_machine_id_reader.h"

namespace velmo {

namespace {

std::shared_ptr<const MachineIdReader>& currentReader()
{
    // The machine's own identifier never leaves the machine: the service gets the host
    // channel's salted form of it.
    static std::shared_ptr<const MachineIdReader> reader =
        std::make_shared<AppMachineIdReader>(std::make_shared<LinuxMachineIdReader>());
    return reader;
}

} // namespace

QCoro::Task<std::optional<QString>> DesktopMachineId::read()
{
    const auto reader = currentReader();
    QString answer;
    try {
        answer = reader->readMachineId().trimmed();
    } catch (...) {
        co_return std::nullopt;
    }
    if (answer.isEmpty())
        co_return std::nullopt;
    co_return answer;
}

void DesktopMachineId::useReader(std::shared_ptr<const MachineIdReader> reader)
{
    currentReader() = std::move(reader);
}

} // namespace velmo
