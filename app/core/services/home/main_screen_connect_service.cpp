/*
 * Runs the home screen's VPN connect attempt. It first gates on update or maintenance, the
 * in-progress flag, the VPN's own state and the operation locks. It then runs an auth and
 * readiness preflight, picks a server, optionally shows a pre-connect ad, and connects.
 * connectToVpn is the entry point: it wraps guardedConnect and routes anything that escapes to
 * handleEscapedFailure, so callers see no exception. Failures go first to catalog-lease failover,
 * which allows one automatic retry per user connect, then to partner errors, then to a user
 * message. The shared state is m_connectInProgress and m_connectIntentPaintedAt.
 * abortConnectAttempt clears both, releases both locks, and ends the connect presentation after
 * its minimum display time.
 */
#include "core/services/home/main_screen_connect_service.h"

#include "core/error_handling/user_facing_errors.h"
#include "core/managers/unified_lock_service.h"
#include "core/models/vpn_exceptions.h"
#include "core/services/home/main_screen_server_coordinator.h"
#include "core/services/home/main_screen_state_provider.h"
#include "core/services/home/required_port.h"
#include "core/services/vpn/catalog_feedback_api_service.h"
#include "core/services/vpn/session_lease_connect_exception.h"
#include "core/services/vpn/session_lease_coordinator.h"
#include "core/utils/async_utils.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"
#include "l10n/app_localizations.h"
#include "platform/copy_of.h"

#include <QCoroTimer>

namespace velmo {

namespace {

// Both locks are checked before connecting and released by abortConnectAttempt.
const QString connectLock = QStringLiteral("connect_vpn");
const QString switchLock = QStringLiteral("switch_server");
const QString vpnCategory = QStringLiteral("vpn");

// Written to the app log and the OpenVPN log.
void logVpn(const QString& message, bool isError = false)
{
    AppLogger::vpn(message, true, isError);
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Rethrowing is how the stored exception's type is inspected. A null pointer, or any type other
// than SessionLeaseConnectException, gives nullopt.
std::optional<VelmoSessionActionResult> leaseResultOf(const std::exception_ptr& error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const SessionLeaseConnectException& lease) {
        return lease.result;
    } catch (...) {
    }
    return std::nullopt;
}

// This is true when the stored exception is Exception or derives from it. Rethrowing a null
// exception_ptr is undefined, so callers must pass a non-null one, as handlePartnerConnectFailure
// checks first.
template <typename Exception>
bool isA(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Exception&) {
        return true;
    } catch (...) {
    }
    return false;
}

} // namespace

// Construction goes through make_shared because several methods call shared_from_this or
// weak_from_this, which need shared ownership.
std::shared_ptr<MainScreenConnectService> MainScreenConnectService::create(Dependencies deps)
{
    return std::make_shared<MainScreenConnectService>(Made(), std::move(deps));
}

MainScreenConnectService::MainScreenConnectService(Made, Dependencies deps)
    : m_deps(std::move(deps)), m_servers(m_deps.serverCoordinator), m_state(m_deps.stateProvider),
      m_vpn(requiredPort(m_deps.vpn, "The home connect", "VPN port")),
      m_gate(requiredPort(m_deps.gate, "The home connect", "gate")),
      m_surfaces(requiredPort(m_deps.surfaces, "The home connect", "surfaces")),
      m_catalogFeedback(
          requiredPort(m_deps.catalogFeedback, "The home connect", "catalog feedback")),
      m_locks(m_deps.locks ? *m_deps.locks : UnifiedLockService::instance()),
      m_clock(m_deps.clock ? *m_deps.clock : Clock::system())
{
    // The default sleep is a real timer; an injected sleep replaces it in tests.
    if (!m_deps.sleep)
        m_deps.sleep = [](std::chrono::milliseconds duration) -> QCoro::Task<void> {
            co_await QCoro::sleepFor(duration);
        };
}

bool MainScreenConnectService::mounted() const
{
    return m_surfaces.isMounted();
}

