/*
 * Serves one method, getMachineId, on a channel of the given messenger, answering the value
 * appMachineId derives from what the reader returns.
 */
#include "host/device_channel.h"

#include "platform/app_machine_id.h"

namespace velmo {

DeviceChannel::DeviceChannel(BinaryMessenger& messenger,
                             std::shared_ptr<const MachineIdReader> reader)
    : m_channel(messenger, QString::fromLatin1(kName)), m_reader(std::move(reader))
{
    m_channel.setMethodCallHandler(
        [this](const MethodCall& call, MethodResult result) { handleCall(call, result); });
}

DeviceChannel::~DeviceChannel()
{
    // Clears the handler so the messenger stops calling into this object once it is gone.
    m_channel.setMethodCallHandler(nullptr);
}

void DeviceChannel::handleCall(const MethodCall& call, MethodResult result) const
{
    if (call.method != QLatin1String("getMachineId")) {
        result.notImplemented();
        return;
    }
    const QString identifier = appMachineId(m_reader->readMachineId());
    // Input that is not a 32-digit hex identifier gives an empty result, answered as an error
    // rather than an empty success.
    if (identifier.isEmpty()) {
        result.error(QStringLiteral("machine_id_unavailable"),
                     QStringLiteral("Could not read machine UUID"));
        return;
    }
    result.success(identifier);
}

} // namespace velmo
