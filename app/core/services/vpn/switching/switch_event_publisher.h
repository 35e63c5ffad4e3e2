#pragma once

#include "core/utils/clock.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace velmo {

class AppEventBus;
class UnifiedLockService;
struct VpnRuntimeState;

// The one publisher of the switch-completed event. Several places report the end of one
// switch (the connected fallback, the success end, the failure handling, the recovery);
// a repeat of the same outcome for the same server within 2 s is dropped.
class SwitchEventPublisher {
public:
    static constexpr qint64 kDuplicateWindowMs = 2000;

    using AnalyticsSink = std::function<QCoro::Task<void>(std::optional<qint64> durationSec,
                                                          std::optional<QString> errorCategory,
                                                          bool success, QString toServerId)>;

    // The process's bus, clock and analytics when left out.
    explicit SwitchEventPublisher(AppEventBus* bus = nullptr, const Clock& clock = Clock::system(),
                                  AnalyticsSink analytics = {});

    static SwitchEventPublisher& instance();

    // False when it was a duplicate or could not be published.
    bool publishCompleted(const QString& newServerId, bool success,
                          std::optional<std::chrono::microseconds> duration = std::nullopt,
                          std::optional<QString> error = std::nullopt) noexcept;

    // When the tunnel reaches connected during a switch: reports the switch as done and
    // frees the switch lock or the runtime's switch marks.
    bool publishConnectedFallback(UnifiedLockService& locks, VpnRuntimeState& runtime) noexcept;

private:
    struct LastCompleted {
        bool success;
        QString newServerId;
        qint64 publishedAtMs;
    };

    AppEventBus& m_bus;
    const Clock& m_clock;
    AnalyticsSink m_analytics;
    std::optional<LastCompleted> m_last;
};

} // namespace velmo
