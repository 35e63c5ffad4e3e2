#pragma once

#include "core/services/vpn/tap/tap_adapter_records.h"
#include "core/services/vpn/tap/tap_service_direct.h"
#include "core/utils/broadcast_stream.h"
#include "core/utils/tracked_tasks.h"

#include <QCoroTask>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmo {

class TapAdapterService;

struct LocalOpenVpnTapMonitorTimings {
    std::chrono::milliseconds healthInterval{std::chrono::seconds(15)};
};

// What the health monitor needs of the engine.
struct LocalOpenVpnTapMonitorHooks {
    // The engine's state text; "connected" while the tunnel is up.
    std::function<QString()> currentState;
    std::function<bool()> isServerSwitchInProgress;
    std::function<void(const QString& state)> updateState;
    std::function<QCoro::Task<void>()> forceDisconnect;
    // Adds an error text to the engine's status stream.
    std::function<void(const QString& error)> emitError;
    // The engine recovery's handleCorruption.
    std::function<QCoro::Task<void>(const QString& reason)> handleCorruption;
};

// The engine's watch over the tunnel device while connected: a check every 15 s and on the
// device's change events; a device that vanished or went down forces a disconnect and is
// reported, and a vanished one is made again.
class LocalOpenVpnTapMonitor {
public:
    using Timings = LocalOpenVpnTapMonitorTimings;
    using Hooks = LocalOpenVpnTapMonitorHooks;
    // The registered service, or null; the registry's when unset.
    using TapServiceProvider = std::function<TapAdapterService*()>;

    static QString removedText();
    static QString disabledText();

    explicit LocalOpenVpnTapMonitor(Hooks hooks, Timings timings = {},
                                    TapServiceProvider tapService = {});
    ~LocalOpenVpnTapMonitor();

    void startHealthMonitoring();
    void stopHealthMonitoring();
    // Never throws.
    QCoro::Task<void> checkHealth();

    // Settles once the checks, loss handling and recoveries the monitor started have ended.
    QCoro::Task<void> whenIdle() { return m_work.whenIdle(); }

    bool isMonitoring() const { return m_healthTimer != nullptr; }
    bool isWatchingEvents() const { return m_eventSubscription.isActive(); }

private:
    enum class Loss { removed, disabled };

    QCoro::Task<void> startEventWatch();
    void handleTapAdapterEvent(const TapAdapterEvent& event);
    QCoro::Task<void> handleLoss(Loss loss);
    QCoro::Task<TapAdapterStatus> verify(QString name);
    bool isConnectedAndWatching() const;

    Hooks m_hooks;
    Timings m_timings;
    TapServiceProvider m_tapService;
    std::unique_ptr<QTimer> m_healthTimer;
    std::optional<QString> m_adapterName;
    Subscription m_eventSubscription;
    // Checks the device without a registered service.
    TapServiceDirect m_ownCommands;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    TrackedTasks m_work;
};

} // namespace velmo