QCoro::Task<void> MainScreenConnectService::connectToVpn(std::optional<VpnServer> preferredServer,
                                                         bool skipPreflight, bool skipPreConnectAd)
{
    // The attempt outlives the screen that started it.
    const auto held = shared_from_this();
    // The exception is captured and handled after the try, because co_await is not allowed inside
    // a catch handler.
    std::exception_ptr escaped;
    try {
        co_await guardedConnect(preferredServer, skipPreflight, skipPreConnectAd);
    } catch (...) {
        escaped = std::current_exception();
    }
    if (escaped)
        co_await handleEscapedFailure(escaped, preferredServer);
}

QCoro::Task<void> MainScreenConnectService::guardedConnect(std::optional<VpnServer> preferredServer,
                                                           bool skipPreflight,
                                                           bool skipPreConnectAd)
{
    // This gate returns before m_connectInProgress is set, so it leaves no flag to clear.
    if (m_gate.updateBlocksVpn()) {
        logVpn(QStringLiteral("Connect suppressed: mandatory update or maintenance"));
        co_return;
    }
    // The flag is set before the first co_await, so a second tap while this attempt is suspended
    // stops here. The exit paths below clear it again.
    if (m_connectInProgress) {
        logVpn(QStringLiteral("Connect suppressed: connect already in progress (UI intent)"));
        co_return;
    }
    m_connectInProgress = true;

    // The VPN's own connecting flag or state catches attempts started outside this service.
    const VpnConnectionState state = m_vpn.connectionState();
    if (m_vpn.isConnecting() || isConnectingConnectionState(state)) {
        logVpn(QStringLiteral("Connect suppressed: VPN connection already in progress (state=") +
               vpnConnectionStateText(state) + QStringLiteral(")"));
        m_connectInProgress = false;
        co_return;
    }
    const bool connectHeld = m_locks.isOperationActive(connectLock);
    const bool switchHeld = m_locks.isOperationActive(switchLock);
    if (connectHeld || switchHeld) {
        logVpn(QStringLiteral("Connect suppressed: operation lock active (connect=") +
               flag(connectHeld) + QStringLiteral(" switch=") + flag(switchHeld) +
               QStringLiteral(")"));
        m_connectInProgress = false;
        co_return;
    }

    // The catalog failover retry passes skipPreflight as true.
    if (!skipPreflight) {
        const ConnectPreflightResult preflight = co_await ensureReadyForConnect();
        // The preflight coordinator reports that this call joined a run already in flight. The
        // attempt stops without aborting, so the presentation and the locks are left alone.
        if (preflight.joinedInFlight) {
            logVpn(QStringLiteral("Connect suppressed: joined in-flight preflight"));
            m_connectInProgress = false;
            co_return;
        }
        if (!preflight.ready) {
            co_await resolveConnectPreflightFailure(preflight);
            co_return;
        }
    }

    // nullopt means no usable server, and the attempt is aborted with the select-server message.
    const std::optional<VpnServer> server =
        co_await m_servers.ensureSelectedForConnect(preferredServer);
    if (!server) {
        co_await abortConnectAttempt(m_surfaces.l10n().pleaseSelectServerFirst());
        co_return;
    }
    logVpn(QStringLiteral("ConnectFacade.connectStandard starting (server=") + server->name +
           QStringLiteral(" id=") + server->id + QStringLiteral(" skipPreflight=") +
           flag(skipPreflight) + QStringLiteral(" preferred=") +
           (preferredServer ? preferredServer->id : QStringLiteral("none")) + QStringLiteral(")"));
    if (!skipPreConnectAd)
        co_await m_gate.showPreConnectAd();

    // A suppressed connect clears the flag and ends the presentation without an abort, so no locks
    // are released and no dialog is shown.
    const ConnectResult result = co_await m_vpn.connectStandard(*server);
    if (result.suppressed) {
        logVpn(QStringLiteral("ConnectFacade.connectStandard suppressed"));
        m_connectInProgress = false;
        co_await clearConnectUiIntent();
        co_return;
    }
    // Dropping the timestamp without ending the presentation leaves the presentation to the state
    // provider. A later clearConnectUiIntent then ends it without waiting out the minimum time.
    if (result.success) {
        logVpn(QStringLiteral("ConnectFacade.connectStandard returned success (platform connected "
                              "or attempt resolved)"));
        m_connectInProgress = false;
        // The state provider ends the presentation when the tunnel settles.
        m_connectIntentPaintedAt.reset();
        co_return;
    }
    logVpn(QStringLiteral("ConnectFacade.connectStandard failed: ") +
               (result.error ? describeException(result.error) : QStringLiteral("unknown error")),
           true);
    co_await handleConnectFailure(result.error, *server);
}

