#pragma once

#include "core/models/server.h"
#include "core/models/server_config_fetch_result.h"
#include "core/models/vpn_config.h"
#include "core/services/auth/auth_server_config_fetcher.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace velmo {

class AuthService;
class StandardizedConfigCacheService;
class TapAdapterService;

// Where the loader gets profiles from; the config cache, the account's authenticated fetch
// and the registered adapter service unless a test says otherwise.
struct VpnConnectConfigSources {
    std::function<QCoro::Task<ServerConfigFetchResult>(AuthServerConfigFetcher::Request)>
        fetchPartnerConfig;
    std::function<QCoro::Task<std::optional<QString>>(QString serverId)> profileForConnect;
    std::function<QCoro::Task<void>(QString serverId, VpnConfig config,
                                    std::optional<QString> etag)>
        cacheProfile;
    // None while the service is not registered.
    std::function<TapAdapterService*()> tapAdapterService;
};

struct VpnConnectLoad {
    VpnConfig config;
    QString serverConfig;
};

// Turns a server into the configuration handed to the platform start: its profile (partner
// rows by an authenticated fetch that also brings their credentials), the credentials, and a
// usable adapter.
class VpnConnectConfigLoader {
public:
    VpnConnectConfigLoader(StandardizedConfigCacheService& cache, AuthService& auth);
    explicit VpnConnectConfigLoader(VpnConnectConfigSources sources);

    QCoro::Task<VpnConnectLoad> loadForConnect(Server server,
                                               bool refreshPartnerCredentials = false);

private:
    QCoro::Task<void> ensureTapAdapter();

    VpnConnectConfigSources m_sources;
};

} // namespace velmo
