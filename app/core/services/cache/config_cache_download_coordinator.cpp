/*
 * Fetches a server's profile text through the auth service, stores it in the profile cache, and
 * lets callers for the same server share one download. downloadAndCacheConfig tries the cache
 * first unless forced. After that it either joins a running download through sharedDownload, or it
 * registers a Completer in m_inFlightResults and runs download. The Completer carries only the
 * profile text, so each joining caller builds its own VpnConfig from it. m_inFlight and
 * m_inFlightResults are filled and cleared together, so isDownloading reports whether a download
 * can be joined.
 */
#include "core/services/cache/config_cache_download_coordinator.h"

#include "core/services/auth/auth_service.h"
#include "core/services/catalog/standardized_config_cache_service.h"
#include "core/utils/debug_trace.h"
#include "core/utils/uncaught_errors.h"

namespace velmo {

namespace {

void trace(const QString& message)
{
    debugTrace(message, QStringLiteral("ConfigCacheDownloadCoordinator"));
}

// Without a server row the alias is empty and the source is none. A token makes the request
// conditional, so an unchanged profile comes back as 304.
AuthServerConfigFetcher::Request requestFor(const QString& serverId,
                                            const std::optional<VpnServer>& row,
                                            std::optional<QString> token)
{
    AuthServerConfigFetcher::Request request;
    request.serverId = serverId;
    request.alias = row ? row->alias : QString();
    request.source = row ? row->source : std::nullopt;
    request.ifNoneMatch = std::move(token);
    return request;
}

} // namespace

ConfigCacheDownloadCoordinator::ConfigCacheDownloadCoordinator(
    StandardizedConfigCacheService& cacheService)
    : m_cacheService(cacheService)
{
}

QCoro::Task<std::optional<VpnConfig>>
ConfigCacheDownloadCoordinator::downloadAndCacheConfig(QString serverId, bool forceDownload,
                                                       bool markUnavailableOnFailure)
{
    if (!forceDownload) {
        // A cached entry that fails to load falls through to a download instead of returning none.
        const bool cached = co_await m_cacheService.isConfigCached(serverId);
        if (cached) {
            auto config = co_await m_cacheService.getCachedConfig(serverId);
            if (config) {
                trace(QStringLiteral("Using cached config for server ") + serverId);
                co_return config;
            }
        }
    }

    // The join check comes after the cache check, so a forced call still shares a download that is
    // already running rather than starting a second one.
    const auto running = m_inFlightResults.constFind(serverId);
    if (running != m_inFlightResults.constEnd()) {
        auto shared = co_await sharedDownload(serverId, *running);
        co_return shared;
    }

    // Registered before the first wait, so that every later caller finds it.
    Completer<std::optional<QString>> shared;
    m_inFlight.insert(serverId);
    m_inFlightResults.insert(serverId, shared);
    std::optional<VpnConfig> result;
    try {
        result = co_await download(serverId, forceDownload, markUnavailableOnFailure, shared);
    } catch (...) {
        trace(QStringLiteral("Config download failed for server %1: %2")
                  .arg(serverId, describeException(std::current_exception())));
        result.reset();
        if (markUnavailableOnFailure)
            StandardizedConfigCacheService::markServerAsInactive(serverId);
    }
    // Both entries are removed before the Completer is completed, so a caller arriving after this
    // point starts a fresh download instead of joining a finished one.
    m_inFlight.remove(serverId);
    m_inFlightResults.remove(serverId);
    // Waiters always hear an outcome; none when the download gave no profile.
    shared.complete(std::nullopt);
    co_return result;
}

QCoro::Task<std::optional<VpnConfig>>
ConfigCacheDownloadCoordinator::sharedDownload(QString serverId,
                                               Completer<std::optional<QString>> running)
{
    // Waits for the text the owning download publishes. None means that download failed or gave no
    // profile, and the waiter then returns none without marking the server itself.
    const auto text = co_await running.wait();
    if (!text)
        co_return std::nullopt;
    auto config = co_await m_cacheService.makeVpnConfig(serverId, *text);
    co_return config;
}

QCoro::Task<std::optional<VpnConfig>>
ConfigCacheDownloadCoordinator::download(QString serverId, bool forceDownload,
                                         bool markUnavailableOnFailure,
                                         Completer<std::optional<QString>> shared)
{
    auto& auth = m_cacheService.auth();
    // One attempt is made to load a missing session. If it is still missing, this is only logged
    // and the fetch goes ahead.
    if (!auth.currentSession()) {
        co_await m_cacheService.ensureAuthSessionLoaded();
        if (!auth.currentSession())
            trace(QStringLiteral("No tunnel session for the config of %1; trying all the same")
                      .arg(serverId));
    }

    auto row = m_cacheService.serverRow(serverId);
    // A forced download never sends the conditional token, so it always asks for the full profile.
    auto token = forceDownload ? std::nullopt : m_cacheService.conditionalTokenForServer(serverId);
    auto request = requestFor(serverId, row, token);
    const auto first = co_await auth.fetchServerConfig(std::move(request));
    auto answer = first;
    if (answer.notModified) {
        // On a 304 the copy on disk is read and published to waiters before the config is built
        // from it.
        const auto local = co_await m_cacheService.readConfigContent(serverId, true);
        if (local) {
            shared.complete(local);
            trace(QStringLiteral("Using cached config after 304 for server ") + serverId);
            // The service confirmed the copy on disk, so it serves even past its age.
            auto confirmed = co_await m_cacheService.makeVpnConfig(serverId, *local);
            co_return confirmed;
        }
        trace(QStringLiteral("304 Not Modified but no local body for %1 — full download")
                  .arg(serverId));
        // A 304 with nothing on disk gets one unconditional request. Its answer replaces the 304
        // and goes through the same checks below.
        auto unconditional = requestFor(serverId, row, std::nullopt);
        auto full = co_await auth.fetchServerConfig(std::move(unconditional));
        answer = std::move(full);
    }

    // Only a non-empty profile is cached, together with the etag of the answer that carried it.
    if (answer.ovpn && !answer.ovpn->isEmpty()) {
        auto config = co_await m_cacheService.makeVpnConfig(serverId, *answer.ovpn);
        // The row is looked up again if it was missing before the fetch, so the cache entry can
        // carry it.
        if (!row)
            row = m_cacheService.serverRow(serverId);
        co_await m_cacheService.cacheConfig(serverId, config, answer.etag, row);
        shared.complete(answer.ovpn);
        // A successful download clears any config issues recorded earlier for the server.
        StandardizedConfigCacheService::clearConfigIssues(serverId);
        co_return config;
    }

    // The log reports the first answer, not the retry made after a 304.
    if (!first.isSuccess())
        trace(QStringLiteral("Config fetch failed for server %1: status=%2 error=%3 code=%4")
                  .arg(serverId)
                  .arg(first.status)
                  .arg(first.message.value_or(QString()), first.errorCode.value_or(QString())));
    // Waiters learn of the failure here, before downloadAndCacheConfig completes the same
    // Completer again with none.
    shared.complete(std::nullopt);
    if (markUnavailableOnFailure)
        StandardizedConfigCacheService::markServerAsInactive(serverId);
    co_return std::nullopt;
}

} // namespace velmo