QCoro::Task<void> MainScreenConnectService::handleConnectFailure(std::exception_ptr error,
                                                                 VpnServer server)
{
    // Server-specific handling runs first. If neither catalog failover nor the partner checks
    // claim the error, the attempt is aborted.
    const bool handled = co_await handleServerFailure(error, server);
    if (handled)
        co_return;
    co_await abortConnectAttempt();
    // No dialog is shown when unmounted, when the error is null, or while a server-removed notice
    // is pending.
    if (!mounted() || !error || CatalogFeedbackApiService::serverRemovedNoticePending)
        co_return;
    const QString text = describeException(error);
    // Text matches on the described exception pick specific messages. Lease failures get
    // connectErrorMessage, and anything else shows no dialog here.
    if (text.contains(QStringLiteral("No server selected"))) {
        m_surfaces.showErrorDialog(m_surfaces.l10n().pleaseSelectServerFirst());
        co_return;
    }
    if (text.contains(QStringLiteral("VPN session is not ready"))) {
        co_await abortConnectAttempt(m_surfaces.l10n().notificationVpnConnectionFailedGeneric());
        co_return;
    }
    if (leaseResultOf(error)) {
        if (const auto message = connectErrorMessage(error))
            m_surfaces.showErrorDialog(*message);
    }
    // Other failures reach the user through the lifecycle's completed-connection event.
}

QCoro::Task<void>
MainScreenConnectService::handleEscapedFailure(std::exception_ptr error,
                                               std::optional<VpnServer> preferredServer)
{
    logVpn(QStringLiteral("Connect failed: ") + describeException(error), true);
    // The preferred server is used if given, else the current selection. With neither,
    // server-specific handling is skipped and the attempt goes straight to abort.
    std::optional<VpnServer> server = preferredServer;
    if (!server)
        server = m_servers.selectedServer();
    if (server) {
        const bool handled = co_await handleServerFailure(error, *server);
        if (handled)
            co_return;
    }
    co_await abortConnectAttempt();
    if (!mounted() || CatalogFeedbackApiService::serverRemovedNoticePending)
        co_return;
    // Unlike handleConnectFailure, any escaped error type may get a message through
    // connectErrorMessage.
    if (const auto message = connectErrorMessage(error))
        m_surfaces.showErrorDialog(*message);
}

QCoro::Task<bool> MainScreenConnectService::handleServerFailure(std::exception_ptr error,
                                                                VpnServer server)
{
    const bool failedOver = co_await handleCatalogUnavailableLease(error, server);
    if (failedOver)
        co_return true;
    const bool partner = co_await handlePartnerConnectFailure(error);
    co_return partner;
}

