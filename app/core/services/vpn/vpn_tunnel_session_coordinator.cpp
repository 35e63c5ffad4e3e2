/*
 * Tracks the tunnel session's expiry with three timers on the injected clock. The refresh timer
 * fires refreshLead before expiry to renew silently. The expiry timer handles the expiry itself,
 * and the retry timer re-enters the expiry path after a failed renewal or a tunnel that would not
 * go down. The VPN control used at expiry lives in a process-wide slot that configure must fill
 * first, or control() throws. onTunnelSessionExpired is guarded by m_handling so overlapping
 * triggers are dropped. Non-shared users get a silent renewal, while shared users get the tunnel
 * taken down and, when allowed, a notice saved in preferences plus an expired event.
 */
#include "core/services/vpn/vpn_tunnel_session_coordinator.h"

#include "core/exceptions/platform_errors.h"
#include "core/services/auth/account_alert_dedupe.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "core/state/vpn_connection_state_store.h"
#include "core/utils/application_scope.h"
#include "core/utils/async_utils.h"
#include "core/events/app_events.h"
#include "core/utils/debug_trace.h"
#include "core/utils/uncaught_errors.h"
#include "platform/preferences_store.h"

#include <QScopeGuard>

namespace velmo {

namespace {

const QString kNoticePending = QStringLiteral("tunnel_session_expiry_notice_pending");
const QString kNoticeShared = QStringLiteral("tunnel_session_expiry_notice_shared");
const QString kReauthOk = QStringLiteral("tunnel_session_expiry_reauth_ok");
const QString kNoticeWasConnected = QStringLiteral("tunnel_session_expiry_notice_was_connected");
const QString kContext = QStringLiteral("VpnTunnelSessionCoordinator");

// A function-local static, so the slot is built on first use and shared by every coordinator
// instance.
std::optional<VpnTunnelSessionCoordinator::TunnelControl>& controlSlot()
{
    static std::optional<VpnTunnelSessionCoordinator::TunnelControl> slot;
    return slot;
}

// Throws StateError until one of the configure overloads has run.
const VpnTunnelSessionCoordinator::TunnelControl& control()
{
    if (!controlSlot())
        throw StateError(
            "VpnTunnelSessionCoordinator.configure(vpnService) must be called before use");
    return *controlSlot();
}

// A paused tunnel counts as up, just like a connected one.
bool connectedOrPaused(VpnConnectionState state)
{
    return state == VpnConnectionState::connected || state == VpnConnectionState::paused;
}

} // namespace

VpnTunnelSessionCoordinator::VpnTunnelSessionCoordinator(Parts parts,
                                                         VpnTunnelSessionTimings timings)
    : m_parts(std::move(parts)), m_timings(timings), m_expiryTimer(m_parts.clock),
      m_refreshTimer(m_parts.clock), m_retryTimer(m_parts.clock)
{
}

// One coordinator per application scope, wired to the process singletons. Preferences and the
// latest state are fetched through lambdas at each use, not captured once.
VpnTunnelSessionCoordinator& VpnTunnelSessionCoordinator::instance()
{
    return ApplicationScope::single<VpnTunnelSessionCoordinator>([] {
        return std::make_unique<VpnTunnelSessionCoordinator>(Parts{
            AuthService::instance(), AccountAuthService::instance(), VpnAuthCoordinator::instance(),
            AppSessionIdentity::instance(), AppEventBus::instance(), Clock::system(),
            [] { return PreferencesStore::shared(); },
            [] { return VpnConnectionStateStore::instance().snapshot().connectionState; }});
    });
}

void VpnTunnelSessionCoordinator::configure(UnifiedVpnService& vpnService)
{
    TunnelControl tunnel;
    // The lambdas capture the service by reference, so it must outlive every later use of the
    // slot.
    tunnel.connectionState = [&vpnService] { return vpnService.connectionState(); };
    tunnel.isActuallyConnected = [&vpnService] { return vpnService.isActuallyConnected(); };
    tunnel.disconnect = [&vpnService](QString origin) {
        return vpnService.disconnectVpn(false, std::move(origin));
    };
    configure(std::move(tunnel));
}

void VpnTunnelSessionCoordinator::configure(TunnelControl tunnel)
{
    // A later configure call replaces the earlier control.
    controlSlot() = std::move(tunnel);
}

void VpnTunnelSessionCoordinator::cancelMonitoring()
{
    m_expiryTimer.stop();
    m_refreshTimer.stop();
    m_retryTimer.stop();
}

void VpnTunnelSessionCoordinator::scheduleMonitoring()
{
    // Every reschedule first stops all three timers, the retry timer included, so repeated calls
    // never stack timers.
    cancelMonitoring();
    const auto expiresAt = m_parts.tunnel.tunnelSessionExpiresAt();
    // With no known expiry, every timer stays stopped.
    if (!expiresAt)
        return;
    const std::chrono::milliseconds remaining{m_parts.clock.now().msecsTo(*expiresAt)};
    // If the expiry is already past, it is handled at once when a session exists; otherwise
    // nothing happens. A remaining time of exactly zero falls through to the timers.
    if (remaining.count() < 0) {
        if (m_parts.tunnel.currentSession())
            startDetached(onTunnelSessionExpired(QStringLiteral("schedule_past_due")), kContext);
        return;
    }
    // Example: with 10 min remaining and the 120 s lead, the refresh fires at 480 s and the expiry
    // at 600 s. With 90 s remaining, only the expiry timer is armed.
    if (remaining > m_timings.refreshLead)
        m_refreshTimer.start(remaining - m_timings.refreshLead,
                             [this] { startDetached(onRefreshTimer(), kContext); });
    m_expiryTimer.start(remaining, [this] {
        startDetached(onTunnelSessionExpired(QStringLiteral("timer")), kContext);
    });
}

// Renews with an owner session exchange when a non-empty billing bearer token exists, and
// otherwise reauthenticates from stored credentials; it then reinitialises the tunnel auth. Any
// exception is traced and yields false.
QCoro::Task<bool> VpnTunnelSessionCoordinator::silentRenewal()
{
    try {
        // Billing auth is initialised first so that the bearer lookup below can see a token.
        if (!m_parts.account.hasBillingAuth())
            co_await m_parts.account.initialize();
        const auto bearer = m_parts.account.billingBearerToken();
        VpnAuthResult result;
        if (bearer && !bearer->isEmpty())
            result = co_await m_parts.coordinator.exchangeOwnerSanctumSession();
        else
            result = co_await m_parts.coordinator.authenticateWithStoredCredentialsResult();
        if (!result.success)
            co_return false;
        co_await m_parts.tunnel.initialize();
        co_return true;
    } catch (...) {
        debugTrace(QStringLiteral("Silent tunnel renewal failed: ") +
                       describeException(std::current_exception()),
                   kContext);
        co_return false;
    }
}

// Cheap checks come first: the snapshot's connected or paused state, or the service's connected
// state, answers true without awaiting. Only otherwise is the live check awaited, and a throw from
// it counts as inactive.
QCoro::Task<bool> VpnTunnelSessionCoordinator::tunnelActive()
{
    const auto& tunnel = control();
    if (connectedOrPaused(m_parts.latestState()) ||
        tunnel.connectionState() == VpnConnectionState::connected)
        co_return true;
    try {
        const bool connected = co_await tunnel.isActuallyConnected();
        co_return connected;
    } catch (...) {
        co_return false;
    }
}

void VpnTunnelSessionCoordinator::scheduleRetry(const QString& source)
{
    // The retry source gains a suffix, which shouldSurfaceExpiryAlert uses to keep retries from
    // raising an alert.
    m_retryTimer.start(m_timings.retryDelay, [this, source] {
        startDetached(onTunnelSessionExpired(source + QStringLiteral("_entitled_retry")), kContext);
    });
}

QCoro::Task<void> VpnTunnelSessionCoordinator::onRefreshTimer()
{
    // Skipped while an expiry is being handled or when there is no session to renew.
    if (m_handling || !m_parts.tunnel.currentSession())
        co_return;
    const bool shared = co_await m_parts.identity.isSharedVpnUser();
    // Shared users have nothing to renew from, so only the expiry timer deals with them.
    if (shared)
        co_return;
    const bool renewed = co_await silentRenewal();
    if (!renewed) {
        scheduleRetry(QStringLiteral("proactive_timer_proactive_failed"));
        co_return;
    }
    // Runs initialize again after silentRenewal's own call, then reschedules from the new expiry.
    co_await m_parts.tunnel.initialize();
    scheduleMonitoring();
    clearNotice();
}

QCoro::Task<void> VpnTunnelSessionCoordinator::onTunnelSessionExpired(QString source,
                                                                      bool sessionAlreadyCleared)
{
    // sessionAlreadyCleared lets a caller that already dropped the session still run this
    // handling.
    if (m_handling || (!sessionAlreadyCleared && !m_parts.tunnel.currentSession()))
        co_return;
    m_handling = true;
    // Cleared on every way out, errors included.
    const auto handled = qScopeGuard([this] { m_handling = false; });
    cancelMonitoring();
    const auto& tunnel = control();
    // Read before the session is cleared, so it reflects the tunnel's state at expiry.
    const bool wasConnected = connectedOrPaused(tunnel.connectionState());
    // Cleared here unless the caller already did so and no session has appeared since.
    if (!sessionAlreadyCleared || m_parts.tunnel.currentSession())
        m_parts.tunnel.clearTunnelSession(TunnelSessionClearReason::expired);
    const bool shared = co_await m_parts.identity.isSharedVpnUser();
    if (!shared) {
        const bool renewed = co_await silentRenewal();
        if (renewed) {
            scheduleMonitoring();
            clearNotice();
        } else {
            scheduleRetry(source);
        }
        co_return;
    }
    // Shared user: the tunnel is taken down if it is up. A failing disconnect is only traced, and
    // the second check below decides what follows.
    const bool activeBefore = co_await tunnelActive();
    if (activeBefore) {
        try {
            co_await tunnel.disconnect(QStringLiteral("session_expired"));
        } catch (...) {
            debugTrace(QStringLiteral("Disconnect at tunnel session expiry failed: ") +
                           describeException(std::current_exception()),
                       kContext);
        }
    }
    const bool stillActive = co_await tunnelActive();
    // If the tunnel is still up, the whole path is retried after retryDelay (8 s by default) and
    // no notice is left.
    if (stillActive) {
        scheduleRetry(source + QStringLiteral("_vpn_still_active"));
        clearNotice();
        co_return;
    }
    const bool downAfterConnected = wasConnected;
    // stillActive is known to be false here, so an alert surfaces only when the tunnel was neither
    // connected nor paused at expiry and the source passes the filters.
    if (!shouldSurfaceExpiryAlert(source, false, downAfterConnected)) {
        clearNotice();
        co_return;
    }
    try {
        // The four notice keys are written together. A store failure is traced, and the expired
        // event is published anyway.
        const auto store = m_parts.preferences();
        store->setBool(kNoticePending, true);
        store->setBool(kNoticeShared, shared);
        store->setBool(kReauthOk, false);
        store->setBool(kNoticeWasConnected, downAfterConnected);
    } catch (...) {
        debugTrace(QStringLiteral("Expiry notice not kept: ") +
                       describeException(std::current_exception()),
                   kContext);
    }
    m_parts.bus.publish(VpnTunnelSessionExpiredEvent(downAfterConnected, shared, false, source));
}

// Rejects in order: a tunnel that is up or was connected, a getSessionData or proactive source,
// then a retry-suffixed source; only after those does the account alert dedupe decide. For
// example, "timer_entitled_retry" gives false, while "timer" with the tunnel down gives the
// dedupe's answer.
bool VpnTunnelSessionCoordinator::shouldSurfaceExpiryAlert(const QString& source, bool stillActive,
                                                           bool wasConnected)
{
    if (stillActive || wasConnected)
        return false;
    if (source == QLatin1String("getSessionData") || source.startsWith(QLatin1String("proactive")))
        return false;
    if (source.contains(QLatin1String("entitled_retry")) ||
        source.contains(QLatin1String("vpn_still_active")))
        return false;
    return AccountAlertDedupe::shouldShowTunnelSessionExpired(source);
}

void VpnTunnelSessionCoordinator::clearPendingNotice(PreferencesStore& store)
{
    // Removes every key the expiry notice writes, so no partial notice is left behind.
    for (const auto& key : {kNoticePending, kNoticeShared, kReauthOk, kNoticeWasConnected})
        store.remove(key);
}

// A missing store leaves the notice in place, and a failing one is only traced; neither stops the
// caller.
void VpnTunnelSessionCoordinator::clearNotice()
{
    try {
        const auto store = m_parts.preferences();
        if (store)
            clearPendingNotice(*store);
    } catch (...) {
        debugTrace(QStringLiteral("Expiry notice not cleared: ") +
                       describeException(std::current_exception()),
                   kContext);
    }
}

} // namespace velmo
