#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmo {

// What the engine lets the exit handler read and do.
struct LocalOpenVpnExitCallbacks {
    std::function<QString()> state;
    std::function<bool()> isManualDisconnect;
    std::function<void(bool)> setManualDisconnect;
    std::function<void()> cancelStartupWatchdog;
    std::function<void()> resetUsageCounters;
    std::function<void(const QString&)> updateState;
    std::function<QCoro::Task<void>()> cleanUp;
    std::function<void(const QString&)> emitError;
    // The cause that the end of OpenVPN's log names for this exit code, if any.
    std::function<QCoro::Task<std::optional<QString>>(int code)> resolveExitMessage;
    std::function<bool()> isManualTapReinstallInProgress;
};

// Decides what an exit of the OpenVPN process means for the connection.
class LocalOpenVpnProcessExitHandler {
public:
    explicit LocalOpenVpnProcessExitHandler(LocalOpenVpnExitCallbacks callbacks);

    QCoro::Task<void> handle(int code);

    static QString defaultExitText(int code);

private:
    // True when the handler still exists once the clean-up has ended.
    QCoro::Task<bool> stopAsDisconnected();

    LocalOpenVpnExitCallbacks m_callbacks;
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

} // namespace velmo