QCoro::Task<bool> MainScreenConnectService::handleCatalogUnavailableLease(std::exception_ptr error,
                                                                          VpnServer server)
{
    // Only a lease result that the coordinator classes as catalog-server-unavailable triggers
    // failover; anything else returns false for the partner checks.
    const auto lease = leaseResultOf(error);
    if (!lease || !SessionLeaseCoordinator::isCatalogServerUnavailable(*lease))
        co_return false;
    logVpn(QStringLiteral("Catalog lease unavailable for ") + server.id + QStringLiteral(" (") +
           lease->errorCode.value_or(QString()) + QStringLiteral(") — demoting + failover"));
    // The failure is recorded as not yet user-facing (false), the server is demoted locally, and
    // it is reported unreachable before the abort.
    CatalogFeedbackApiService::rememberSessionFailure(server.id, false);
    m_catalogFeedback.demoteLocally(server.id);
    m_catalogFeedback.reportFailure(QStringLiteral("unreachable"), server.id,
                                    CatalogFeedbackApiService::catalogStableKeyForServer(server));
    // The abort clears m_connectInProgress and both locks, so the nested connect below is not
    // suppressed by them.
    co_await abortConnectAttempt();
    if (!mounted())
        co_return true;
    // The flag is set around the retry below. For example: server A fails, the retry picks B, and
    // B also fails. The nested call then lands here, marks B's failure user-facing (true) and
    // stops, with no third attempt.
    if (m_catalogFailoverActive) {
        // One automatic failover per user connect: the second failure is told to the user.
        CatalogFeedbackApiService::rememberSessionFailure(server.id, true);
        co_return true;
    }
    // The list refresh is forced. If it fails, the failure is logged and the selection below uses
    // whatever list is loaded.
    try {
        co_await m_servers.loadServerList(true);
    } catch (...) {
        logVpn(QStringLiteral("Catalog force-refresh after lease not_found failed: ") +
                   describeException(std::current_exception()),
               true);
    }
    if (!mounted())
        co_return true;
    const std::optional<VpnServer> next = co_await m_servers.ensureSelectedForConnect();
    // No other server, or the same one chosen again, ends failover and marks the failure
    // user-facing.
    if (!next || next->id == server.id) {
        CatalogFeedbackApiService::rememberSessionFailure(server.id, true);
        co_return true;
    }
    if (mounted())
        m_surfaces.showFloatingSnack(m_surfaces.l10n().catalogFailoverTryingAnother(),
                                     m_deps.timings.failoverSnackDuration);
    // The retry skips the preflight and the pre-connect ad. The flag is cleared only after the
    // nested attempt finishes.
    m_catalogFailoverActive = true;
    // connectToVpn handles its own failures and never throws.
    co_await connectToVpn(next, true, true);
    m_catalogFailoverActive = false;
    co_return true;
}

QCoro::Task<bool> MainScreenConnectService::handlePartnerConnectFailure(std::exception_ptr error)
{
    if (!error)
        co_return false;
    // Either the exception type or a matching substring of its text is enough. Denied access
    // aborts silently; unavailable credentials also show a try-again dialog.
    const QString text = describeException(error);
    if (isA<vpn::PartnerAccessDeniedException>(error) ||
        text.contains(QStringLiteral("partner_access_denied"))) {
        co_await abortConnectAttempt();
        co_return true;
    }
    if (isA<vpn::PartnerCredentialsUnavailableException>(error) ||
        text.contains(QStringLiteral("partner_credentials_unavailable")) ||
        text.contains(QStringLiteral("Partner VPN credentials"))) {
        co_await abortConnectAttempt();
        if (mounted())
            m_surfaces.showErrorDialog(m_surfaces.l10n().tryAgainOrChooseServer());
        co_return true;
    }
    co_return false;
}

// Returns nullopt where no dialog should show: catalog-unavailable leases, which failover handles;
// a reached session limit, which gets a sheet after the frame; and errors that UserFacingErrors
// suppresses.
std::optional<QString> MainScreenConnectService::connectErrorMessage(std::exception_ptr error)
{
    if (!error)
        return std::nullopt;
    if (const auto lease = leaseResultOf(error)) {
        if (SessionLeaseCoordinator::isCatalogServerUnavailable(*lease))
            return std::nullopt;
        if (lease->isSessionLimitReached()) {
            // startDetached runs the sheet without awaiting it. The coroutine holds its own shared
            // pointer, so the service lives until the sheet is shown.
            startDetached(showSessionLimitAfterFrame(*lease),
                          QStringLiteral("session limit sheet"));
            return std::nullopt;
        }
        return SessionLeaseCoordinator::userMessageForStartFailure(m_surfaces.l10n(), *lease);
    }
    if (UserFacingErrors::shouldSuppressVpnError(error))
        return std::nullopt;
    logVpn(QStringLiteral("Connect error (raw, for support): ") + describeException(error));
    return UserFacingErrors::vpn(m_surfaces.l10n(), error);
}

QCoro::Task<void>
MainScreenConnectService::showSessionLimitAfterFrame(VelmoSessionActionResult result)
{
    const auto held = shared_from_this();
    co_await m_surfaces.endOfFrame();
    if (mounted())
        m_surfaces.showSessionLimitReached(result);
}

