/*
 * Watches the tunnel device while connected, both by a periodic timer and by the TAP service's
 * device change events. A device found missing or disabled forces a disconnect and sets "error"
 * with a report, and a removal is also handed to recovery. startHealthMonitoring records the
 * adapter name that gates every check, and stopHealthMonitoring clears it. Coroutines copy m_alive
 * before awaiting and check it afterwards, so nothing touches the monitor once it has been
 * destroyed. Background work runs in m_work.
 */
#include "core/services/vpn/openvpn/local_open_vpn_tap_monitor.h"

#include "core/services/app_service_registry.h"
#include "core/services/vpn/tap/tap_adapter_global_state.h"
#include "core/services/vpn/tap/tap_adapter_service.h"
#include "core/utils/async_utils.h"
#include "core/utils/debug_trace.h"
#include "core/utils/uncaught_errors.h"

namespace velmo {

namespace {

const QString kSource = QStringLiteral("LocalOpenVpnTapMonitor");

bool manualReinstallRuns()
{
    return TapAdapterGlobalState::instance().isManualReinstallationInProgress();
}

} // namespace

QString LocalOpenVpnTapMonitor::removedText()
{
    return QStringLiteral("TAP_ADAPTER_REMOVED: The VPN TAP adapter was deleted while connected. "
                          "Connection failed. The adapter will be automatically reinstated when "
                          "you try to connect again.");
}

QString LocalOpenVpnTapMonitor::disabledText()
{
    return QStringLiteral("TAP_ADAPTER_DISABLED: The VPN TAP adapter was disabled while connected. "
                          "Connection failed. Please re-enable the adapter in Network Settings or "
                          "try connecting again to automatically restore it.");
}

LocalOpenVpnTapMonitor::LocalOpenVpnTapMonitor(Hooks hooks, Timings timings,
                                               TapServiceProvider tapService)
    : m_hooks(std::move(hooks)), m_timings(timings), m_tapService(std::move(tapService))
{
    // Falls back to the registry's service, which may be null; verify then uses the monitor's own
    // commands.
    if (!m_tapService)
        m_tapService = [] {
            return AppServiceRegistry::instance().tryGetService<TapAdapterService>();
        };
}

LocalOpenVpnTapMonitor::~LocalOpenVpnTapMonitor()
{
    *m_alive = false;
}

void LocalOpenVpnTapMonitor::startHealthMonitoring()
{
    // Having a name is half of isConnectedAndWatching; without one, every check and event is
    // ignored.
    m_adapterName = TapServiceDirect::adapterName();
    // Replacing the timer destroys any earlier one, which stops it, so repeated starts never leave
    // two timers running.
    m_healthTimer = std::make_unique<QTimer>();
    // The timer is the context object, so this connection ends when the timer does. Each timeout
    // starts a check in the background instead of waiting for it.
    QObject::connect(m_healthTimer.get(), &QTimer::timeout, m_healthTimer.get(),
                     [this] { m_work.start(checkHealth(), QStringLiteral("TAP health check")); });
    m_healthTimer->start(m_timings.healthInterval);
    m_work.start(startEventWatch(), QStringLiteral("TAP event watch"));
}

QCoro::Task<void> LocalOpenVpnTapMonitor::startEventWatch()
{
    const std::shared_ptr<bool> alive = m_alive;
    try {
        TapAdapterService* service = m_tapService();
        if (!service) {
            debugTrace(QStringLiteral("Device change monitoring not available"), kSource);
            co_return;
        }
        const bool started = co_await service->startWmiMonitoring();
        // The monitor may have been destroyed during the await; members are used only after this
        // check.
        if (!*alive)
            co_return;
        if (!started) {
            debugTrace(QStringLiteral("Failed to start device change monitoring"), kSource);
            co_return;
        }
        // Subscribes only when no subscription is active, so a repeated start adds no second
        // listener.
        if (!m_eventSubscription.isActive())
            m_eventSubscription = service->tapAdapterEvents().listen(
                [this](const TapAdapterEvent& event) { handleTapAdapterEvent(event); });
    } catch (...) {
        debugTrace(QStringLiteral("Device change monitoring failed: ") +
                       describeException(std::current_exception()),
                   kSource);
    }
}

void LocalOpenVpnTapMonitor::stopHealthMonitoring()
{
    // The adapter name is cleared only if a timer existed, which stops later checks and events
    // from acting.
    if (m_healthTimer) {
        m_healthTimer.reset();
        m_adapterName.reset();
    }
    // Cancelled unconditionally, so the event listener that captures this stops even if no timer
    // was running.
    m_eventSubscription.cancel();
    try {
        // Exceptions from the provider or from starting the stop call are caught and traced; the
        // stop itself runs in m_work.
        if (TapAdapterService* service = m_tapService())
            m_work.start(service->stopWmiMonitoring(), QStringLiteral("TAP event watch stop"));
    } catch (...) {
        debugTrace(QStringLiteral("Stopping device change monitoring failed: ") +
                       describeException(std::current_exception()),
                   kSource);
    }
}

bool LocalOpenVpnTapMonitor::isConnectedAndWatching() const
{
    // Both parts are needed: monitoring was started, and the engine state is exactly "connected".
    return m_adapterName.has_value() && m_hooks.currentState() == QLatin1String("connected");
}

QCoro::Task<TapAdapterStatus> LocalOpenVpnTapMonitor::verify(QString name)
{
    // The registered service wins. Otherwise the own commands are initialised once, on first use.
    if (TapAdapterService* service = m_tapService())
        co_return co_await service->verifyAdapter(name);
    if (!m_ownCommands.isInitialized())
        co_await m_ownCommands.initialize();
    co_return co_await m_ownCommands.verifyAdapter(name);
}

QCoro::Task<void> LocalOpenVpnTapMonitor::checkHealth()
{
    const std::shared_ptr<bool> alive = m_alive;
    try {
        if (!isConnectedAndWatching())
            co_return;
        if (m_hooks.isServerSwitchInProgress()) {
            debugTrace(QStringLiteral("Server switch active; skipping TAP health check"), kSource);
            co_return;
        }
        if (manualReinstallRuns()) {
            debugTrace(QStringLiteral("Manual reinstall active; skipping TAP health check"),
                       kSource);
            co_return;
        }
        const TapAdapterStatus status = co_await verify(*m_adapterName);
        // The connection may have ended while the device was looked at: OpenVPN exiting
        // takes its device along, which is no loss to handle.
        if (!*alive || !isConnectedAndWatching())
            co_return;
        // A missing device counts as removed; a device that exists but is disabled counts as
        // disabled.
        if (!status.exists) {
            co_await handleLoss(Loss::removed);
        } else if (!status.enabled) {
            co_await handleLoss(Loss::disabled);
        } else {
            debugTrace(QStringLiteral("TAP adapter healthy"), kSource);
        }
    } catch (...) {
        debugTrace(QStringLiteral("TAP health check failed: ") +
                       describeException(std::current_exception()),
                   kSource);
    }
}

void LocalOpenVpnTapMonitor::handleTapAdapterEvent(const TapAdapterEvent& event)
{
    if (!isConnectedAndWatching())
        return;
    if (manualReinstallRuns()) {
        debugTrace(QStringLiteral("Manual reinstall active; ignoring TAP adapter event"), kSource);
        return;
    }
    const QString adapter = event.adapter.toLower();
    // The event's adapter name is lowercased before matching: "TAP-Windows Adapter" becomes
    // "tap-windows adapter" and passes through "tap".
    if (!adapter.contains(QLatin1String("velmo")) && !adapter.contains(QLatin1String("tap")))
        return;
    // Added and enabled events lead to a fresh check instead of being trusted as they are;
    // modified events are ignored.
    switch (event.type) {
    case TapAdapterEventType::removed:
    case TapAdapterEventType::disabled:
        m_work.start(handleLoss(Loss::removed), QStringLiteral("TAP removal handling"));
        break;
    case TapAdapterEventType::added:
    case TapAdapterEventType::enabled:
        m_work.start(checkHealth(), QStringLiteral("TAP health check"));
        break;
    case TapAdapterEventType::modified:
        break;
    }
}

QCoro::Task<void> LocalOpenVpnTapMonitor::handleLoss(Loss loss)
{
    const std::shared_ptr<bool> alive = m_alive;
    const bool removed = loss == Loss::removed;
    try {
        // During a server switch the loss is ignored entirely: no stop, no disconnect, no report.
        if (m_hooks.isServerSwitchInProgress()) {
            debugTrace(
                removed ? QStringLiteral("Server switch active; suppressing TAP removal handling")
                        : QStringLiteral("Server switch active; suppressing TAP disabled handling"),
                kSource);
            co_return;
        }
        // Read before the disconnect. During a manual reinstall the tunnel still goes down, but no
        // state, error or recovery follows.
        const bool quiet = manualReinstallRuns();
        // Stopping first clears the adapter name, so timer ticks and events arriving during the
        // disconnect find nothing to act on and cannot start a second loss.
        stopHealthMonitoring();
        co_await m_hooks.forceDisconnect();
        if (quiet || !*alive)
            co_return;
        m_hooks.updateState(QStringLiteral("error"));
        m_hooks.emitError(removed ? removedText() : disabledText());
        if (removed) {
            const QString reason =
                QStringLiteral("TAP adapter was removed during active connection");
            // Only a removal starts recovery; a disabled device is reported but not repaired.
            co_await m_hooks.handleCorruption(reason);
        }
    } catch (...) {
        debugTrace(QStringLiteral("TAP loss handling failed: ") +
                       describeException(std::current_exception()),
                   kSource);
    }
}

} // namespace velmo
