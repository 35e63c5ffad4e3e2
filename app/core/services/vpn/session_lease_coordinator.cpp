/*
 * Keeps at most one active session lease for the tunnel and ties its lifetime to connects.
 * `startForConnect` ends or keeps the previous lease, retries the start on "network_error" and
 * "rate_limited", stores the new lease and arms its expiry. After the tunnel connects,
 * `onTunnelConnected` reports usage at once and then on a repeating timer; answers can renew the
 * lease and its expiry or order a disconnect. Expiry and service orders both go through
 * `enforceDisconnect`, which ends the lease remotely and then force-disconnects the tunnel. Across
 * every await, a weak copy of `m_alive` stops member access once the coordinator is gone.
 */
#include "core/services/vpn/session_lease_coordinator.h"

#include "core/models/disconnect_origin.h"
#include "core/services/vpn/catalog_feedback_api_service.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "core/services/vpn/vpn_session_lease_hooks.h"
#include "core/utils/async_utils.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/whole_number.h"
#include "l10n/app_localizations.h"
#include "platform/copy_of.h"

#include <algorithm>
#include <stdexcept>

namespace velmo {

namespace {

using std::chrono::milliseconds;

const QString kCategory = QStringLiteral("session_lease");

// Forwards to the unified service, held by reference, so that service must outlive this adapter.
class UnifiedLeaseVpnService final : public LeaseVpnService {
public:
    explicit UnifiedLeaseVpnService(UnifiedVpnService& service) : m_service(service) {}

