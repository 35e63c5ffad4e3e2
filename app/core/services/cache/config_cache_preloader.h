#pragma once

#include "core/models/vpn_config.h"
#include "core/models/vpn_server.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace velmo {

struct ConfigCachePreloadTimings {
    // Between two downloads of the sequential preload, once one has succeeded.
    std::chrono::milliseconds betweenDownloads{500};
    // Between two batches of the batched preload.
    std::chrono::milliseconds betweenBatches{20000};
};

enum class PreloadStatus { success, skipped, error };

struct PreloadResult {
    int success = 0;
    int skipped = 0;
    int errors = 0;

    // Successes of everything counted; 0 when nothing was.
    double successRate() const;
    QString toString() const;
};

// Fills the profile cache ahead of time, spread out so that it does not compete with
// interactive use: one download at a time with short pauses, or small parallel batches with
// long pauses between them. Cached profiles cost no request. Never marks a server and never
// throws.
class ConfigCachePreloader {
public:
    static constexpr int kMaxConcurrent = 3;

    using Download = std::function<QCoro::Task<std::optional<VpnConfig>>(
        QString serverId, bool markUnavailableOnFailure)>;
    using Sleeper = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;
    using Progress = std::function<void(int completed, int total)>;

    struct Parts {
        std::function<QCoro::Task<bool>()> canFetch;
        std::function<QCoro::Task<bool>(QString serverId)> isCached;
        Download download;
        std::function<void(const QString&)> log;
        // The event loop's timer when empty.
        Sleeper sleep;
    };

    explicit ConfigCachePreloader(Parts parts, ConfigCachePreloadTimings timings = {});

    // In list order; gives the number downloaded.
    QCoro::Task<int> preloadConfigs(QStringList serverIds);
    QCoro::Task<int> preloadConfigs(QList<VpnServer> servers);
    // In batches of kMaxConcurrent; `progress` hears every finished item.
    QCoro::Task<PreloadResult> preloadConfigsWithProgress(QStringList serverIds, Progress progress);
    QCoro::Task<PreloadResult> preloadConfigsWithProgress(QList<VpnServer> servers,
                                                          Progress progress);

private:
    QCoro::Task<PreloadStatus> preloadSingleConfig(QString serverId);
    QCoro::Task<void> pause(std::chrono::milliseconds duration);
    void log(const QString& line) const;

    Parts m_parts;
    ConfigCachePreloadTimings m_timings;
};

} // namespace velmo
