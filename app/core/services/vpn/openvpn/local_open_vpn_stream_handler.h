#pragma once

#include "core/utils/tracked_tasks.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace velmo {

// What the engine lets the output rules do.
struct LocalOpenVpnStreamCallbacks {
    // Sets the engine's state ("connecting", "connected", "disconnected").
    std::function<void(const QString&)> updateState;
    std::function<void()> resetUsageCounters;
    std::function<QCoro::Task<void>()> cleanUp;
    std::function<void()> startUsageTracking;
    // Adds an error with this text to the engine's traffic stream.
    std::function<void(const QString&)> emitError;
    // Hands a device failure line to the automatic recovery, which reports on its own.
    std::function<void(const QString&)> handleTapCorruption;
    std::function<QCoro::Task<void>()> checkTapHealth;
    std::function<bool()> isTapHealthCheckAllowed;
    std::function<bool()> isManualTapReinstallInProgress;
};

// Applies the rules of OpenVPN's output to one line: marks the tunnel connecting or
// connected, or ends the attempt as disconnected with the error text of the failure.
class LocalOpenVpnStreamHandler {
public:
    explicit LocalOpenVpnStreamHandler(LocalOpenVpnStreamCallbacks callbacks);

    // Each completes once the clean-up of the rule that matched has finished.
    QCoro::Task<void> handleStdout(QString line);
    QCoro::Task<void> handleStderr(QString line);
    // Settles once the device checks the rules started have ended.
    QCoro::Task<void> whenIdle() { return m_work.whenIdle(); }

private:
    // True when the handler still exists once the clean-up has ended.
    QCoro::Task<bool> stopAsDisconnected();
    QCoro::Task<void> failWith(QString error);
    void markConnected();

    LocalOpenVpnStreamCallbacks m_callbacks;
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
    TrackedTasks m_work;
};

} // namespace velmo
