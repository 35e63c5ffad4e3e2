/*
 * Implements the home setup's account and launch-service interfaces by forwarding each call to a
 * process-wide service. AuthServiceSetupAccount keeps a reference to the AuthService given at
 * construction, so that service must outlive it. ProcessHomeLaunchServices keeps no state of its
 * own and reaches each service through its instance accessor on every call.
 */
#include "core/services/home/home_setup_ports.h"

#include "core/services/auth/auth_service.h"
#include "core/services/cache/app_cache_service.h"
#include "core/services/catalog/server_list_store.h"
#include "core/services/catalog/server_manager.h"
#include "core/services/catalog/standardized_config_cache_service.h"
#include "core/services/home/home_screen_warmup.h"
#include "core/services/location/location_service.h"
#include "core/services/vpn/vpn_tunnel_session_coordinator.h"
#include "core/utils/async_utils.h"
#include "platform/preferences_store.h"

namespace velmo {

AuthServiceSetupAccount::AuthServiceSetupAccount(AuthService& auth) : m_auth(auth)
{
}

QCoro::Task<void> AuthServiceSetupAccount::initializeAuth()
{
    // The service's task is passed through unchanged, so the caller awaits the service's own
    // initialization.
    return m_auth.initialize();
}

void AuthServiceSetupAccount::scheduleTunnelSessionMonitoring()
{
    VpnTunnelSessionCoordinator::instance().scheduleMonitoring();
}

QCoro::Task<bool> AuthServiceSetupAccount::hasUsableTunnelSession()
{
    // With no expiry time there is no session to check, so the asynchronous validity check is
    // skipped.
    if (!m_auth.tunnelSessionExpiresAt())
        co_return false;
    const bool valid = co_await m_auth.hasValidTunnelSessionForOps();
    co_return valid;
}

QCoro::Task<bool> AuthServiceSetupAccount::canFetchServerConfig()
{
    return m_auth.canFetchServerConfig();
}

QCoro::Task<std::optional<ActionIntent>> AuthServiceSetupAccount::peekIntent()
{
    return AuthIntentStore::peek();
}

QCoro::Task<std::optional<ActionIntent>> AuthServiceSetupAccount::takeIntent()
{
    return AuthIntentStore::take();
}

void ProcessHomeLaunchServices::applyCachedServerList()
{
    HomeScreenWarmup::applyCachedServerList();
}

QCoro::Task<void> ProcessHomeLaunchServices::restoreSelectedServerFromPrefs()
{
    return HomeScreenWarmup::restoreSelectedServerFromPrefs();
}

bool ProcessHomeLaunchServices::hasAnySelection()
{
    // True when either the catalog store or the server manager holds a selection; the store is
    // checked first.
    return ServerListStore::instance().selected().has_value() ||
           ServerManager::instance().selectedServer().has_value();
}

std::optional<VpnConnectionState> ProcessHomeLaunchServices::vpnConnectionState()
{
    return std::nullopt;
}

void ProcessHomeLaunchServices::requestLaunchLocationRefresh()
{
    // The refresh runs detached under the given label, so this call returns without waiting for
    // it.
    startDetached(LocationService::instance().refreshOnAppLaunch(),
                  QStringLiteral("launch location refresh"));
}

std::shared_ptr<PreferencesStore> ProcessHomeLaunchServices::preferences()
{
    return PreferencesStore::shared();
}

QCoro::Task<void> ProcessHomeLaunchServices::preloadConfigs(QList<VpnServer> servers)
{
    co_await StandardizedConfigCacheService::instance().preloadConfigs(std::move(servers));
}

QCoro::Task<QStringList> ProcessHomeLaunchServices::favoriteServerIds()
{
    auto result = co_await AppCacheService::instance().getFavoriteServerIds();
    // A failed read and a success without data both give an empty list, so callers never see the
    // error.
    co_return result.isSuccess&& result.data ? *result.data : QStringList();
}

QCoro::Task<void> ProcessHomeLaunchServices::applyOnboardingFavoriteLocations(QStringList codes)
{
    co_await ServerManager::instance().applyOnboardingFavoriteLocations(std::move(codes));
}

} // namespace velmo
