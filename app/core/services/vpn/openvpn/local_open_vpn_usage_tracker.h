#pragma once

#include "core/models/vpn_status.h"
#include "core/services/vpn/openvpn/open_vpn_status_byte_parser.h"
#include "core/utils/clock.h"
#include "core/utils/tracked_tasks.h"
#include "platform/network_device_counters.h"

#include <QCoroTask>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmo {

struct LocalOpenVpnUsageTrackerTimings {
    std::chrono::milliseconds updateInterval = std::chrono::seconds(2);
    int baselineAttempts = 8;
    std::chrono::milliseconds baselineRetryPause{400};
};

// What the engine gives the tracker.
struct LocalOpenVpnUsageCallbacks {
    // The engine's state text; "connected" while the tunnel is up.
    std::function<QString()> state;
    // Adds a record to the engine's traffic stream.
    std::function<void(const VpnStatus&)> publish;
    std::function<void()> startTapHealthMonitoring;
};

// The tunnel's traffic totals, fed by the management pushes, the status file and the tunnel
// device's own counters. A total is the highest counter of its direction any source has
// reported since the last reset, so it never goes down; a record goes out every 2 s and on
// every push.
class LocalOpenVpnUsageTracker {
public:
    using Timings = LocalOpenVpnUsageTrackerTimings;
    // The tunnel device's counters, or nothing when it cannot be read.
    using DeviceReader = std::function<std::optional<DeviceByteCounters>()>;

    LocalOpenVpnUsageTracker(QString profileDir, LocalOpenVpnUsageCallbacks callbacks,
                             const Clock& clock = Clock::system(), DeviceReader readDevice = {},
                             Timings timings = {});
    ~LocalOpenVpnUsageTracker();
    LocalOpenVpnUsageTracker(const LocalOpenVpnUsageTracker&) = delete;
    LocalOpenVpnUsageTracker& operator=(const LocalOpenVpnUsageTracker&) = delete;

    void start();
    // Also ends a baseline capture at its next pause.
    void stop();
    // Settles once the baseline captures started have ended.
    QCoro::Task<void> whenIdle() { return m_work.whenIdle(); }
    bool isActive() const { return m_timer.isActive(); }
    void resetMetrics();
    void restartIfNeeded();
    void applyManagementByteCounts(qint64 bytesIn, qint64 bytesOut);
    std::optional<OpenVpnByteCounters> readStatusFileBytes() const;
    // One update from the status file and the device, then a record.
    void updateUsageStats();

    qint64 downloadTotal() const { return m_downloadTotal; }
    qint64 uploadTotal() const { return m_uploadTotal; }

private:
    QCoro::Task<void> captureDeviceBaselineAndUpdate(std::shared_ptr<quint64> epoch);
    void applySessionCounters(qint64 download, qint64 upload);
    void emitStatus();
    bool isConnected() const;

    QString m_profileDir;
    LocalOpenVpnUsageCallbacks m_callbacks;
    const Clock& m_clock;
    DeviceReader m_readDevice;
    Timings m_timings;
    QTimer m_timer;
    qint64 m_downloadTotal = 0;
    qint64 m_uploadTotal = 0;
    qint64 m_lastDownloadCounter = 0;
    qint64 m_lastUploadCounter = 0;
    std::optional<DeviceByteCounters> m_deviceBaseline;
    // Moves on with every start, reset and destruction, so a baseline capture that was
    // overtaken stores nothing.
    std::shared_ptr<quint64> m_epoch = std::make_shared<quint64>(0);
    TrackedTasks m_work;
};

} // namespace velmo
