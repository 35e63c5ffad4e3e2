/*
 * Fills the profile cache ahead of use through the injected parts, either one server at a time or
 * in batches. Both paths first ask canFetch once and stop with an empty result when it says no.
 * The sequential path counts downloads, skips and errors itself and pauses between downloads once
 * one has succeeded. The batched path starts up to kMaxConcurrent preloadSingleConfig tasks at
 * once, tallies each through a shared BatchProgress as it finishes, and pauses between batches.
 * Pauses use the injected sleeper or the event-loop delay, and log lines are dropped when no log
 * callable is set.
 */
#include "core/services/cache/config_cache_preloader.h"

#include "core/utils/async_utils.h"
#include "core/utils/uncaught_errors.h"
#include "core/utils/vpn_server_id.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace velmo {

namespace {

const QString kCannotPreload =
    QStringLiteral("Cannot preload configs: tunnel session not ready for config fetch");

// One identifier per server, in list order; an identifier that resolves empty is later counted as
// an error without any request.
QStringList idsOf(const QList<VpnServer>& servers)
{
    QStringList ids;
    ids.reserve(servers.size());
    for (const auto& server : servers)
        ids << VpnServerId::resolveFromDynamic(server);
    return ids;
}

// Shared through a shared_ptr by every reportWhenDone of a run, so the tally outlives each item's
// task; total is set once before the first batch starts.
struct BatchProgress {
    PreloadResult counts;
    int completed = 0;
    int total = 0;
    ConfigCachePreloader::Progress progress;

    void add(PreloadStatus status)
    {
        switch (status) {
        case PreloadStatus::success:
            ++counts.success;
            break;
        case PreloadStatus::skipped:
            ++counts.skipped;
            break;
        case PreloadStatus::error:
            ++counts.errors;
            break;
        }
        // Counted after the tally, so with five items the callback hears (1, 5) after the first
        // finishes, whichever one that is.
        ++completed;
        if (progress)
            progress(completed, total);
    }
};

// Reports one item as soon as it finishes, whatever the others of its batch do.
QCoro::Task<void> reportWhenDone(QCoro::Task<PreloadStatus> item,
                                 std::shared_ptr<BatchProgress> state)
{
    // Awaits only this item, so its status is tallied the moment it ends, even while earlier items
    // of the batch are still running.
    const PreloadStatus status = co_await std::move(item);
    state->add(status);
}

} // namespace

double PreloadResult::successRate() const
{
    const int total = success + skipped + errors;
    // Example: 3 successes, 1 skip and 0 errors give 3 / 4 = 0.75.
    return total == 0 ? 0.0 : double(success) / double(total);
}

QString PreloadResult::toString() const
{
    // The rate is printed with one decimal, so 2 of 3 shows as 66.7%.
    return QStringLiteral("PreloadResult(success: %1, skipped: %2, errors: %3, rate: %4%)")
        .arg(success)
        .arg(skipped)
        .arg(errors)
        .arg(successRate() * 100.0, 0, 'f', 1);
}

ConfigCachePreloader::ConfigCachePreloader(Parts parts, ConfigCachePreloadTimings timings)
    : m_parts(std::move(parts)), m_timings(timings)
{
}

QCoro::Task<int> ConfigCachePreloader::preloadConfigs(QList<VpnServer> servers)
{
    return preloadConfigs(idsOf(servers));
}

