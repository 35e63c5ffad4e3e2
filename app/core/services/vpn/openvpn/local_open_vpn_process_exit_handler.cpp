#include "core/services/vpn/openvpn/local_open_vpn_process_exit_handler.h"

#include "core/utils/logging/app_logger.h"

namespace velmo {

LocalOpenVpnProcessExitHandler::LocalOpenVpnProcessExitHandler(LocalOpenVpnExitCallbacks callbacks)
    : m_callbacks(std::move(callbacks))
{
}

QString LocalOpenVpnProcessExitHandler::defaultExitText(int code)
{
    switch (code) {
    case 1:
        return QStringLiteral("VPN configuration error or authentication failed");
    case 2:
        return QStringLiteral("VPN network error or server unreachable");
    case 3:
        return QStringLiteral("VPN initialization failed");
    default:
        return QStringLiteral("VPN process terminated unexpectedly (exit code: %1)").arg(code);
    }
}

QCoro::Task<void> LocalOpenVpnProcessExitHandler::handle(int code)
{
    const QString state = m_callbacks.state();
    const bool manual = m_callbacks.isManualDisconnect();
    AppLogger::info(QStringLiteral("OpenVPN process exited with code: %1 (state: %2, manual: %3)")
                        .arg(code)
                        .arg(state, manual ? QStringLiteral("true") : QStringLiteral("false")),
                    QStringLiteral("vpn"));
    m_callbacks.cancelStartupWatchdog();

    if (state == QLatin1String("connected")) {
        // The tunnel is gone with its process: saying "connected" on would hide that traffic
        // no longer goes through it.
        m_callbacks.setManualDisconnect(false);
        const bool stillHere = co_await stopAsDisconnected();
        if (stillHere && !manual)
            m_callbacks.emitError(
                QStringLiteral("VPN process terminated unexpectedly (exit code %1)").arg(code));
        co_return;
    }
    // Our own stop ends the process by a signal, which gives a negative code.
    if (code == 0 || (code < 0 && manual) || m_callbacks.isManualTapReinstallInProgress()) {
        m_callbacks.setManualDisconnect(false);
        co_await stopAsDisconnected();
        co_return;
    }
    const std::weak_ptr<int> alive = m_lifetime;
    const bool stillHere = co_await stopAsDisconnected();
    if (!stillHere)
        co_return;
    const std::optional<QString> resolved = co_await m_callbacks.resolveExitMessage(code);
    if (alive.expired())
        co_return;
    m_callbacks.emitError(resolved && !resolved->isEmpty() ? *resolved : defaultExitText(code));
}

// The engine may be gone by the time its clean-up ends; then nothing more is reported.
QCoro::Task<bool> LocalOpenVpnProcessExitHandler::stopAsDisconnected()
{
    const std::weak_ptr<int> alive = m_lifetime;
    m_callbacks.resetUsageCounters();
    m_callbacks.updateState(QStringLiteral("disconnected"));
    co_await m_callbacks.cleanUp();
    co_return !alive.expired();
}

} // namespace velmo