QCoro::Task<void>
MainScreenConnectService::abortConnectAttempt(std::optional<QString> message, bool showAuthFailure,
                                              std::optional<VpnAuthFailure> capturedFailure)
{
    // The flag is cleared first. A throw from the state or lock cleanup is logged, so the dialog
    // and the end of the presentation still run.
    m_connectInProgress = false;
    try {
        MainScreenStateProvider& state = m_state;
        state.clearSwitchingMask();
        state.completeServerSwitch();
        m_locks.releaseLock(connectLock);
        m_locks.releaseLock(switchLock);
    } catch (...) {
        logVpn(QStringLiteral("Connect abort cleanup failed: ") +
                   describeException(std::current_exception()),
               true);
    }
    // An auth failure takes precedence over a message; a message shows only while mounted.
    if (showAuthFailure)
        co_await showConnectAuthFailure(capturedFailure);
    else if (message && mounted())
        m_surfaces.showErrorDialog(*message);
    co_await clearConnectUiIntent();
}

QCoro::Task<void>
MainScreenConnectService::showConnectAuthFailure(std::optional<VpnAuthFailure> failure)
{
    if (!mounted())
        co_return;
    // The failure falls back to the gate's last auth failure, then to a generic unknown failure
    // that offers no action.
    if (!failure)
        failure = m_gate.lastAuthFailure();
    if (!failure) {
        VpnAuthFailure unknown(VpnAuthFailureReason::unknown);
        unknown.action = VpnAuthFailureAction::none;
        unknown.message = m_surfaces.l10n().notificationVpnConnectionFailedGeneric();
        failure = unknown;
    }
    AppLogger::warning(QStringLiteral("Connect auth failure: ") +
                           vpnAuthFailureReasonName(failure->reason),
                       vpnCategory);
    Task reconnect;
    // Only profileAlreadyConnected offers a reconnect. The action holds a weak pointer, so the
    // dialog does not keep the service alive; otherwise the task stays empty.
    if (failure->reason == VpnAuthFailureReason::profileAlreadyConnected)
        reconnect = [service = weak_from_this()] { return reconnectIfMounted(service); };
    co_await m_surfaces.showAuthFailure(*failure, reconnect);
}

QCoro::Task<void>
MainScreenConnectService::reconnectIfMounted(std::weak_ptr<MainScreenConnectService> service)
{
    // A reconnect runs only if the service still exists and is mounted. It is a full attempt with
    // preflight and ad.
    const auto held = service.lock();
    if (held && held->mounted())
        co_await held->connectToVpn();
}

QCoro::Task<ConnectPreflightResult>
MainScreenConnectService::ensureReadyForConnect(bool manageConnectUi)
{
    // The lambda captures raw this; held keeps the service alive while the coordinator's run is
    // awaited.
    const auto held = shared_from_this();
    const ConnectPreflightResult result = co_await m_preflightCoordinator.run(
        [this, manageConnectUi] { return runConnectPreflight(manageConnectUi); });
    co_return result;
}

QCoro::Task<void>
MainScreenConnectService::resolveConnectPreflightFailure(ConnectPreflightResult result)
{
    const auto held = shared_from_this();
    // Each failure gets its own response. An invalid selection opens the picker, and a cancelled
    // sign-in aborts silently. Anything else shows the auth failure, which is captured before the
    // auth intent is cleared.
    if (result.ready || result.joinedInFlight)
        co_return;
    if (result.invalidSelection) {
        co_await abortConnectAttempt();
        if (mounted())
            m_surfaces.openServerPicker();
        co_return;
    }
    if (result.cancelled) {
        // The saved sign-in intent stays for after sign-in.
        co_await abortConnectAttempt();
        co_return;
    }
    const std::optional<VpnAuthFailure> failure = m_gate.lastAuthFailure();
    co_await m_gate.clearAuthIntent();
    co_await abortConnectAttempt(std::nullopt, true, failure);
}

