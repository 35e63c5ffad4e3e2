#pragma once

#include "embedding/method_channel.h"

#include <functional>

namespace velmo {

// The host program's way to ask for an orderly end, when the process is told to stop (a
// termination signal): the call is answered at once and `exit` runs the tray's Exit, so that
// this way out disconnects, ends the lease and cleans up like the menu's Exit.
class HostExitChannel {
public:
    static constexpr char kName[] = "com.velmovpn.app.desktop/exit";
    static constexpr char kExitMethod[] = "exitApplication";

    HostExitChannel(BinaryMessenger& messenger, std::function<void()> exit);
    ~HostExitChannel();
    HostExitChannel(const HostExitChannel&) = delete;
    HostExitChannel& operator=(const HostExitChannel&) = delete;

private:
    MethodChannel m_channel;
};

} // namespace velmo
