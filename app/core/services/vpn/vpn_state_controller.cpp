/*
 * Turns the platform's raw stage and status reports and app bus events into changes of the shared
 * runtime record. onPlatformStage parses a raw report, records its error detail, and then either
 * fails a connect fast on a hard terminal reason or forwards the stage to handleVpnStateChange.
 * That method filters the stage through the storm cap, switch masking, disconnect hysteresis and
 * the connect and teardown guards before it writes vpnState, runs the stage's handler, publishes,
 * commits and persists. Connection errors go through handleConnectionError, which
 * m_isHandlingError keeps to one run at a time; outside a switch it ends in "error" and then,
 * after a timer, "disconnected". Nothing arrives until setupListeners is called, and
 * disposeListeners cancels the subscriptions and both timers.
 */
#include "core/services/vpn/vpn_state_controller.h"

#include "core/events/app_event_bus.h"
#include "core/managers/unified_lock_service.h"
#include "core/models/vpn_exceptions.h"
#include "core/models/vpn_platform_stage.h"
#include "core/models/vpn_stage_transitions.h"
#include "core/services/vpn/platform_vpn_service.h"
#include "core/services/vpn/vpn_lock_operations.h"
#include "core/services/vpn/vpn_runtime_state.h"
#include "core/state/vpn_connection_state_store.h"
#include "core/utils/async_utils.h"
#include "core/utils/country_utils.h"
#include "core/utils/logging/app_logger.h"

