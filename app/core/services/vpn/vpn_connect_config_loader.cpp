/*
 * Turns a server row into the configuration and raw profile text used to start the tunnel. Partner
 * rows get their profile and username/password from an authenticated fetch. The fetch result is
 * checked in a fixed order that maps each refusal to a specific exception, and the profile is then
 * cached on a best-effort basis. Other rows read their profile from the config cache. Credentials
 * are then resolved by VpnConnectCredentialResolver, and a usable TAP adapter is ensured last. The
 * cache/auth constructor wires the sources to those services and leaves tapAdapterService unset,
 * so the registry lookup is used.
 */
#include "core/services/vpn/vpn_connect_config_loader.h"

#include "core/models/vpn_exceptions.h"
#include "core/services/app_service_registry.h"
#include "core/services/auth/auth_service.h"
#include "core/services/catalog/standardized_config_cache_service.h"
#include "core/services/vpn/tap/tap_adapter_service.h"
#include "core/services/vpn/vpn_connect_credential_resolver.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/partner_catalog.h"
#include "core/utils/uncaught_errors.h"

namespace velmo {

namespace {

const QString vpnCategory = QStringLiteral("vpn");
// Shown when the server signals missing partner credentials without a message of its own, or when
// resolution yields an empty username or password.
const QString partnerCredentialsMessage =
    QStringLiteral("Partner VPN credentials are temporarily unavailable. Please try again.");

} // namespace

VpnConnectConfigLoader::VpnConnectConfigLoader(StandardizedConfigCacheService& cache,
                                               AuthService& auth)
{
    // The lambdas hold the cache and auth service by reference, so both must outlive this loader.
    m_sources.fetchPartnerConfig = [&auth](AuthServerConfigFetcher::Request request) {
        return auth.fetchServerConfig(std::move(request));
    };
    m_sources.profileForConnect = [&cache](QString serverId) {
        return cache.getServerConfigForConnect(std::move(serverId), false);
    };
    m_sources.cacheProfile = [&cache](QString serverId, VpnConfig config,
                                      std::optional<QString> etag) {
        return cache.cacheConfig(std::move(serverId), std::move(config), std::move(etag));
    };
}

VpnConnectConfigLoader::VpnConnectConfigLoader(VpnConnectConfigSources sources)
    : m_sources(std::move(sources))
{
}

QCoro::Task<VpnConnectLoad> VpnConnectConfigLoader::loadForConnect(Server server,
                                                                   bool refreshPartnerCredentials)
{
    // Partner status depends only on the row's alias and source as judged by PartnerCatalog.
    const bool partner = PartnerCatalog::isPartnerRow(server.alias, server.source);
    QString profile;
    std::optional<QString> username;
    std::optional<QString> password;
    std::optional<QString> authMode;
    if (partner) {
        AppLogger::vpn(QStringLiteral("Partner config: authenticated fetch for connect "
                                      "(serverId=%1 refreshCredentials=%2)")
                           .arg(server.id, refreshPartnerCredentials ? "true" : "false"),
                       true);
        AuthServerConfigFetcher::Request request;
        request.serverId = server.id;
        request.alias = server.alias;
        // A row with no source is sent as "partner". The requested auth mode is always user_pass,
        // and refreshCredentials is true only when a retry asks for new credentials.
        request.source = server.source.value_or(QStringLiteral("partner"));
        request.authMode = QStringLiteral("user_pass");
        request.refreshCredentials = refreshPartnerCredentials;
        const ServerConfigFetchResult result =
            co_await m_sources.fetchPartnerConfig(std::move(request));
        // A missing error code becomes an empty string so the code comparisons below need no
        // optional checks.
        const QString code = result.errorCode.value_or(QString());
        const bool noProfile = !result.ovpn || result.ovpn->isEmpty();
        // The order matters because several conditions can hold at once. For example, status 503
        // with no ovpn, no user/pass and no code throws "temporarily unavailable". The same result
        // with code partner_credentials_unavailable skips that branch and throws the credentials
        // exception instead.
        if (result.isPartnerAccessDenied())
            throw vpn::PartnerAccessDeniedException(server.id);
        if (code == QStringLiteral("sign_in_required"))
            throw vpn::VpnException(QStringLiteral("Sign in required"));
        if (code == QStringLiteral("config_unavailable") ||
            (result.status >= 400 && noProfile && !result.hasPartnerUserPass() &&
             code != QStringLiteral("partner_credentials_unavailable"))) {
            AppLogger::warning(
                QStringLiteral("Partner OpenVPN config unavailable for server %1 (status=%2 "
                               "code=%3)")
                    .arg(server.id)
                    .arg(result.status)
                    .arg(result.errorCode.value_or(QStringLiteral("null"))),
                vpnCategory);
            throw vpn::VpnException(
                QStringLiteral("This server is temporarily unavailable. Please choose another."));
        }
        // A successful fetch that brings a profile but no username/password still counts as
        // unavailable credentials.
        if (code == QStringLiteral("partner_credentials_unavailable") ||
            (result.isSuccess() && !result.hasPartnerUserPass()))
            throw vpn::PartnerCredentialsUnavailableException(
                result.message && !result.message->isEmpty() ? *result.message
                                                             : partnerCredentialsMessage);
        // Reached, for example, by a status 200 that carries credentials but an empty ovpn.
        if (noProfile) {
            AppLogger::warning(
                QStringLiteral("Partner OpenVPN config missing for server %1").arg(server.id),
                vpnCategory);
            throw vpn::VpnException(
                QStringLiteral("Failed to get server configuration for %1").arg(server.name));
        }
        profile = *result.ovpn;
        // Only the profile text is cached, with empty username and password. A failed cache write
        // is logged and ignored, so the connect goes on with the fetched profile.
        try {
            VpnConfig cached(server.name, QString(), QString(), profile, server.id, server.alias,
                             server.country);
            co_await m_sources.cacheProfile(server.id, std::move(cached), result.etag);
        } catch (...) {
            AppLogger::warning(QStringLiteral("Partner ovpn cache write failed (non-fatal): ") +
                                   describeException(std::current_exception()),
                               vpnCategory);
        }
        username = result.username;
        password = result.password;
        // Non-partner rows leave username, password and authMode empty; a partner fetch without an
        // auth mode is treated as user_pass.
        authMode = result.authMode.value_or(QStringLiteral("user_pass"));
    } else {
        const std::optional<QString> text = co_await m_sources.profileForConnect(server.id);
        // An empty cached profile is treated the same as a missing one.
        if (!text || text->isEmpty()) {
            AppLogger::warning(
                QStringLiteral("OpenVPN config missing for server %1").arg(server.id), vpnCategory);
            throw vpn::VpnException(
                QStringLiteral("Failed to get server configuration for %1").arg(server.name));
        }
        profile = *text;
    }

    // The resolver receives the auth mode, then the password before the username, plus the row's
    // alias and source; it alone decides the final pair.
    auto [user, pass] = VpnConnectCredentialResolver::resolve(authMode, password, username,
                                                              server.alias, server.source);
    // Partner rows never start with a half-filled pair; both parts must be non-empty.
    if (partner && (user.isEmpty() || pass.isEmpty()))
        throw vpn::PartnerCredentialsUnavailableException(partnerCredentialsMessage);
    VpnConfig config(server.name, user, pass, profile, server.id, server.alias, server.country);
    // The adapter is checked only after a profile and credentials exist, so a failed fetch never
    // triggers the installer.
    co_await ensureTapAdapter();
    co_return VpnConnectLoad{std::move(config), profile};
}

QCoro::Task<void> VpnConnectConfigLoader::ensureTapAdapter()
{
    // Starts as success, so an adapter that is present and fully installed, or a missing service,
    // passes without error.
    InstallationResult result;
    result.success = true;
    try {
        TapAdapterService* service =
            m_sources.tapAdapterService
                ? m_sources.tapAdapterService()
                : AppServiceRegistry::instance().tryGetService<TapAdapterService>();
        if (!service)
            co_return;
        const DriverStatus status = co_await service->checkDriverStatus();
        // Installs when the adapter is missing or only partly installed.
        if (!status.hasTapAdapter || !status.isFullyInstalled)
            result = co_await service->ensureAdapterExists();
    } catch (...) {
        // A driver check or installer that fails leaves the decision to the engine.
        co_return;
    }
    if (result.success)
        co_return;
    // A message containing "cancelled" or "Administrator privileges" becomes the UAC guidance; any
    // other failure carries the installer's own message.
    if (result.message.contains(QStringLiteral("cancelled")) ||
        result.message.contains(QStringLiteral("Administrator privileges")))
        throw vpn::VpnException(
            QStringLiteral("Administrator privileges are required to create TAP adapters. "
                           "Please accept the UAC prompt to continue."));
    throw vpn::VpnException(QStringLiteral("Failed to create TAP adapter: ") + result.message);
}

} // namespace velmo
