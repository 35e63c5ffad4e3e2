/*
 * Obtains tunnel credentials by exchanging the account's billing bearer token for a tunnel
 * session. authenticateWithStoredCredentialsResult is the entry point, and only the owner Sanctum
 * path can succeed. The exchange returns early if a valid tunnel session is already held;
 * otherwise it resolves a profile id, sends client info, applies any profile context and stores
 * the returned credentials. A same-profile conflict may be recovered by disconnecting the profile,
 * retrying and then taking over. m_lastFailure keeps failures not worth retrying.
 */
#include "core/services/vpn/vpn_auth_coordinator.h"

#include "core/services/auth/owner_tunnel_auth_routing.h"
#include "core/services/catalog/standardized_config_cache_service.h"
#include "core/services/vpn/vpn_profiles_api_service.h"
#include "core/state/vpn_connection_state_store.h"
#include "core/utils/application_scope.h"
#include "core/utils/client_platform.h"
#include "core/utils/debug_trace.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"

#include <QCoreApplication>

namespace velmo {

namespace {

const QString kAuthCategory = QStringLiteral("auth");

// A refusal carrying only the message; every other field keeps its default.
VpnAuthResult failedResult(const QString& message)
{
    VpnAuthResult result;
    result.message = message;
    return result;
}

bool positive(const std::optional<qint64>& id)
{
    // Zero and negative ids count as absent, the same as no value.
    return id && *id > 0;
}

} // namespace

VpnAuthCoordinator::VpnAuthCoordinator(AccountAuthService& account, AuthService& tunnel,
                                       SecureCredentialStore& store, StableDeviceId& deviceId)
    : m_account(account), m_tunnel(tunnel), m_store(store), m_deviceId(deviceId)
{
}

VpnAuthCoordinator& VpnAuthCoordinator::instance()
{
    // Built once per application scope. The hooks are set here and not in the constructor, so a
    // coordinator built directly has none, and credential-change invalidation skips those steps.
    return ApplicationScope::single<VpnAuthCoordinator>([] {
        auto coordinator = std::make_unique<VpnAuthCoordinator>(
            AccountAuthService::instance(), AuthService::instance(),
            SecureCredentialStore::instance(), StableDeviceId::instance());
        coordinator->m_credentialChangeHooks.clearAllConfigs = [] {
            return StandardizedConfigCacheService::instance().clearAllConfigs();
        };
        coordinator->m_credentialChangeHooks.tunnelConnected = [] {
            return VpnConnectionStateStore::instance().snapshot().connectionState ==
                   VpnConnectionState::connected;
        };
        return coordinator;
    });
}

QCoro::Task<nlohmann::ordered_json> VpnAuthCoordinator::clientInfo()
{
    QString version = QCoreApplication::applicationVersion();
    // An empty application version is sent as "0.0.0", so the field is never blank.
    if (version.isEmpty())
        version = QStringLiteral("0.0.0");
    nlohmann::ordered_json info;
    info["platform"] = kClientPlatform;
    info["version"] = version.toStdString();
    try {
        // A failed device-id lookup is only traced: the info goes out without device_id instead of
        // aborting the exchange.
        const QString deviceId = co_await m_deviceId.resolve();
        if (!deviceId.isEmpty())
            info["device_id"] = deviceId.toStdString();
    } catch (...) {
        debugTrace(QStringLiteral("No device identifier for the exchange: ") +
                       describeException(std::current_exception()),
                   QStringLiteral("VpnAuthCoordinator"));
    }
    co_return info;
}

bool VpnAuthCoordinator::shouldUseOwnerSanctumSession(
    const std::optional<VpnProfileInfo>& vpn) const
{
    // Needs both a billing session on the account and routing that picks the Sanctum session for
    // this profile info.
    return m_account.hasBillingAuth() && OwnerTunnelAuthRouting::usesSanctumSession(vpn);
}

std::optional<qint64>
VpnAuthCoordinator::resolveProfileId(std::optional<qint64> given,
                                     const std::optional<VpnProfileInfo>& vpn) const
{
    // Order of preference: the caller's id, then the held tunnel session's, then the primary
    // profile's, each only if positive; for example, given 0 with a held 42, the result is 42.
    if (positive(given))
        return given;
    const auto& held = m_tunnel.currentSession();
    if (held && positive(held->profileId))
        return held->profileId;
    if (vpn && vpn->primaryProfile && vpn->primaryProfile->id > 0)
        return vpn->primaryProfile->id;
    return std::nullopt;
}

QCoro::Task<VpnAuthResult>
VpnAuthCoordinator::exchangeOwnerSanctumSession(std::optional<VpnProfileInfo> vpn,
                                                std::optional<qint64> profileId, bool takeover,
                                                bool sameProfileConflictRecovery)
{
    co_await m_account.initialize();
    // Awaited apart from the condition: g++ 12 leaks the frame of a coroutine that returns
    // inside an if whose condition awaits.
    const bool heldAlready = !takeover && co_await m_tunnel.hasValidTunnelSessionForOps();
    // A held session ends the call as a success with no request, unless takeover is asked for,
    // which always goes to the server.
    if (heldAlready) {
        m_lastFailure.reset();
        VpnAuthResult alreadyValid;
        alreadyValid.success = true;
        co_return alreadyValid;
    }
    const auto bearer = m_account.billingBearerToken();
    if (!bearer || bearer->isEmpty()) {
        AppLogger::warning(QStringLiteral("Owner Sanctum exchange: missing bearer token"),
                           kAuthCategory);
        co_return failedResult(QStringLiteral("Missing account session for VPN tunnel exchange"));
    }

    const auto resolvedProfileId = resolveProfileId(profileId, vpn);
    auto info = co_await clientInfo();
    const AuthResult answer = co_await m_tunnel.exchangeSanctumSession(
        std::move(info), resolvedProfileId, *bearer, takeover);
    if (answer.profileContext)
        co_await m_account.applyVpnProfileContext(*answer.profileContext);

    // Needs both the flag and credentials; a success without authData takes the failure path.
    if (answer.success && answer.authData) {
        co_await storeExchangedCredentials(*answer.authData);
        m_lastFailure.reset();
        VpnAuthResult granted;
        granted.success = true;
        granted.profileContext = answer.profileContext;
        co_return granted;
    }

    VpnAuthFailure failure;
    // A structured failure wins; otherwise only the plain message is kept, and the reason stays at
    // its default.
    if (answer.failure)
        failure = *answer.failure;
    else if (answer.message)
        failure.message = *answer.message;
    // Recovery is tried only when not taking over and a profile id is known, so the takeover call
    // inside recovery never re-enters it.
    if (!takeover && sameProfileConflictRecovery && resolvedProfileId &&
        failure.reason == VpnAuthFailureReason::profileAlreadyConnected) {
        auto recovered = co_await recoverSameProfileConflict(vpn, *resolvedProfileId, failure);
        // No value means the conflict named another profile, so the ordinary failure is reported.
        if (recovered)
            co_return std::move(*recovered);
    }
    // Recorded only when retrying cannot help, or for a non-takeover same-profile conflict; other
    // failures leave the earlier record in place.
    if (failure.shouldNotRetry() ||
        (!takeover && failure.reason == VpnAuthFailureReason::profileAlreadyConnected))
        m_lastFailure = failure;
    AppLogger::warning(QStringLiteral("Owner Sanctum exchange failed: ") +
                           vpnAuthFailureReasonName(failure.reason) +
                           (resolvedProfileId
                                ? QStringLiteral(" profileId=%1").arg(*resolvedProfileId)
                                : QStringLiteral(" (no profile_id)")),
                       kAuthCategory);
    VpnAuthResult refused;
    refused.message = failure.message;
    refused.failure = std::move(failure);
    refused.profileContext = answer.profileContext;
    co_return refused;
}

// Mostly right after this profile's password changed: the service still counts the old
// tunnel of this device as the one connected elsewhere.
QCoro::Task<std::optional<VpnAuthResult>>
VpnAuthCoordinator::recoverSameProfileConflict(std::optional<VpnProfileInfo> vpn, qint64 profileId,
                                               const VpnAuthFailure& failure)
{
    // Only a conflict that names this same profile, or names none, is recovered.
    const auto named = failure.takeoverContext ? failure.takeoverContext->profileId : std::nullopt;
    if (named && *named != profileId)
        co_return std::nullopt;
    AppLogger::info(QStringLiteral("Same-profile 409 after password remint — disconnect then retry "
                                   "(profileId=%1)")
                        .arg(profileId),
                    kAuthCategory);
    try {
        VpnProfilesApiService profiles(RoridadAvuClient(m_account, std::make_shared<HttpClient>()));
        co_await profiles.disconnectProfile(profileId);
    } catch (...) {
        // The retries below tell whether the profile came free.
        debugTrace(QStringLiteral("Disconnect before retry failed: ") +
                       describeException(std::current_exception()),
                   QStringLiteral("VpnAuthCoordinator"));
    }
    // A plain retry comes first; only if it fails does the takeover run, and its result is
    // returned either way.
    auto retried = co_await exchangeOwnerSanctumSession(vpn, profileId);
    if (retried.success) {
        m_lastFailure.reset();
        co_return retried;
    }
    AppLogger::info(
        QStringLiteral("Same-profile 409 — one-shot takeover (profileId=%1)").arg(profileId),
        kAuthCategory);
    auto takenOver = co_await exchangeOwnerSanctumSession(std::move(vpn), profileId, true);
    if (takenOver.success)
        m_lastFailure.reset();
    co_return takenOver;
}

QCoro::Task<void>
VpnAuthCoordinator::invalidateLocalTunnelAfterCredentialChange(std::optional<qint64> profileId,
                                                               bool remintIfDisconnected)
{
    if (const auto clearAllConfigs = m_credentialChangeHooks.clearAllConfigs) {
        try {
            co_await clearAllConfigs();
        } catch (...) {
            // The session goes regardless; stale configurations only cost a refetch.
            debugTrace(QStringLiteral("Config cache not cleared: ") +
                           describeException(std::current_exception()),
                       QStringLiteral("VpnAuthCoordinator"));
        }
    }
    // Cleared before any remint, so re-authentication cannot reuse the old session.
    m_tunnel.clearTunnelSession(TunnelSessionClearReason::manual);
    if (!remintIfDisconnected)
        co_return;
    const auto tunnelConnected = m_credentialChangeHooks.tunnelConnected;
    // A running tunnel keeps going on the credentials it started with.
    if (tunnelConnected && tunnelConnected())
        co_return;
    // Same-profile conflict recovery is enabled only when a profile id is known.
    co_await authenticateWithStoredCredentialsResult(profileId, std::nullopt,
                                                     profileId.has_value());
}

QCoro::Task<void> VpnAuthCoordinator::storeExchangedCredentials(const AuthData& session)
{
    if (positive(session.accountId))
        co_await m_store.saveAccountUserId(*session.accountId);
    // A whitespace-only username counts as empty, so nothing further is saved.
    const QString username = session.user.username.trimmed();
    if (username.isEmpty())
        co_return;
    const QString email = (co_await m_store.getUserEmail()).value_or(QString());
    // With a password, the credentials are saved as a set under the stored email, or as a username
    // hint plus password when no email is stored. Without a password, only the hint is saved,
    // tagged with the email if there is one.
    if (!session.password.isEmpty()) {
        if (!email.isEmpty()) {
            co_await m_store.saveVpnCredentials(email, session.password, username);
        } else {
            co_await m_store.saveVpnUsernameHint(username);
            co_await m_store.saveVpnPassword(session.password);
        }
        co_return;
    }
    const std::optional<QString> hintEmail = email.isEmpty() ? std::nullopt : std::optional(email);
    co_await m_store.saveVpnUsernameHint(username, hintEmail);
}

QCoro::Task<VpnAuthResult>
VpnAuthCoordinator::authenticateWithStoredCredentialsResult(std::optional<qint64> profileId,
                                                            std::optional<VpnProfileInfo> vpn,
                                                            bool sameProfileConflictRecovery)
{
    co_await m_account.initialize();
    // Despite the name, stored credentials are never used here: only the Sanctum exchange can
    // succeed, and every other case ends in the failure below.
    if (shouldUseOwnerSanctumSession(vpn))
        co_return co_await exchangeOwnerSanctumSession(std::move(vpn), profileId, false,
                                                       sameProfileConflictRecovery);
    AppLogger::warning(QStringLiteral("Stored credentials blocked: owner requires Sanctum session"),
                       kAuthCategory);
    co_return failedResult(
        QStringLiteral("Owner tunnel connect requires account session exchange"));
}

} // namespace velmo