    VpnConnectionState connectionState() const override { return m_service.connectionState(); }
    bool isConnecting() const override { return m_service.isConnecting(); }
    qint64 bytesIn() const override { return m_service.runtime().bytesIn; }
    qint64 bytesOut() const override { return m_service.runtime().bytesOut; }
    QCoro::Task<void> connectVpn(AuthData session, Server server) override
    {
        return m_service.connectVpn(std::move(session), std::move(server));
    }
    QCoro::Task<void> disconnectVpn(bool force, std::optional<QString> origin) override
    {
        return m_service.disconnectVpn(force, std::move(origin));
    }

private:
    UnifiedVpnService& m_service;
};

// Lowercased error code, empty when there is none, so every code comparison ignores case.
QString lowerCode(const VelmoSessionActionResult& result)
{
    return result.errorCode.value_or(QString()).toLower();
}

bool isOneOf(const QString& code, std::initializer_list<const char*> codes)
{
    return std::any_of(codes.begin(), codes.end(),
                       [&code](const char* candidate) { return code == QLatin1String(candidate); });
}

// " 17 " gives 17; a value that does not parse or is not above 0 gives nothing, and the start then
// omits `server_id`.
std::optional<qint64> positiveServerId(const QString& id)
{
    const auto number = parseWholeNumber(id.trimmed());
    if (number && *number > 0)
        return number;
    return std::nullopt;
}

// The catalog key is preferred; otherwise the trimmed alias, and with a blank alias the raw server
// id.
QString stableKeyFor(const Server& server)
{
    if (auto key = CatalogFeedbackApiService::catalogStableKey(
            server.alias, server.hostname.value_or(QString()),
            server.ipAddress.value_or(QString())))
        return *key;
    const QString alias = server.alias.trimmed();
    return alias.isEmpty() ? server.id : alias;
}

} // namespace

std::shared_ptr<LeaseVpnService> LeaseVpnService::of(UnifiedVpnService& service)
{
    return std::make_shared<UnifiedLeaseVpnService>(service);
}

SessionLeaseCoordinator::SessionLeaseCoordinator(std::unique_ptr<SessionLeaseApiService> api,
                                                 const Clock& clock, Sleeper sleep, Timings timings)
    : m_api(std::move(api)), m_clock(clock),
      m_sleep(sleep ? std::move(sleep) : Sleeper([](milliseconds wait) { return delayFor(wait); })),
      m_timings(timings), m_expiryTimer(clock)
{
    // Repeating, so each interval starts another detached usage report.
    m_usageTimer.setSingleShot(false);
    QObject::connect(&m_usageTimer, &QTimer::timeout, [this] {
        startDetached(reportUsage(), QStringLiteral("session lease usage"));
    });
}

SessionLeaseCoordinator::~SessionLeaseCoordinator() = default;

SessionLeaseCoordinator& SessionLeaseCoordinator::instance()
{
    // Built once on first use, through a thread-safe static initialisation, and never deleted; it
    // installs its `endActive` into the shared hooks.
    static SessionLeaseCoordinator* coordinator = [] {
        auto* made = new SessionLeaseCoordinator(std::make_unique<SessionLeaseApiService>());
        made->installInto(VpnSessionLeaseHooks::shared());
        return made;
    }();
    return *coordinator;
}

void SessionLeaseCoordinator::installInto(VpnSessionLeaseHooks& hooks)
{
    // The hook captures `this`, so the coordinator must outlive any use of the hooks.
    hooks.endActive = [this](QString reason, bool awaitRemote) {
        return endActive(std::move(reason), awaitRemote);
    };
}

qint64 SessionLeaseCoordinator::bytesUp() const
{
    // Zero while no VPN service is attached.
    return m_vpn ? m_vpn->bytesOut() : 0;
}

qint64 SessionLeaseCoordinator::bytesDown() const
{
    return m_vpn ? m_vpn->bytesIn() : 0;
}

QCoro::Task<VelmoSessionActionResult>
SessionLeaseCoordinator::startForConnect(Server server, SessionStartIntent intent,
                                         bool replaceActiveLease,
                                         std::optional<milliseconds> underlaySettle)
{
    // Without replacement, the old lease is ended without waiting for the service; with
    // replacement it is kept until a successful start overwrites it.
    if (!replaceActiveLease)
        co_await endActive(QStringLiteral("pre_connect"), false);
    // An optional pause before the first start, taken only when positive.
    if (underlaySettle && underlaySettle->count() > 0)
        co_await m_sleep(*underlaySettle);

    const std::optional<qint64> serverId = positiveServerId(server.id);
    const QString stableKey = stableKeyFor(server);
    VelmoSessionActionResult result;
    // Stops on a started lease, on any code other than "network_error" or "rate_limited", or after
    // `kStartAttempts` attempts, so a failed result from the last attempt is returned.
    for (int attempt = 1;; ++attempt) {
        result = co_await m_api->start(serverId, stableKey, intent);
        if (result.isStarted())
            break;
        const QString code = lowerCode(result);
        if (code != QStringLiteral("network_error") && code != QStringLiteral("rate_limited"))
            break;
        if (attempt >= kStartAttempts)
            break;
        // A network error waits 300 ms after attempt 1 and 600 ms after attempt 2.
        const milliseconds wait = backoffForLeaseRetry(result, attempt);
        AppLogger::info(QStringLiteral("Session lease start retry %1/%2 after %3: waiting %4ms")
                            .arg(attempt)
                            .arg(kStartAttempts)
                            .arg(result.errorCode.value_or(QString()))
                            .arg(wait.count()),
                        kCategory);
        co_await m_sleep(wait);
    }

    if (result.isStarted()) {
        const VelmoSessionLease& lease = *result.session;
        // Stored before `armExpiry`, because an already expired lease is enforced at once and that
        // path reads the active lease.
        m_activeLease = lease;
        AppLogger::info(QStringLiteral("Session lease started id=%1 expires=%2")
                            .arg(lease.id)
                            .arg(lease.expiresAt ? lease.expiresAt->toString(Qt::ISODateWithMs)
                                                 : QStringLiteral("null")),
                        kCategory);
        // An expired lease is enforced at once, which may release it again.
        armExpiry(lease.expiresAt);
        co_return result;
    }
    AppLogger::warning(
        QStringLiteral("Session lease start failed: %1 %2")
            .arg(result.errorCode.value_or(QString()), result.message.value_or(QString())),
        kCategory);
    co_return result;
}

milliseconds SessionLeaseCoordinator::backoffForLeaseRetry(const VelmoSessionActionResult& result,
                                                           int attempt)
{
    // A hint of 3 waits 3000 ms; 0 is raised to 500 ms; 100 is cut to 15 and waits 15000 ms; no
    // hint counts as 3.
    if (lowerCode(result) == QStringLiteral("rate_limited")) {
        // Clamped before multiplying, so a huge hint cannot overflow.
        const qint64 seconds = std::clamp<qint64>(result.retryAfterSeconds().value_or(3), 0, 15);
        return std::clamp(milliseconds(seconds * 1000), milliseconds(500), milliseconds(15000));
    }
    // Every other retried code backs off linearly with the attempt number.
    return milliseconds(300) * attempt;
}

void SessionLeaseCoordinator::armExpiry(const std::optional<QDateTime>& expiresAt)
{
    // A renewal replaces the previous deadline; no expiry time leaves no timer at all.
    m_expiryTimer.stop();
    if (!expiresAt)
        return;
    // Both times are taken in UTC before the difference in milliseconds is computed.
    const qint64 remainingMs = m_clock.now().toUTC().msecsTo(expiresAt->toUTC());
    // A deadline now or in the past enforces the disconnect immediately, without grace.
    if (remainingMs <= 0) {
        startDetached(enforceDisconnect(DisconnectOrigin::sessionLeaseExpired),
                      QStringLiteral("session lease expiry"));
        return;
    }
    // The grace is added to what remains: 60000 ms left fires at 60000 ms plus `expiryGrace`.
    m_expiryTimer.start(milliseconds(remainingMs) + m_timings.expiryGrace, [this] {
        startDetached(enforceDisconnect(DisconnectOrigin::sessionLeaseExpired),
                      QStringLiteral("session lease expiry"));
    });
}

std::optional<milliseconds> SessionLeaseCoordinator::expiryTimerDelay() const
{
    return m_expiryTimer.remaining();
}

void SessionLeaseCoordinator::stopTimers()
{
    m_usageTimer.stop();
    m_expiryTimer.stop();
}

void SessionLeaseCoordinator::onTunnelConnected()
{
    // Usage is only reported with a lease; restarting the timer keeps repeated connect notices
    // from stacking timers, and the first report goes out at once.
    if (!m_activeLease)
        return;
    m_usageTimer.stop();
    m_usageTimer.start(m_timings.usageInterval);
    startDetached(reportUsage(), QStringLiteral("session lease usage"));
}

QCoro::Task<void> SessionLeaseCoordinator::reportUsage()
{
    // Skipped while there is no lease or VPN, while a disconnect is being enforced, or while the
    // tunnel is not connected.
    if (!m_activeLease || !m_vpn || m_enforcing ||
        m_vpn->connectionState() != VpnConnectionState::connected)
        co_return;
    // Copied so the lease's identity can still be compared after the await.
    const VelmoSessionLease reported = *m_activeLease;
    const std::weak_ptr<bool> alive = m_alive;
    const VelmoSessionActionResult answer =
        co_await m_api->reportUsage(bytesDown(), bytesUp(), reported.id, reported.leaseToken);
    if (alive.expired())
        co_return;
    // An answer about a lease that has been ended since must neither bring it back nor end
    // whatever tunnel runs now.
    if (!m_activeLease || m_activeLease->id != reported.id)
        co_return;
    // A session in the answer replaces the stored lease and re-arms its expiry from the new time.
    if (answer.session) {
        m_activeLease = answer.session;
        armExpiry(answer.session->expiresAt);
    }
    // A service order to disconnect is enforced with the service-order origin.
    if (answer.mustDisconnect) {
        AppLogger::warning(QStringLiteral("Session lease must_disconnect reason=%1")
                               .arg(answer.disconnectReason.value_or(QStringLiteral("null"))),
                           kCategory);
        co_await enforceDisconnect(DisconnectOrigin::serviceOrder);
    }
}

QCoro::Task<void> SessionLeaseCoordinator::enforceDisconnect(QString origin)
{
    // Re-entry guard: an expiry or order arriving while one is being enforced is ignored, and
    // usage reports pause meanwhile.
    if (m_enforcing)
        co_return;
    m_enforcing = true;
    const std::weak_ptr<bool> alive = m_alive;
    try {
        // The counts are read now and passed on, and the remote end is awaited, bounded by
        // `remoteEndLimit`, before the tunnel is disconnected.
        co_await endActive(origin, true, bytesUp(), bytesDown());
        if (alive.expired())
            co_return;
        if (m_vpn &&
            (m_vpn->connectionState() == VpnConnectionState::connected || m_vpn->isConnecting())) {
            // The local shared pointer keeps the service alive across the await even if `m_vpn`
            // changes.
            std::shared_ptr<LeaseVpnService> vpn = m_vpn;
            co_await vpn->disconnectVpn(true, origin);
        }
    } catch (...) {
        // The guard is cleared on both paths unless the coordinator is gone; the exception is
        // passed on.
        if (!alive.expired())
            m_enforcing = false;
        throw;
    }
    if (!alive.expired())
        m_enforcing = false;
}

QCoro::Task<void> SessionLeaseCoordinator::endOnService(VelmoSessionLease lease, QString reason,
                                                        qint64 bytesUp, qint64 bytesDown)
{
    try {
        // The returned result is not inspected; the info line is written whenever the call
        // returns, and only exceptions reach the warning.
        co_await m_api->end(bytesDown, bytesUp, lease.id, lease.leaseToken);
        AppLogger::info(
            QStringLiteral("Session lease ended id=%1 reason=%2").arg(lease.id).arg(reason),
            kCategory);
    } catch (...) {
        AppLogger::warning(QStringLiteral("Session lease end failed: %1")
                               .arg(describeException(std::current_exception())),
                           kCategory);
    }
}

QCoro::Task<void> SessionLeaseCoordinator::endActive(QString reason, bool awaitRemote,
                                                     std::optional<qint64> up,
                                                     std::optional<qint64> down)
{
    // Nothing happens without a lease; an awaited end is skipped while another awaited end is in
    // flight.
    if (!m_activeLease || (m_remoteEndInFlight && awaitRemote))
        co_return;
    // Timers stop first so no usage report or expiry fires for the lease being ended.
    stopTimers();
    const qint64 sentUp = up.value_or(bytesUp());
    const qint64 sentDown = down.value_or(bytesDown());
    VelmoSessionLease lease = *m_activeLease;
    // Cleared before the remote call, so late usage answers for this lease are dropped and
    // repeated calls find nothing to end.
    m_activeLease.reset();

    QCoro::Task<void> call = endOnService(std::move(lease), reason, sentUp, sentDown);
    // A fire-and-forget end returns at once and leaves the in-flight flag unset.
    if (!awaitRemote) {
        startDetached(std::move(call), QStringLiteral("session lease end"));
        co_return;
    }
    m_remoteEndInFlight = true;
    const std::weak_ptr<bool> alive = m_alive;
    try {
        // A slow service cannot hold the caller past `remoteEndLimit`; the timeout is logged below
        // and the caller continues.
        co_await waitAtMost(std::move(call), m_timings.remoteEndLimit, [] {
            return std::make_exception_ptr(std::runtime_error("session lease end timed out"));
        });
    } catch (...) {
        AppLogger::warning(
            QStringLiteral("Session lease end timed out (reason=%1); continuing").arg(reason),
            kCategory);
    }
    if (!alive.expired())
        m_remoteEndInFlight = false;
}

bool SessionLeaseCoordinator::isCatalogServerUnavailable(const VelmoSessionActionResult& result)
{
    // Matched by code, by status 404, or by the message text.
    if (isOneOf(lowerCode(result),
                {"not_found", "server_not_found", "server_unavailable", "config_not_found"}) ||
        result.status == 404)
        return true;
    const QString message = result.message.value_or(QString()).toLower();
    return message.contains(QStringLiteral("server not found")) ||
           message.contains(QStringLiteral("has no config")) ||
           message.contains(QStringLiteral("no config"));
}

std::optional<QString>
SessionLeaseCoordinator::userMessageForStartFailure(const AppLocalizations& l10n,
                                                    const VelmoSessionActionResult& result)
{
    const QString code = lowerCode(result);
    // A session limit yields no message from here.
    if (code == QStringLiteral("session_limit_reached"))
        return std::nullopt;
    if (isOneOf(code, {"unauthenticated", "not_authenticated", "sanctum_token_required"}))
        return l10n.signInRequired();
    if (code == QStringLiteral("network_error"))
        return l10n.sessionLeaseNetworkError();
    if (isOneOf(code, {"not_found", "server_not_found", "server_unavailable", "config_not_found"}))
        return l10n.catalogRemovedTitle();
    // A retry hint of 30 seconds gives the message with 30; a missing or zero hint gives the
    // generic one.
    if (isOneOf(code, {"rate_limited", "too_many_attempts", "http_429"}) || result.status == 429) {
        const qint64 seconds = result.retryAfterSeconds().value_or(0);
        if (seconds > 0)
            return l10n.referralsRateLimited(seconds);
        return l10n.errTooManyAttempts();
    }
    // Code checks come first: a 401 whose code is "not_found" already returned the catalog message
    // above.
    if (result.status == 404 || isCatalogServerUnavailable(result))
        return l10n.catalogRemovedTitle();
    if (result.status == 401 || result.status == 403)
        return l10n.signInRequired();
    // Any result not matched above gets the generic start failure.
    return l10n.sessionLeaseStartFailed();
}

} // namespace velmo
