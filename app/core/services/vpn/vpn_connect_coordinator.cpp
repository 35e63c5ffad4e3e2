/*
 * Drives one VPN connect attempt from request to a platform-confirmed connected or failed state.
 * connect first returns early if the tunnel is really up, then checks preconditions and resets the
 * per-attempt fields of the shared VpnRuntimeState. runAttempt records the server and session in
 * that state and runs runLocked under the connectVpn lock. The pipeline reconciles a running
 * platform, loads the profile through VpnConnectProfileSource and validates credentials. It then
 * starts the platform and waits until state changes, delivered by other code and signalled through
 * noteStateChange, show a result. A failure gets at most one partner credential-rotation retry and
 * one fresh-config retry before the error handler runs and the exception is rethrown.
 */
#include "core/services/vpn/vpn_connect_coordinator.h"

#include "core/managers/unified_lock_service.h"
#include "core/models/disconnect_origin.h"
#include "core/models/vpn_exceptions.h"
#include "core/models/vpn_platform_stage.h"
#include "core/services/cache/config_cache_policy.h"
#include "core/services/catalog/standardized_config_cache_service.h"
#include "core/services/vpn/optimized_connection_flow_service.h"
#include "core/services/vpn/platform_vpn_service.h"
#include "core/services/vpn/vpn_connect_credential_resolver.h"
#include "core/services/vpn/vpn_lock_operations.h"
#include "core/services/vpn/vpn_runtime_connection_duration.h"
#include "core/services/vpn/vpn_runtime_state.h"
#include "core/utils/async_utils.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/partner_catalog.h"
#include "core/utils/uncaught_errors.h"

#include <QTimer>

