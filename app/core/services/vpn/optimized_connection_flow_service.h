#pragma once

#include "core/state/change_notifier.h"

#include <QCoroTask>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace velmo {

struct OptimizedConnectionFlowTimings {
    std::chrono::milliseconds checkInterval = std::chrono::seconds(2);
    // A device seen up is looked at again after this before it counts as ready.
    std::chrono::milliseconds confirmDelay = std::chrono::milliseconds(500);
};

// Watches the tunnel device while a connect runs and reports once when it is up, so the
// stage can move on before the engine's own report.
class OptimizedConnectionFlowService : public ChangeNotifier {
public:
    using Timings = OptimizedConnectionFlowTimings;
    // Whether the device is up now; false when it does not exist.
    using AdapterProbe = std::function<bool()>;

    explicit OptimizedConnectionFlowService(AdapterProbe probe = {}, Timings timings = {});
    ~OptimizedConnectionFlowService() override;

    // The kernel's flags of our tunnel device under `deviceRoot`: up when IFF_UP is set.
    static bool isDeviceUp(const QString& deviceRoot, const QString& device);

    void initialize(std::function<QCoro::Task<void>()> onEarlyConnection,
                    std::function<void(const QString& stage)> onStage,
                    std::function<QCoro::Task<void>()> onTapAdapterReady);
    void startConnectionMonitoring();
    void stopConnectionMonitoring();
    bool isMonitoring() const { return m_checkTimer.isActive(); }
    const QString& phase() const { return m_phase; }
    void dispose() override;

private:
    void check();
    void confirm();

    AdapterProbe m_probe;
    Timings m_timings;
    QTimer m_checkTimer;
    QTimer m_confirmTimer;
    bool m_adapterSeenUp = false;
    QString m_phase = QStringLiteral("disconnected");
    std::function<QCoro::Task<void>()> m_onEarlyConnection;
    std::function<void(const QString&)> m_onStage;
    std::function<QCoro::Task<void>()> m_onTapAdapterReady;
};

} // namespace velmo
