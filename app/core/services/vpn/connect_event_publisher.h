#pragma once

#include "core/utils/clock.h"

#include <QString>

#include <chrono>
#include <exception>
#include <optional>

namespace velmo {

class AppEventBus;
class CatalogFeedbackApiService;

// What a completed event may carry besides its outcome.
struct ConnectCompletion {
    std::optional<std::chrono::microseconds> duration = std::nullopt;
    std::exception_ptr error = nullptr;
    std::optional<QString> serverCity = std::nullopt;
    std::optional<QString> serverCountry = std::nullopt;
    std::optional<QString> serverName = std::nullopt;
};

// The one publisher of the connection-started and connection-completed events: every flow
// that completes a connect publishes through it, so a duplicate completion within 2 s is
// dropped whoever sends it. A failure with an error also files a server-feedback report.
class ConnectEventPublisher {
public:
    static constexpr qint64 kDuplicateWindowMs = 2000;

    // The process's bus, clock and feedback service when left out.
    explicit ConnectEventPublisher(AppEventBus* bus = nullptr, const Clock& clock = Clock::system(),
                                   CatalogFeedbackApiService* feedback = nullptr);

    static ConnectEventPublisher& instance();

    void publishStarted(const QString& flowType, const std::optional<QString>& serverId,
                        const std::optional<QString>& serverName) noexcept;
    // False when the event was a duplicate or could not be published.
    bool publishCompleted(const QString& flowType, const std::optional<QString>& serverId,
                          bool success, const ConnectCompletion& completion = {}) noexcept;

private:
    struct LastCompleted {
        bool success;
        std::optional<QString> serverId;
        qint64 publishedAtMs;
    };

    AppEventBus& m_bus;
    const Clock& m_clock;
    CatalogFeedbackApiService* m_feedback;
    std::optional<LastCompleted> m_last;
};

} // namespace velmo
