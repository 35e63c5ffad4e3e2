#pragma once

#include "core/models/server_config_fetch_result.h"
#include "core/models/vpn_config.h"
#include "core/utils/async_utils.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace velmo {

class StandardizedConfigCacheService;

// Downloads the profile of one server into the profile cache: a cached one is reused unless
// forced, an unchanged one costs a 304, and callers that ask for a server whose download runs
// share that download instead of starting another. A failed download marks the server as
// having config issues when asked to. Never throws.
class ConfigCacheDownloadCoordinator {
public:
    explicit ConfigCacheDownloadCoordinator(StandardizedConfigCacheService& cacheService);

    QCoro::Task<std::optional<VpnConfig>>
    downloadAndCacheConfig(QString serverId, bool forceDownload,
                           bool markUnavailableOnFailure = true);

    bool isDownloading(const QString& serverId) const { return m_inFlight.contains(serverId); }

private:
    QCoro::Task<std::optional<VpnConfig>> download(QString serverId, bool forceDownload,
                                                   bool markUnavailableOnFailure,
                                                   Completer<std::optional<QString>> shared);
    QCoro::Task<std::optional<VpnConfig>> sharedDownload(QString serverId,
                                                         Completer<std::optional<QString>> running);

    StandardizedConfigCacheService& m_cacheService;
    QSet<QString> m_inFlight;
    QHash<QString, Completer<std::optional<QString>>> m_inFlightResults;
};

} // namespace velmo