namespace velmo {

namespace {

const QString vpnCategory = QStringLiteral("vpn");
// Origin label attached to the stage changes this coordinator reports.
const QString coreOrigin = QStringLiteral("core");

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

void log(const QString& message, bool isError = false)
{
    AppLogger::vpn(message, true, isError);
}

// Clears a flag when the scope ends, however it ends.
class FlagScope {
public:
    // Raises the flag on construction and lowers it on destruction. It cannot be copied, so
    // exactly one scope clears it.
    explicit FlagScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~FlagScope() { m_flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
};

} // namespace

// The loader sits in a shared_ptr so every copy of the source shares it; the download lambda holds
// the cache by reference.
VpnConnectProfileSource VpnConnectProfileSource::fromCache(StandardizedConfigCacheService& cache,
                                                           AuthService& auth)
{
    auto loader = std::make_shared<VpnConnectConfigLoader>(cache, auth);
    VpnConnectProfileSource source;
    source.loadForConnect = [loader](Server server, bool refresh) {
        return loader->loadForConnect(std::move(server), refresh);
    };
    source.downloadFreshProfile =
        [&cache](QString serverId) -> QCoro::Task<std::optional<QString>> {
        // The cached entry is invalidated first so the download replaces it. Only the raw profile
        // text is returned, or none when the download yields nothing.
        co_await cache.invalidateConfig(serverId);
        const std::optional<VpnConfig> fresh =
            co_await cache.downloadAndCacheConfig(serverId, true, false);
        if (!fresh)
            co_return std::nullopt;
        co_return fresh->config();
    };
    return source;
}

VpnConnectCoordinator::VpnConnectCoordinator(UnifiedLockService& locks,
                                             OptimizedConnectionFlowService& flow,
                                             PlatformVpnService& platform, VpnRuntimeState& runtime,
                                             VpnConnectCallbacks callbacks,
                                             VpnConnectProfileSource profiles, const Clock& clock,
                                             Timings timings)
    : m_locks(locks), m_flow(flow), m_platform(platform), m_runtime(runtime),
      m_callbacks(std::move(callbacks)), m_profiles(std::move(profiles)), m_clock(clock),
      m_timings(timings)
{
}

VpnConnectCoordinator::~VpnConnectCoordinator() = default;

QString VpnConnectCoordinator::stateText() const
{
    return vpnConnectionStateText(m_runtime.connectionState);
}

// Built before any await, so the snapshot stored in the flow metadata reflects the state at the
// moment of the call.
QVariantMap VpnConnectCoordinator::preConnectionState(const QString& connectionId) const
{
    QVariantMap state;
    state.insert(QStringLiteral("connectionState"), stateText());
    state.insert(QStringLiteral("vpnState"), m_runtime.vpnState);
    state.insert(QStringLiteral("isConnecting"), m_runtime.isConnecting);
    state.insert(QStringLiteral("isDisconnecting"), m_runtime.isDisconnecting);
    state.insert(QStringLiteral("canConnect"), m_callbacks.canConnect());
    state.insert(QStringLiteral("selectedServer"), m_runtime.connectedServer
                                                       ? m_runtime.connectedServer->name
                                                       : QStringLiteral("none"));
    state.insert(QStringLiteral("timestamp"), m_clock.now().toString(Qt::ISODateWithMs));
    state.insert(QStringLiteral("connectionId"), connectionId);
    return state;
}

// Refusals that a live attempt stands behind are thrown. A canConnect refusal with no connect lock
// held is returned instead, as a stale state that connect handles as its own failure. A null
// result means the connect may go ahead. An active server switch waives the disconnecting,
// canConnect and lock checks.
std::exception_ptr VpnConnectCoordinator::checkPreconditions(bool switchActive) const
{
    const VpnConnectionState state = m_runtime.connectionState;
    // The in-flight flag is also checked because it is raised before the runtime's own connecting
    // fields are set.
    if (m_attemptInFlight || m_runtime.isConnecting || isConnectingConnectionState(state) ||
        m_runtime.vpnState == VpnStage::authenticating ||
        m_runtime.vpnState == QStringLiteral("reconnect"))
        throw vpn::VpnException(
            QStringLiteral("VPN connection is already in progress. Please wait for the current "
                           "connection attempt to complete."));
    if ((state == VpnConnectionState::disconnecting || m_runtime.isDisconnecting) && !switchActive)
        throw vpn::VpnException(
            QStringLiteral("VPN is currently disconnecting. Please wait for disconnection to "
                           "complete before connecting."));
    const bool connectLocked = m_locks.isOperationActive(VpnLockOperations::connectVpn);
    if (!m_callbacks.canConnect() && !switchActive) {
        auto refusal = std::make_exception_ptr(vpn::VpnException(
            QStringLiteral("Cannot connect: VPN is not in a disconnected state (current: %1)")
                .arg(stateText())));
        // Under the connect lock an attempt still backs the state; otherwise nothing does.
        if (connectLocked)
            std::rethrow_exception(refusal);
        return refusal;
    }
    // canConnect allows it, but another connect holds the lock, so this call is refused as a
    // duplicate.
    if (connectLocked && !switchActive)
        throw vpn::ActionAlreadyActiveException(
            QStringLiteral("VPN connection is already in progress"), VpnLockOperations::connectVpn);
    return nullptr;
}

// Two independent probes, each swallowing its own errors. The first accepts any running tunnel
// whatever its server. The second applies only when the request names the server already recorded
// and no switch is active.
QCoro::Task<bool> VpnConnectCoordinator::alreadyInPlace(bool switchActive, Server target)
{
    // A platform that is up already (to any server) only needs the state brought in line.
    try {
        const QString platformState = co_await m_platform.getCurrentState();
        const bool up = co_await m_callbacks.isActuallyConnected();
        if (up || platformState == VpnStage::connected) {
            co_await m_callbacks.synchronizeWithActualState();
            co_return true;
        }
    } catch (...) {
    }
    try {
        const bool up = co_await m_callbacks.isActuallyConnected();
        const bool sameServer =
            m_runtime.connectedServer && m_runtime.connectedServer->id == target.id;
        if (!switchActive && sameServer) {
            if (up || m_runtime.connectionState == VpnConnectionState::connected) {
                co_await m_callbacks.synchronizeWithActualState();
                co_return true;
            }
            // A repeat request for the server that is still connecting returns as done instead of
            // starting a second attempt.
            if (m_runtime.connectionState == VpnConnectionState::connecting ||
                m_runtime.isConnecting)
                co_return true;
        }
    } catch (...) {
    }
    co_return false;
}

QCoro::Task<void> VpnConnectCoordinator::connect(AuthData session, Server server)
{
    // The attempt id is the clock's current millisecond value, used in logs and flow metadata.
    const QString connectionId = QString::number(m_clock.nowMs());
    const QVariantMap preState = preConnectionState(connectionId);

    // A connected state alone is not trusted; only a platform that confirms it is up ends the call
    // early.
    if (m_runtime.connectionState == VpnConnectionState::connected) {
        bool inPlace = false;
        try {
            const bool up = co_await m_callbacks.isActuallyConnected();
            if (up) {
                co_await m_callbacks.synchronizeWithActualState();
                inPlace = true;
            }
        } catch (...) {
        }
        if (inPlace)
            co_return;
    }

    // A refusal because an attempt is under way goes to the caller as it is: handling it as a
    // failure would tear down the attempt in flight. A state that nothing backs any more is
    // handled as this call's failure, which repairs it.
    const std::exception_ptr staleState =
        checkPreconditions(m_locks.isOperationActive(VpnLockOperations::switchServer));
    // Raised only after the preconditions, so this call's own check does not refuse it. It stays
    // up through both retries and drops on any exit.
    FlagScope inFlight(m_attemptInFlight);
    // Records the cancel counter so that a cancel made during this attempt is recognized even
    // after its flag is cleared.
    m_cancelsAtStart = m_runtime.connectCancelRequests;

    // Clearing these per call gives each connect at most one partner retry and one fresh-config
    // retry.
    m_runtime.staleConfigRetryUsed = false;
    m_runtime.partnerAuthRetryUsed = false;
    m_runtime.lastError.reset();
    m_runtime.errorMessage.reset();
    m_runtime.handshakeProgressed = false;
    m_runtime.reconnectCycleCount = 0;

    std::exception_ptr failure = staleState;
    // Shared with the locked body, which sets it when the lock service runs it. It stays false
    // when the failure came before that point, such as a lock refusal.
    auto bodyStarted = std::make_shared<bool>(false);
    // A stale-state refusal skips the attempt and goes straight to the retries and error handling
    // below.
    if (!failure) {
        try {
            co_await runAttempt(session, server, preState, connectionId, bodyStarted);
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        // The lock service's refusal leaves the attempt that holds the lock alone.
        if (!*bodyStarted)
            std::rethrow_exception(failure);
    }

    // The partner credential rotation is tried first, then the fresh-config retry. Each returns
    // true only when its rerun of the pipeline finished without throwing.
    const bool partnerRetried = co_await maybeRetryPartnerAuthFailed(failure, connectionId);
    if (partnerRetried)
        co_return;
    const bool freshRetried = co_await maybeRetryWithFreshConfig(failure, connectionId);
    if (freshRetried)
        co_return;
    // The root message is recorded for display before the error handler runs, and the caller still
    // receives the original exception.
    const QString root = vpn::VpnException::rootMessage(failure);
    m_runtime.lastError = root;
    m_runtime.errorMessage = root;
    co_await m_callbacks.handleConnectionError(failure);
    std::rethrow_exception(failure);
}

QCoro::Task<void> VpnConnectCoordinator::runAttempt(AuthData session, Server server,
                                                    QVariantMap preState, QString connectionId,
                                                    std::shared_ptr<bool> bodyStarted)
{
    const bool switchActive = m_locks.isOperationActive(VpnLockOperations::switchServer);
    const bool inPlace = co_await alreadyInPlace(switchActive, server);
    if (inPlace)
        co_return;
    // The session timer restarts only for a plain connect, not during a switch.
    if (!switchActive && !m_runtime.isSwitchingServer)
        VpnRuntimeConnectionDuration(m_runtime, m_clock).resetConnectionSessionTimer();

    // Stored before taking the lock because the pipeline reads the server and session from the
    // runtime state, not from arguments.
    m_runtime.connectedServer = server;
    m_runtime.authData = std::make_shared<const AuthData>(session);
    ConnectionFlow flow;
    flow.startTime = m_clock.now();
    flow.metadata.insert(QStringLiteral("serverName"), server.name);
    flow.metadata.insert(QStringLiteral("serverId"), server.id);
    flow.metadata.insert(QStringLiteral("connectionId"), connectionId);
    flow.metadata.insert(QStringLiteral("preConnectionState"), preState);
    flow.metadata.insert(QStringLiteral("validationTimestamp"),
                         m_clock.now().toString(Qt::ISODateWithMs));
    m_runtime.connectionFlow = std::move(flow);

    const bool skipConflict = m_locks.isOperationActive(VpnLockOperations::switchServer);
    // Captures this, so the coordinator must outlive the locked operation.
    std::function<QCoro::Task<void>()> body = [this, connectionId, bodyStarted] {
        *bodyStarted = true;
        return runLocked(connectionId);
    };
    co_await m_locks.executeOperation<void>(VpnLockOperations::connectVpn, std::move(body),
                                            skipConflict);
}

QCoro::Task<void> VpnConnectCoordinator::runLocked(QString connectionId)
{
    // Clears a cancel flag left over from earlier; the counter snapshot taken in connect still
    // detects new cancels.
    m_runtime.connectCancelRequested = false;
    m_runtime.lastError.reset();
    m_runtime.errorMessage.reset();
    m_runtime.handshakeProgressed = false;
    m_runtime.reconnectCycleCount = 0;
    m_callbacks.updateConnectionState(VpnConnectionState::connecting);
    m_callbacks.handleVpnStateChange(VpnStage::connecting, coreOrigin);
    co_await executeConnectPipeline(connectionId);
}

QCoro::Task<void> VpnConnectCoordinator::executeConnectPipeline(QString connectionId)
{
    // Local copies let the server and session be restored if the pre-connect disconnect clears
    // them from the runtime state.
    const std::optional<Server> server = m_runtime.connectedServer;
    const std::shared_ptr<const AuthData> session = m_runtime.authData;
    log(QStringLiteral("Connect pipeline: starting (server=%1 session=%2 id=%3)")
            .arg(server ? server->name : QStringLiteral("none"), boolText(session != nullptr),
                 connectionId));

    if (m_runtime.vpnState == VpnStage::connected)
        throw vpn::VpnException(
            QStringLiteral("Cannot start connection process: VPN is already connected"));
    if (m_runtime.connectionState == VpnConnectionState::connected)
        throw vpn::VpnException(
            QStringLiteral("Cannot start connection process: Connection state is already "
                           "connected"));
    // An error left from a previous attempt is reset to disconnected before starting again.
    if (m_runtime.connectionState == VpnConnectionState::error)
        m_callbacks.updateConnectionState(VpnConnectionState::disconnected);
    m_runtime.lastError.reset();
    m_runtime.errorMessage.reset();

    const bool platformUp = co_await m_callbacks.isActuallyConnected();
    // During a switch a running tunnel is left alone and only given time to settle; otherwise it
    // is disconnected first, its flags are reset, and the pipeline waits for cleanup.
    if (platformUp) {
        if (m_locks.isOperationActive(VpnLockOperations::switchServer)) {
            co_await delayFor(m_timings.switchSettle);
        } else {
            co_await m_callbacks.disconnectVpn(true, DisconnectOrigin::preConnect);
            m_callbacks.resetConnectAttemptFlags(QStringLiteral("after pre_connect disconnect"));
            co_await delayFor(m_timings.afterPreConnectCleanup);
        }
    }

    if (!m_runtime.connectedServer)
        m_runtime.connectedServer = server;
    if (!m_runtime.authData)
        m_runtime.authData = session;
    if (!m_runtime.connectedServer || !m_runtime.authData)
        throw vpn::VpnException(
            QStringLiteral("Missing server/session data after disconnect reconcile"));

    m_callbacks.handleVpnStateChange(VpnStage::prepare, coreOrigin);
    log(QStringLiteral("Connect pipeline: preparing (fetching config)"));
    co_await delayFor(m_timings.afterPrepare);
    // A cancel or disconnect here ends the attempt without an exception, so connect runs no retry
    // and no error handler.
    if (isCancelRequested() || m_runtime.isDisconnecting) {
        m_callbacks.abortConnectAttempt(QStringLiteral("cancelled during prepare"));
        co_return;
    }

    const Server target = *m_runtime.connectedServer;
    // Always a normal load here. The forced credential refresh only comes from the partner retry
    // path.
    const VpnConnectLoad loaded = co_await m_profiles.loadForConnect(target, false);
    m_runtime.lastConfig = loaded.config;
    log(QStringLiteral("Connect pipeline: config ready (serverId=%1 bytes=%2)")
            .arg(target.id)
            .arg(loaded.config.config().size()));
    m_flow.startConnectionMonitoring();
    // Second cancel point, just before the platform is started; later cancels are caught by the
    // wait loop.
    if (isCancelRequested() || m_runtime.isDisconnecting) {
        m_callbacks.abortConnectAttempt(QStringLiteral("cancelled before startVpn"));
        co_return;
    }

    const VpnConfig config = *m_runtime.lastConfig;
    // Partner rows always need both username and password. Other rows need them only when the
    // session has no config token and the profile demands client user/pass. For example, a
    // non-partner profile with no token, needing user/pass and an empty username, is refused here.
    const bool partner = m_runtime.connectedServer->isPartner();
    const bool hasConfigToken = m_runtime.authData && m_runtime.authData->configToken &&
                                !m_runtime.authData->configToken->isEmpty();
    const QString authMode = VpnConnectCredentialResolver::describeConfigAuthMode(config.config());
    const bool needsUserPass =
        VpnConnectCredentialResolver::requiresClientUserPass(config.config());
    const bool missingUserPass = config.username().isEmpty() || config.password().isEmpty();
    if (partner && missingUserPass)
        throw vpn::PartnerCredentialsUnavailableException(
            QStringLiteral("Partner VPN credentials are temporarily unavailable. Please try "
                           "again."));
    if (!partner && !hasConfigToken && needsUserPass && missingUserPass)
        throw vpn::VpnException(
            QStringLiteral("VPN username and password are required for this profile."));

    log(QStringLiteral("Connect pipeline: invoking platform startVpn (hasConfigToken=%1 "
                       "partner=%2 hasUserPass=%3 authMode=%4)")
            .arg(boolText(hasConfigToken), boolText(partner), boolText(!missingUserPass),
                 authMode));
    // startVpn returning does not mean connected; the outcome arrives as state changes that the
    // wait below watches.
    co_await m_platform.startVpn(config);
    log(QStringLiteral(
        "Connect pipeline: platform startVpn returned (awaiting stage events → connected|failed)"));
    if (m_callbacks.startConnectionTimeout)
        m_callbacks.startConnectionTimeout();
    co_await waitForConnectAttemptResolution();
}

// Wakes the current wait early; with no wait pending it does nothing.
void VpnConnectCoordinator::noteStateChange()
{
    if (m_stateChanged)
        m_stateChanged->complete();
}

// Registers a completer that either a state change or the single-shot poll timer completes,
// whichever comes first. The timer lives in this frame, so it stops once the wait ends.
QCoro::Task<void> VpnConnectCoordinator::stateChangeOrPoll()
{
    Completer<void> changed;
    m_stateChanged = changed;
    QTimer poll;
    poll.setSingleShot(true);
    QObject::connect(&poll, &QTimer::timeout, [changed]() mutable { changed.complete(); });
    poll.start(m_timings.waitPoll);
    co_await changed.wait();
    m_stateChanged.reset();
}

bool VpnConnectCoordinator::isCancelRequested() const
{
    // The flag alone is not enough: the teardown of the request clears it again, and its
    // "disconnected" must not read as a failed attempt.
    return m_runtime.connectCancelRequested || m_runtime.connectCancelRequests != m_cancelsAtStart;
}

// Terminal means no connecting flag, a connection state of disconnected or error, and a stage of
// disconnected, error or "denied". For example, connectionState disconnected with vpnState still
// "connecting" keeps the wait going.
bool VpnConnectCoordinator::isConnectAttemptTerminal() const
{
    if (m_runtime.isConnecting)
        return false;
    if (m_runtime.connectionState != VpnConnectionState::disconnected &&
        m_runtime.connectionState != VpnConnectionState::error)
        return false;
    return m_runtime.vpnState == VpnStage::disconnected || m_runtime.vpnState == VpnStage::error ||
           m_runtime.vpnState == QStringLiteral("denied");
}

QCoro::Task<void> VpnConnectCoordinator::waitForConnectAttemptResolution()
{
    // The deadline uses the monotonic clock, so wall-clock changes cannot stretch or cut it.
    const qint64 deadline = m_clock.monotonicMs() + m_timings.waitDeadline.count();
    while (m_clock.monotonicMs() < deadline) {
        // A cancel is checked before success and failure, so the teardown it causes ends the wait
        // normally instead of reporting a failed attempt.
        if (isCancelRequested()) {
            log(QStringLiteral("Connect wait: user cancelled"));
            co_return;
        }
        if (m_runtime.connectionState == VpnConnectionState::connected ||
            m_runtime.vpnState == VpnStage::connected) {
            log(QStringLiteral("Connect wait: connected"));
            co_return;
        }
        if (isConnectAttemptTerminal()) {
            // The runtime's recorded error is preferred; otherwise the message names the stage and
            // state the platform stopped in.
            const QString message =
                m_runtime.lastError && !m_runtime.lastError->isEmpty()
                    ? *m_runtime.lastError
                    : QStringLiteral("platform %1 before connected (connectionState=%2)")
                          .arg(m_runtime.vpnState, stateText());
            log(QStringLiteral("Connect wait: failed — ") + message, true);
            throw vpn::VpnException::connectFailed(message);
        }
        co_await stateChangeOrPoll();
    }
    log(QStringLiteral("Connect wait: deadline exceeded (vpnState=%1 connectionState=%2)")
            .arg(m_runtime.vpnState, stateText()),
        true);
    throw vpn::VpnException(
        QStringLiteral("VPN connect timed out waiting for platform connected (lastState=%1)")
            .arg(m_runtime.vpnState));
}

// Retries only once per connect, only for a partner row, and only for a hard-terminal message
// mentioning auth_failed or "authentication failed" (case-insensitive). The used flag is set
// before the session check, so a missing session still uses up the retry.
QCoro::Task<bool> VpnConnectCoordinator::maybeRetryPartnerAuthFailed(std::exception_ptr error,
                                                                     QString connectionId)
{
    const QString text = describeException(error);
    const QString lower = text.toLower();
    if (m_runtime.partnerAuthRetryUsed || !m_runtime.connectedServer ||
        !PartnerCatalog::isPartnerRow(m_runtime.connectedServer->alias,
                                      m_runtime.connectedServer->source) ||
        !VpnPlatformStage::looksLikeHardTerminalFailureMessage(text) ||
        (!lower.contains(QStringLiteral("auth_failed")) &&
         !lower.contains(QStringLiteral("authentication failed"))))
        co_return false;
    const Server server = *m_runtime.connectedServer;
    m_runtime.partnerAuthRetryUsed = true;
    log(QStringLiteral(
            "Partner AUTH_FAILED — rotating tunnel password once then retrying (serverId=%1)")
            .arg(server.id));
    if (!m_runtime.authData)
        co_return false;
    try {
        // Reloads with credential refresh forced, then reruns the pipeline with the same
        // connection id.
        const VpnConnectLoad loaded = co_await m_profiles.loadForConnect(server, true);
        m_runtime.lastConfig = loaded.config;
        co_await executeConnectPipeline(connectionId);
        co_return true;
    } catch (...) {
        AppLogger::error(QStringLiteral("Partner credential rotate+retry failed: ") +
                             describeException(std::current_exception()),
                         vpnCategory);
    }
    co_return false;
}

// Runs only once, and only for messages that are not hard-terminal and that ConfigCachePolicy
// deems retryable from a stale config. The server id comes from the recorded server, or else from
// the last config; with neither, no retry.
QCoro::Task<bool> VpnConnectCoordinator::maybeRetryWithFreshConfig(std::exception_ptr error,
                                                                   QString connectionId)
{
    const QString text = describeException(error);
    if (m_runtime.staleConfigRetryUsed ||
        VpnPlatformStage::looksLikeHardTerminalFailureMessage(text) ||
        !ConfigCachePolicy::isStaleConfigRetryableError(text))
        co_return false;
    QString serverId;
    if (m_runtime.connectedServer)
        serverId = m_runtime.connectedServer->id;
    else if (m_runtime.lastConfig)
        serverId = m_runtime.lastConfig->serverId();
    if (serverId.isEmpty())
        co_return false;
    // Marked as used before downloading, so a failed download still uses up the single retry.
    m_runtime.staleConfigRetryUsed = true;
    try {
        const std::optional<QString> fresh = co_await m_profiles.downloadFreshProfile(serverId);
        if (!fresh || fresh->isEmpty()) {
            AppLogger::warning(QStringLiteral("Fresh config unavailable during connect retry"),
                               vpnCategory);
            co_return false;
        }
        if (m_runtime.connectedServer && m_runtime.authData) {
            const Server& server = *m_runtime.connectedServer;
            // The rebuilt config pairs the fresh profile text with the session's username and
            // password.
            m_runtime.lastConfig = VpnConfig(server.name, m_runtime.authData->user.username,
                                             m_runtime.authData->password, *fresh, server.id,
                                             server.alias, server.country);
        }
        co_await executeConnectPipeline(connectionId);
        co_return true;
    } catch (...) {
        AppLogger::error(QStringLiteral("Connect retry with fresh config failed: ") +
                             describeException(std::current_exception()),
                         vpnCategory);
    }
    co_return false;
}

} // namespace velmo
