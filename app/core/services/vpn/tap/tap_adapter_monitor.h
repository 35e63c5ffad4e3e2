#pragma once

#include "core/services/vpn/tap/tap_adapter_records.h"
#include "core/utils/broadcast_stream.h"
#include "core/utils/clock.h"
#include "platform/link_change_watcher.h"

#include <memory>

namespace velmo {

// Watches our tunnel device through the kernel's link notifications and turns its changes
// into events: added, removed, enabled (brought up) and disabled (taken down). Other devices
// give no events.
class TapAdapterMonitor {
public:
    explicit TapAdapterMonitor(QString adapterName, const Clock& clock = Clock::system());
    ~TapAdapterMonitor();

    // True when the watcher runs, also when it already ran.
    bool start();
    void stop();
    // Stops and closes the event stream for good.
    void dispose();
    bool isMonitoring() const { return m_watcher.isRunning(); }

    BroadcastStream<TapAdapterEvent>& tapAdapterEvents() { return *m_events; }

private:
    void handleLinkState(const LinkState& state);

    QString m_adapterName;
    const Clock& m_clock;
    LinkChangeWatcher m_watcher;
    LinkState m_last;
    bool m_disposed = false;
    std::unique_ptr<BroadcastStream<TapAdapterEvent>> m_events;
};

} // namespace velmo