QCoro::Task<ConnectPreflightResult>
MainScreenConnectService::runConnectPreflight(bool manageConnectUi)
{
    if (!mounted())
        co_return ConnectPreflightResult::authFailure();
    if (m_gate.updateBlocksVpn()) {
        AppLogger::warning(
            QStringLiteral("Connect preflight suppressed: mandatory update or maintenance"),
            vpnCategory);
        co_return ConnectPreflightResult::authFailure();
    }
    if (!mounted())
        co_return ConnectPreflightResult::authFailure();
    // The connecting presentation is painted when asked to manage it or when none is shown. A
    // presentation the caller already began keeps its message.
    if (manageConnectUi || !m_state.connectUiIntent())
        co_await paintConnectUiIntent(m_surfaces.l10n().connecting());

    const std::optional<ConnectPreflightResult> denied = co_await ensureConnectAuth();
    if (denied)
        co_return copyOf(*denied);
    // mounted is checked again after each awaited step, since the screen can go away while they
    // run.
    if (!mounted())
        co_return ConnectPreflightResult::authFailure();
    if (manageConnectUi || !m_state.connectUiIntent())
        m_state.updateConnectMessage(m_surfaces.l10n().verifyingCredentials());

    // ensureTunnelSession errors are swallowed; canFetchServerConfig decides whether the preflight
    // continues.
    try {
        co_await m_gate.ensureTunnelSession();
    } catch (...) {
        // Its outcome is judged by the readiness check below.
    }
    const bool canFetch = co_await m_gate.canFetchServerConfig();
    if (!canFetch) {
        logVpn(QStringLiteral("Connect preflight: Velmo config fetch not available"), true);
        co_return ConnectPreflightResult::authFailure();
    }
    const auto last = m_gate.lastAuthFailure();
    // After a profile-already-connected failure, the preflight goes on only with a tunnel session
    // valid for operations.
    if (last && last->reason == VpnAuthFailureReason::profileAlreadyConnected) {
        const bool valid = co_await m_gate.hasValidTunnelSessionForOps();
        if (!valid)
            co_return ConnectPreflightResult::authFailure();
    }
    const bool selectionValid = co_await m_servers.ensureSelectionValidForConnect();
    if (!selectionValid) {
        logVpn(QStringLiteral("Connect preflight: no valid server selected (store/core selection "
                              "missing or not connect-eligible)"),
               true);
        co_return ConnectPreflightResult::invalidSelectionResult();
    }
    co_return ConnectPreflightResult::readyResult();
}

QCoro::Task<std::optional<ConnectPreflightResult>> MainScreenConnectService::ensureConnectAuth()
{
    ActionIntent intent{QStringLiteral("connect")};
    // The intent carries the selected server's id, so a sign-in can resume this connect for that
    // server.
    if (const auto selected = m_servers.selectedServer())
        intent.payload["serverId"] = selected->id.toStdString();
    const bool signedIn = co_await m_gate.ensureAuthenticated(intent);
    if (signedIn)
        co_return std::nullopt;
    AppLogger::warning(QStringLiteral("Connect preflight suppressed: auth gate denied"),
                       vpnCategory);
    // A refused tunnel sign-in of a signed-in account is shown; otherwise the user signs in.
    if (m_gate.lastAuthFailure() && m_gate.hasAccountBearer())
        co_return ConnectPreflightResult::authFailure();
    co_return ConnectPreflightResult::cancelledResult();
}

QCoro::Task<void> MainScreenConnectService::paintConnectUiIntent(QString message)
{
    // The timestamp is taken before painting, so the minimum presentation counts from here.
    // Awaiting endOfFrame lets the presentation render before the preflight goes on.
    m_connectIntentPaintedAt = m_clock.monotonicMs();
    m_state.beginConnectUiIntent(message);
    co_await m_surfaces.endOfFrame();
}

QCoro::Task<void> MainScreenConnectService::clearConnectUiIntent()
{
    // The exchange makes waiting one-shot. For example, with a minimum of 800 ms and 300 ms shown,
    // it sleeps 500 ms. A second call finds nullopt and ends at once.
    const std::optional<qint64> paintedAt = std::exchange(m_connectIntentPaintedAt, std::nullopt);
    if (paintedAt) {
        const auto shown = std::chrono::milliseconds(m_clock.monotonicMs() - *paintedAt);
        if (shown < m_deps.timings.minimumConnectPresentation)
            co_await m_deps.sleep(m_deps.timings.minimumConnectPresentation - shown);
    }
    m_state.endConnectUiIntent();
}

} // namespace velmo
