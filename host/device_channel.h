#pragma once

#include "embedding/method_channel.h"
#include "platform/machine_id_reader.h"

#include <memory>

namespace velmo {

// The machine-identifier channel: getMachineId answers the program's own identifier for the
// machine (see appMachineId), never the system's identifier itself.
class DeviceChannel final {
public:
    static constexpr char kName[] = "com.velmovpn.app.preview/device";

    DeviceChannel(BinaryMessenger& messenger, std::shared_ptr<const MachineIdReader> reader);
    ~DeviceChannel();

private:
    void handleCall(const MethodCall& call, MethodResult result) const;

    MethodChannel m_channel;
    std::shared_ptr<const MachineIdReader> m_reader;
};

} // namespace velmo