namespace velmo {

namespace {

// Origin tags logged with each transition. Only kOriginSync is compared against: a "connected"
// stage with that origin is dropped during a server switch.
const QString kCategory = QStringLiteral("vpn");
const QString kOriginCore = QStringLiteral("core");
const QString kOriginPlugin = QStringLiteral("plugin");
const QString kOriginSync = QStringLiteral("sync");
const QString kOriginHysteresis = QStringLiteral("hysteresis");
const QString kOriginConnectionError = QStringLiteral("connection_error");

// None, empty and whitespace-only text all count as blank, so an error of "  " is treated as no
// error and may be replaced.
bool isBlank(const std::optional<QString>& text)
{
    return !text || text->trimmed().isEmpty();
}

// The stages the platform is expected to report; a "paused" is applied but logged as odd.
bool isRecognisedPlatformStage(const QString& stage)
{
    return stage != VpnStage::paused && VpnStage::all().contains(stage);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// setup.clock is dereferenced and so must not be null, while a null setup.store falls back to the
// app-wide store. m_phaseHandlers is declared after m_callbacks and m_setup, so the references it
// is given point at members that are already built; reordering the declarations would break this.
VpnStateController::VpnStateController(VpnStateCallbacks callbacks, AppEventBus& bus,
                                       UnifiedLockService& locks, PlatformVpnService& platform,
                                       VpnRuntimeState& runtime, Setup setup)
    : m_runtime(runtime), m_locks(locks), m_bus(bus), m_platform(platform),
      m_callbacks(std::move(callbacks)), m_setup(std::move(setup)),
      m_store(m_setup.store ? *m_setup.store : VpnConnectionStateStore::instance()),
      m_duration(runtime, *m_setup.clock),
      m_phaseHandlers(
          runtime, locks, bus, m_callbacks, [this] { cancelDeferredDisconnect(); }, m_setup.hooks,
          *m_setup.clock)
{
    // Both timers are single-shot, so calling start again on a pending timer replaces its shot
    // instead of adding another.
    for (QTimer* timer : {&m_deferredDisconnectTimer, &m_errorFollowUpTimer}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    QObject::connect(&m_deferredDisconnectTimer, &QTimer::timeout,
                     [this] { onDeferredDisconnect(); });
    QObject::connect(&m_errorFollowUpTimer, &QTimer::timeout, [this] { onErrorFollowUp(); });
}

// A handleConnectionError suspended on the force kill holds its own copy of this flag and checks
// it on resuming, so it can return without touching a destroyed controller.
VpnStateController::~VpnStateController()
{
    *m_alive = false;
}

// Any one of four signals counts as a connect in progress: the connect lock, the isConnecting
// flag, the reconnect stage, or a connecting connection state.
bool VpnStateController::isUserConnectInProgress() const
{
    return m_locks.isOperationActive(VpnLockOperations::connectVpn) || m_runtime.isConnecting ||
           m_runtime.vpnState == VpnStage::reconnect ||
           isConnectingConnectionState(m_runtime.connectionState);
}

bool VpnStateController::isServerSwitchReconnectInProgress() const
{
    return m_duration.isServerSwitchInProgress(m_locks);
}

// During teardown, later stages are let through only while a connect or a server switch is under
// way.
bool VpnStateController::shouldAllowProgressionDuringTeardown() const
{
    return isUserConnectInProgress() || isServerSwitchReconnectInProgress();
}

bool VpnStateController::shouldSuppressSwitchTransientState() const
{
    return VpnStateDisconnectHysteresis::shouldSuppressSwitchTransientState(
        m_locks, m_setup.timings.hysteresis);
}

// Decides whether handleConnectionError force-kills the tunnel before it reports the error.
bool VpnStateController::isAttemptInFlight() const
{
    return isUserConnectInProgress();
}

// Whole seconds, truncated (2.9 s gives 2), and 0 when no switch lock is held. Used only in log
// text.
qint64 VpnStateController::switchLockAgeSeconds() const
{
    const auto age = m_locks.getOperationDuration(VpnLockOperations::switchServer);
    return age ? std::chrono::duration_cast<std::chrono::seconds>(*age).count() : 0;
}

QString VpnStateController::connectionStateText() const
{
    return vpnConnectionStateText(m_runtime.connectionState);
}

// A null QVariant when no server is connected, so event metadata always carries the key.
QVariant VpnStateController::selectedServerName() const
{
    return m_runtime.connectedServer ? QVariant(m_runtime.connectedServer->name) : QVariant();
}

void VpnStateController::cancelDeferredDisconnect()
{
    m_deferredDisconnectTimer.stop();
}

void VpnStateController::handleVpnStateChange(const QString& requestedStage, const QString& origin)
{
    QString stage = requestedStage;

    // Reconnect storm cap. The count is incremented before the compare, so with a limit of 2 the
    // first reconnect (count 1) is applied and the second (count 2) aborts. Once the handshake has
    // progressed, the third reconnect aborts. The aborted stage itself is never applied.
    if (stage == VpnStage::reconnect) {
        const int limit = m_runtime.handshakeProgressed ? 3 : 2;
        if (++m_runtime.reconnectCycleCount >= limit) {
            AppLogger::warning(
                QStringLiteral(
                    "VPN reconnect storm aborted after %1 cycles (handshakeProgressed=%2)")
                    .arg(limit)
                    .arg(boolText(m_runtime.handshakeProgressed)),
                kCategory);
            const QString error =
                m_runtime.handshakeProgressed
                    ? QStringLiteral("VPN authentication failed. Please try again.")
                    : QStringLiteral("Server unreachable");
            startDetached(handleConnectionError(error), QStringLiteral("VPN reconnect storm"));
            return;
        }
    } else if (stage == VpnStage::connected) {
        // A completed connect resets the storm count and marks the handshake as progressed.
        m_runtime.reconnectCycleCount = 0;
        m_runtime.handshakeProgressed = true;
    } else if (stage == VpnStage::waitConnection || stage == VpnStage::authenticating) {
        // Reaching these stages raises the storm limit from 2 to 3 for any later reconnects.
        m_runtime.handshakeProgressed = true;
    }

    const bool switching = isServerSwitchReconnectInProgress();
    // During a switch, a "connected" reported by sync is dropped so that only the switch's own
    // connect moves the stage.
    if (stage == VpnStage::connected && origin == kOriginSync && switching)
        return;

    // The recorded lastError is judged first, and errorMessage is judged only when lastError is
    // none.
    const bool hard = VpnPlatformStage::looksLikeHardTerminalFailureMessage(
        m_runtime.lastError ? m_runtime.lastError : m_runtime.errorMessage);

    // During a switch, noConnection, denied and any non-hard error are rewritten to "disconnected"
    // while the suppression window holds. After the window ends they surface with a warning. A
    // hard error is never masked.
    if (switching && (stage == VpnStage::noConnection || stage == VpnStage::denied ||
                      (stage == VpnStage::error && !hard))) {
        if (shouldSuppressSwitchTransientState()) {
            stage = VpnStage::disconnected;
        } else {
            AppLogger::warning(QStringLiteral("Server switch error suppression expired after %1s "
                                              "— surfacing %2")
                                   .arg(switchLockAgeSeconds())
                                   .arg(stage),
                               kCategory);
        }
    }

    // An empty or unknown stage is applied as "error". If no error is recorded, runPhaseHandler
    // then supplies a default message.
    if (stage.trimmed().isEmpty() || !VpnStage::all().contains(stage))
        stage = VpnStage::error;

    // A connected or connecting stage cancels any pending deferred disconnect. Every other stage
    // is judged by the hysteresis.
    if (stage == VpnStage::connected || VpnStateDisconnectHysteresis::isConnectingStage(stage)) {
        cancelDeferredDisconnect();
    } else {
        switch (VpnStateDisconnectHysteresis::evaluateDisconnected(
            m_locks, stage, origin, m_runtime, m_setup.timings.hysteresis)) {
        // The stage is dropped entirely: no state change, event or commit.
        case VpnDisconnectHysteresisOutcome::suppress:
            AppLogger::vpn(QStringLiteral("Suppressing disconnect during active connect (origin=%1 "
                                          "vpnState=%2 connectionState=%3)")
                               .arg(origin, m_runtime.vpnState, connectionStateText()));
            return;
        // The stage is not applied. Instead error handling starts, unless it is already running or
        // the state is already "error". The message falls back to a generic text when none is
        // recorded.
        case VpnDisconnectHysteresisOutcome::authFailure:
            if (!m_isHandlingError && m_runtime.connectionState != VpnConnectionState::error) {
                const QString error = isBlank(m_runtime.lastError)
                                          ? QStringLiteral("Authentication failed")
                                          : *m_runtime.lastError;
                startDetached(handleConnectionError(error),
                              QStringLiteral("VPN authentication failure"));
            }
            return;
        case VpnDisconnectHysteresisOutcome::deferTimer:
            // onDeferredDisconnect looks at the disconnect again when this timer fires.
            m_deferredDisconnectTimer.start(m_setup.timings.hysteresis.deferredRecheck);
            return;
        case VpnDisconnectHysteresisOutcome::proceed:
            // The stage is applied below. Only a warning is added when the switch lock is still
            // held but its masking window has run out.
            if (stage == VpnStage::disconnected &&
                m_locks.isOperationActive(VpnLockOperations::switchServer) &&
                !shouldSuppressSwitchTransientState())
                AppLogger::warning(QStringLiteral("Switch disconnect hysteresis expired after %1s "
                                                  "— applying disconnected")
                                       .arg(switchLockAgeSeconds()),
                                   kCategory);
            break;
        }
    }

    // A late "prepare" after the tunnel has reached connected is ignored so that it cannot pull
    // the state back into connecting.
    if (stage == VpnStage::prepare && (m_runtime.vpnState == VpnStage::connected ||
                                       m_runtime.connectionState == VpnConnectionState::connected))
        return;

    // A "disconnecting" that arrives mid-connect is dropped unless a cancel or force disconnect
    // was requested or the disconnect lock is held.
    if (stage == VpnStage::disconnecting && isUserConnectInProgress() &&
        !m_runtime.connectCancelRequested && !m_runtime.isForceDisconnecting &&
        !m_locks.isOperationActive(VpnLockOperations::disconnectVpn))
        return;

    // While teardown flags are set and no connect or switch is under way, connected and connecting
    // stages are dropped. If a connect or switch is under way, a "connected" means the connect
    // won, so all three teardown flags are cleared. Other stages fall through in both cases.
    if (m_runtime.isDisconnecting || m_runtime.isForceDisconnecting ||
        m_runtime.connectCancelRequested) {
        if (shouldAllowProgressionDuringTeardown()) {
            if (stage == VpnStage::connected) {
                m_runtime.isDisconnecting = false;
                m_runtime.isForceDisconnecting = false;
                m_runtime.connectCancelRequested = false;
            }
        } else if (stage == VpnStage::connected ||
                   VpnStateDisconnectHysteresis::isConnectingStage(stage)) {
            return;
        }
    }

    if (stage == VpnStage::disconnected && m_runtime.vpnState == VpnStage::authenticating)
        AppLogger::warning(QStringLiteral("VPN authentication failed"), kCategory);

    // A repeated "connected" only makes sure the duration clock runs. It does not rerun the
    // handler, republish or commit again.
    if (stage == VpnStage::connected && m_runtime.vpnState == VpnStage::connected &&
        m_runtime.connectionState == VpnConnectionState::connected) {
        m_duration.ensureConnectedClock();
        return;
    }

    // Order matters here. previousVpnState is saved before vpnState is overwritten, and the event,
    // store commit and listeners read connectionState only after the callback and the phase
    // handler have run. Without an updateConnectionState callback the mapped state is only logged.
    m_runtime.previousVpnState = m_runtime.vpnState;
    m_runtime.vpnState = stage;
    const VpnConnectionState newState = mapVpnStateToConnectionState(stage);
    AppLogger::vpn(
        QStringLiteral("Stage transition: %1 → %2 (connectionState=%3 origin=%4)")
            .arg(m_runtime.previousVpnState, stage, vpnConnectionStateText(newState), origin));
    if (m_callbacks.updateConnectionState)
        m_callbacks.updateConnectionState(newState);

    runPhaseHandler(stage);

    QVariantMap metadata;
    metadata.insert(QStringLiteral("connectionState"), connectionStateText());
    metadata.insert(QStringLiteral("selectedServer"), selectedServerName());
    metadata.insert(QStringLiteral("origin"), origin);
    m_bus.publish(VpnStateChangedEvent(m_runtime.previousVpnState, stage, metadata));
    m_store.commit(m_runtime.connectionState, m_runtime.previousVpnState, stage);
    if (m_callbacks.persistState)
        m_callbacks.persistState();
    if (m_callbacks.notifyListeners)
        m_callbacks.notifyListeners();

    if (stage == VpnStage::connected && m_runtime.connectedServer)
        AppLogger::vpn(QStringLiteral("Connected to ") + m_runtime.connectedServer->alias);
}

// noConnection shares the disconnected handler, and a stage that matches no branch runs no
// handler.
void VpnStateController::runPhaseHandler(const QString& stage)
{
    if (stage == VpnStage::connected) {
        m_phaseHandlers.handleConnected();
    } else if (stage == VpnStage::disconnected || stage == VpnStage::noConnection) {
        m_phaseHandlers.handleDisconnected();
    } else if (stage == VpnStage::paused) {
        m_phaseHandlers.handlePaused();
    } else if (VpnStateDisconnectHysteresis::isConnectingStage(stage)) {
        m_phaseHandlers.handleConnecting();
    } else if (stage == VpnStage::disconnecting) {
        m_phaseHandlers.handleDisconnecting();
    } else if (stage == VpnStage::denied || stage == VpnStage::error) {
        // Denied and error stages get a default lastError only when none is recorded, so a
        // platform's detail is kept.
        if (isBlank(m_runtime.lastError))
            m_runtime.lastError = stage == VpnStage::denied
                                      ? QStringLiteral("VPN permission denied")
                                      : QStringLiteral("OpenVPN tunnel failure");
        m_phaseHandlers.handleError();
    }
}

// By the time the timer fires the tunnel may have connected, in which case the disconnect is
// dropped. Exceptions are swallowed so that none leaves the timer's timeout handler.
void VpnStateController::onDeferredDisconnect()
{
    try {
        if (m_runtime.connectionState == VpnConnectionState::connected ||
            m_runtime.vpnState == VpnStage::connected)
            return;
        const bool teardown = m_runtime.isDisconnecting || m_runtime.connectCancelRequested ||
                              m_runtime.isForceDisconnecting;
        // "disconnected" is applied when the connecting intent is gone or a teardown is under way.
        // Otherwise it is discarded with a log.
        if (!VpnStateDisconnectHysteresis::hasConnectingIntent(m_locks, m_runtime) || teardown)
            handleVpnStateChange(VpnStage::disconnected, kOriginHysteresis);
        else
            AppLogger::vpn(QStringLiteral("Deferred disconnect discarded — connect still in "
                                          "progress (vpnState=%1)")
                               .arg(m_runtime.vpnState));
    } catch (...) {
    }
}

// Clears the attempt flags and releases the connect and disconnect locks. The switch lock is left
// for its owner.
void VpnStateController::resetAfterError()
{
    m_runtime.reconnectCycleCount = 0;
    m_runtime.isConnecting = false;
    m_runtime.isDisconnecting = false;
    m_runtime.handshakeProgressed = false;
    m_locks.releaseLock(VpnLockOperations::connectVpn);
    m_locks.releaseLock(VpnLockOperations::disconnectVpn);
    if (m_callbacks.cancelConnectionTimeout)
        m_callbacks.cancelConnectionTimeout();
}

// Reduces the exception to its root message and shares the string path.
QCoro::Task<void> VpnStateController::handleConnectionError(const std::exception_ptr& error)
{
    return handleConnectionError(vpn::VpnException::rootMessage(error));
}

QCoro::Task<void> VpnStateController::handleConnectionError(QString error)
{
    // The shared flag is copied before the first suspension so that the check after the force kill
    // does not depend on this.
    const auto alive = m_alive;
    const QString message = vpn::VpnException::rootMessage(error);
    const bool hard = VpnPlatformStage::looksLikeHardTerminalFailureMessage(message);
    // While another error is being handled, a second call only records its message, and only if
    // the message is hard and no error is recorded yet.
    if (m_isHandlingError) {
        if (hard && isBlank(m_runtime.lastError)) {
            m_runtime.lastError = message;
            m_runtime.errorMessage = message;
        }
        co_return;
    }
    // When the state is already "error" from a hard failure, a new hard failure is ignored, so the
    // first hard message stays.
    if (m_runtime.connectionState == VpnConnectionState::error && hard &&
        VpnPlatformStage::looksLikeHardTerminalFailureMessage(m_runtime.lastError))
        co_return;

    // The flag is cleared on every exit: the switch path, the normal end, and the catch (there
    // only if the controller still exists). While it is set, the authFailure branch and fast-fail
    // paths do not start a second run.
    m_isHandlingError = true;
    try {
        AppLogger::warning(QStringLiteral("VPN connection error: ") + message, kCategory);
        const bool switchActive = m_locks.isOperationActive(VpnLockOperations::switchServer);
        m_runtime.lastError = message;
        m_runtime.errorMessage = message;

        // A non-hard error during a switch goes straight to "disconnected" with no "error" stage,
        // no force kill and no follow-up timer, leaving recovery to the switch.
        if (switchActive && !hard) {
            resetAfterError();
            if (m_callbacks.updateConnectionState)
                m_callbacks.updateConnectionState(VpnConnectionState::disconnected);
            handleVpnStateChange(VpnStage::disconnected, kOriginConnectionError);
            m_isHandlingError = false;
            co_return;
        }

        if (isAttemptInFlight()) {
            // The tunnel is killed only while an attempt is in flight. If the controller was
            // destroyed during the await, the coroutine returns without touching any member.
            co_await m_platform.forceKillVpn();
            if (!*alive)
                co_return;
        }

        resetAfterError();
        if (m_callbacks.updateConnectionState)
            m_callbacks.updateConnectionState(VpnConnectionState::error);
        handleVpnStateChange(VpnStage::error, kOriginCore);

        // The follow-up is restarted only outside a switch. It later moves "error" to
        // "disconnected" if nothing else has changed the state.
        m_errorFollowUpTimer.stop();
        if (!switchActive)
            m_errorFollowUpTimer.start(m_setup.timings.errorFollowUp);

        QVariantMap metadata;
        metadata.insert(QStringLiteral("connectionState"), connectionStateText());
        metadata.insert(QStringLiteral("error"), message);
        metadata.insert(QStringLiteral("selectedServer"), selectedServerName());
        // A second event after the one handleVpnStateChange published, this one carrying the error
        // text in its metadata.
        m_bus.publish(
            VpnStateChangedEvent(m_runtime.previousVpnState, m_runtime.vpnState, metadata));
        m_isHandlingError = false;
    } catch (...) {
        if (*alive)
            m_isHandlingError = false;
        throw;
    }
}

void VpnStateController::onErrorFollowUp()
{
    // If anything moved the state away from "error" in the meantime, the follow-up does nothing.
    if (m_runtime.connectionState != VpnConnectionState::error)
        return;
    m_runtime.isConnecting = false;
    m_runtime.isDisconnecting = false;
    if (m_callbacks.updateConnectionState)
        m_callbacks.updateConnectionState(VpnConnectionState::disconnected);
    handleVpnStateChange(VpnStage::disconnected, kOriginCore);
}

// The byte counts are parsed from the status's fields, and the connection duration is sent in
// microseconds.
void VpnStateController::handleStatusUpdate(const VpnStatus& status)
{
    m_runtime.bytesIn = parseVpnStatusByteCount(status.byteIn());
    m_runtime.bytesOut = parseVpnStatusByteCount(status.byteOut());
    m_bus.publish(ConnectionMetricsEvent(m_runtime.bytesIn, m_runtime.bytesOut,
                                         std::chrono::duration_cast<std::chrono::microseconds>(
                                             m_duration.connectionDurationAsDuration())));
}

void VpnStateController::onPlatformStage(const QString& raw)
{
    if (raw.isEmpty())
        return;
    const VpnPlatformStage parsed = VpnPlatformStage::parse(raw);
    const QString& stage = parsed.stage();
    const auto& reason = parsed.reason();
    // The log key combines stage, reason, vpnState and connection state, so a report repeated with
    // nothing changed is logged once in a row.
    const QString key = stage + QLatin1Char('|') + reason.value_or(QString()) + QLatin1Char('|') +
                        m_runtime.vpnState + QLatin1Char('|') + connectionStateText();
    if (key != m_lastStageLogKey) {
        m_lastStageLogKey = key;
        AppLogger::vpn(QStringLiteral("Platform stage event: %1 (normalized=%2%3 vpnState=%4 "
                                      "connectionState=%5)")
                           .arg(raw, stage,
                                reason ? QStringLiteral(" reason=") + *reason : QString(),
                                m_runtime.vpnState, connectionStateText()));
    }
    // Unrecognised stages, including "paused", are still forwarded. A name outside VpnStage::all()
    // is then applied as "error" by handleVpnStateChange.
    if (!isRecognisedPlatformStage(stage))
        AppLogger::vpn(QStringLiteral("Platform stage unrecognized (forwarding anyway): ") + raw);

    const bool hardReason = VpnPlatformStage::isHardTerminalFailure(reason);
    // session_expired clears any recorded error and does not store its detail.
    if (reason == QStringLiteral("session_expired")) {
        m_runtime.lastError.reset();
    } else if (const auto detail = parsed.errorDetail();
               detail && (isBlank(m_runtime.lastError) || hardReason)) {
        m_runtime.lastError = detail;
        m_runtime.errorMessage = detail;
    }

    const bool connectUnderWay = m_locks.isOperationActive(VpnLockOperations::connectVpn) ||
                                 m_locks.isOperationActive(VpnLockOperations::switchServer) ||
                                 m_runtime.isConnecting;
    // Fast fail happens only with a hard reason, no error handling running, a state not already
    // "error", and a connect, switch or isConnecting under way. Otherwise the stage goes through
    // the normal path. The message falls back from the detail to lastError to a generic text.
    if (hardReason && !m_isHandlingError &&
        m_runtime.connectionState != VpnConnectionState::error && connectUnderWay) {
        AppLogger::error(QStringLiteral("Hard terminal platform failure — failing connect fast "
                                        "(reason=%1)")
                             .arg(*reason),
                         kCategory);
        const QString error = parsed.errorDetail().value_or(
            m_runtime.lastError.value_or(QStringLiteral("VPN connection failed")));
        startDetached(handleConnectionError(error), QStringLiteral("VPN hard platform failure"));
        return;
    }
    handleVpnStateChange(stage, kOriginPlugin);
}

// Stream errors are only logged and do not change any state.
void VpnStateController::onPlatformStageError(const QString& error)
{
    AppLogger::error(QStringLiteral("VPN stage stream error: ") + error, kCategory);
    if (m_runtime.vpnState == VpnStage::authenticating)
        AppLogger::error(
            QStringLiteral("AUTHENTICATION ERROR: Stage stream error during authentication: ") +
                error,
            kCategory);
}

void VpnStateController::onServerSelection(const ServerSelectionEvent& event)
{
    // The catalog entry is used when findServer is set and knows the identifier, with missing
    // optional fields flattened to empty text or 0.
    std::optional<Server> found =
        m_setup.findServer ? m_setup.findServer(event.to()) : std::nullopt;
    Server server;
    if (found) {
        server.id = found->id;
        server.name = found->name;
        server.country = found->country;
        server.city = found->city.value_or(QString());
        server.flag = found->flag;
        server.flagUrl = found->flagUrl.value_or(QString());
        server.alias = found->alias;
        server.isActive = found->isActive;
        server.ping = found->ping.value_or(0);
        server.hostname = found->hostname.value_or(QString());
        server.ipAddress = found->ipAddress.value_or(QString());
        server.countryCode = found->countryCode.value_or(QString());
        server.port = found->port.value_or(0);
        server.protocol = found->protocol.value_or(QString());
    } else {
        const auto& metadata = event.metadata();
        const QString code = event.countryCode().value_or(QString());
        server.id = event.to();
        server.name = event.name();
        server.country = code.isEmpty() ? QString() : CountryUtils::getCountryNameFromCode(code);
        server.city = QString();
        server.flag = QString();
        server.flagUrl = QString();
        server.alias = metadata.value(QStringLiteral("serverAlias")).toString();
        server.isActive = metadata.value(QStringLiteral("isActive"), true).toBool();
        server.ping = 0;
        server.hostname = QString();
        server.ipAddress = QString();
        server.countryCode = code;
        server.port = 0;
        server.protocol = QString();
    }
    // Replaces the connected server and notifies listeners, but does not publish, commit or
    // persist.
    m_runtime.connectedServer = std::move(server);
    if (m_callbacks.notifyListeners)
        m_callbacks.notifyListeners();
}

void VpnStateController::onEvent(const AppEvent& event)
{
    // Dispatch is by dynamic type, and any other event is ignored.
    if (const auto* selection = dynamic_cast<const ServerSelectionEvent*>(&event)) {
        onServerSelection(*selection);
    } else if (const auto* started = dynamic_cast<const VpnServerSwitchStartedEvent*>(&event)) {
        m_runtime.isSwitchingServer = true;
        m_runtime.switchTargetServerId = started->to();
    } else if (dynamic_cast<const VpnServerSwitchCompletedEvent*>(&event)) {
        m_runtime.isSwitchingServer = false;
        m_runtime.switchTargetServerId.reset();
    }
}

void VpnStateController::setupListeners()
{
    // Stage stream errors are only logged, while status stream errors are also passed to
    // updateErrorState.
    m_stageSubscription =
        m_platform.vpnStageStream([this](const QString& raw) { onPlatformStage(raw); },
                                  [this](const QString& error) { onPlatformStageError(error); });
    m_statusSubscription = m_platform.vpnStatusStream([this](const VpnStatusEvent& event) {
        if (event.status)
            handleStatusUpdate(*event.status);
        if (event.error) {
            AppLogger::error(QStringLiteral("VPN status stream error: ") + *event.error, kCategory);
            if (m_callbacks.updateErrorState)
                m_callbacks.updateErrorState(event.error);
        }
    });
    m_eventSubscription = m_bus.subscribe([this](const AppEvent& event) { onEvent(event); });
}

// Resetting the log key makes the first stage after the next setupListeners log again.
void VpnStateController::disposeListeners()
{
    m_stageSubscription.cancel();
    m_statusSubscription.cancel();
    m_eventSubscription.cancel();
    m_deferredDisconnectTimer.stop();
    m_errorFollowUpTimer.stop();
    m_lastStageLogKey.reset();
}

} // namespace velmo