QCoro::Task<int> ConfigCachePreloader::preloadConfigs(QStringList serverIds)
{
    // A refusal logs and returns 0 without touching the cache or the network.
    const bool allowed = co_await m_parts.canFetch();
    if (!allowed) {
        log(kCannotPreload);
        co_return 0;
    }
    log(QStringLiteral("Starting background preload of %1 server configs").arg(serverIds.size()));
    int downloaded = 0;
    int skipped = 0;
    int errors = 0;
    for (const auto& serverId : serverIds) {
        try {
            // An empty identifier costs no request and counts as an error.
            if (serverId.isEmpty()) {
                ++errors;
                continue;
            }
            const bool cached = co_await m_parts.isCached(serverId);
            if (cached) {
                ++skipped;
                continue;
            }
            // Pauses only after a success, so with A cached and B, C missing, B downloads at once
            // and C waits betweenDownloads; failures before the first success never add a pause.
            if (downloaded > 0)
                co_await pause(m_timings.betweenDownloads);
            // false means a failed download does not mark the server; an empty result counts as an
            // error.
            const auto config = co_await m_parts.download(serverId, false);
            if (config)
                ++downloaded;
            else
                ++errors;
        } catch (...) {
            // A throw from isCached or download counts as one error and the loop goes on with the
            // next identifier.
            ++errors;
            log(QStringLiteral("Failed to preload config for server: ") +
                describeException(std::current_exception()));
        }
    }
    log(QStringLiteral("Background preload completed: %1 downloaded, %2 skipped, %3 errors")
            .arg(downloaded)
            .arg(skipped)
            .arg(errors));
    co_return downloaded;
}

QCoro::Task<PreloadResult>
ConfigCachePreloader::preloadConfigsWithProgress(QList<VpnServer> servers, Progress progress)
{
    return preloadConfigsWithProgress(idsOf(servers), std::move(progress));
}

QCoro::Task<PreloadResult> ConfigCachePreloader::preloadConfigsWithProgress(QStringList serverIds,
                                                                            Progress progress)
{
    const bool allowed = co_await m_parts.canFetch();
    if (!allowed) {
        log(kCannotPreload);
        co_return PreloadResult{};
    }
    log(QStringLiteral("Starting enhanced preload of %1 server configs (max concurrent: %2)")
            .arg(serverIds.size())
            .arg(kMaxConcurrent));
    auto state = std::make_shared<BatchProgress>();
    state->total = int(serverIds.size());
    state->progress = std::move(progress);
    // Example: 7 identifiers make batches [0,3), [3,6) and [6,7), with two betweenBatches pauses.
    for (qsizetype start = 0; start < serverIds.size(); start += kMaxConcurrent) {
        if (start > 0)
            co_await pause(m_timings.betweenBatches);
        // Every item of the batch starts before the first is awaited.
        std::vector<QCoro::Task<void>> batch;
        for (qsizetype i = start; i < std::min(start + kMaxConcurrent, serverIds.size()); ++i)
            batch.push_back(reportWhenDone(preloadSingleConfig(serverIds[i]), state));
        // The batch ends only when every item has finished; the progress callbacks may come in any
        // order within it.
        for (auto& item : batch)
            co_await std::move(item);
    }
    const PreloadResult result = state->counts;
    log(QStringLiteral("Enhanced preload completed: ") + result.toString());
    co_return result;
}

// One step of the sequential loop as a status; every exception is logged with the identifier and
// becomes an error, so reportWhenDone never sees a throw.
QCoro::Task<PreloadStatus> ConfigCachePreloader::preloadSingleConfig(QString serverId)
{
    try {
        if (serverId.isEmpty())
            co_return PreloadStatus::error;
        const bool cached = co_await m_parts.isCached(serverId);
        if (cached)
            co_return PreloadStatus::skipped;
        const auto config = co_await m_parts.download(serverId, false);
        co_return config ? PreloadStatus::success : PreloadStatus::error;
    } catch (...) {
        log(QStringLiteral("Failed to preload config for server %1: %2")
                .arg(serverId, describeException(std::current_exception())));
    }
    co_return PreloadStatus::error;
}

QCoro::Task<void> ConfigCachePreloader::pause(std::chrono::milliseconds duration)
{
    // The injected sleeper wins when set, so a test can make pauses instant.
    if (m_parts.sleep)
        co_await m_parts.sleep(duration);
    else
        co_await delayFor(duration);
}

void ConfigCachePreloader::log(const QString& line) const
{
    if (m_parts.log)
        m_parts.log(line);
}

} // namespace velmo
