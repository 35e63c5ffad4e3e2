/*
 * Starts the connect half of a server switch and watches that it really begins.
 * SwitchReconnectKickoff::run clears a cancel flag left by a non-user disconnect, stops when the
 * user cancelled or the run was aborted, frees connect and disconnect locks that an idle engine
 * still holds, then issues one seamless connect whose failure fails the run's `connected`
 * completer. SwitchReconnectWatchdog schedules two single-shot checks after timings.watchdogDelay:
 * one reissues the connect when the engine shows no activity or holds a stale lock, the other
 * forces a connect when no kickoff was observed at all. SwitchReconnectEngineLocks is the snapshot
 * of engine flags and lock ages both checks read. The kickoffStarted, needsRetry, inFlight and
 * aborted flags on the shared SwitchRunContext keep these paths from starting duplicate connects.
 */
#include "core/services/vpn/switching/switch_reconnect_kickoff.h"

#include "core/managers/unified_lock_service.h"
#include "core/models/switch_phase.h"
#include "core/services/vpn/switching/switch_run_support.h"
#include "core/services/vpn/switching/switch_ui_coordinator.h"
#include "core/services/vpn/switching/switch_vpn_port.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "core/services/vpn/vpn_lock_operations.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"

#include <QCoreApplication>
#include <QTimer>

namespace velmo {

using switch_run::boolText;
using switch_run::kCategory;

namespace {

// Age of a held lock, or nothing when the lock is not active or either lock query throws; a
// missing age makes isStale false.
std::optional<std::chrono::milliseconds> liveLockAge(const UnifiedLockService& locks,
                                                     const QString& operation)
{
    try {
        if (!locks.isOperationActive(operation))
            return std::nullopt;
        return locks.getOperationDuration(operation);
    } catch (...) {
        return std::nullopt;
    }
}

// A lock is stale only when it is held while the engine is neither connecting nor disconnecting
// and its known age exceeds kStaleAfter; a lock held during an active connect is never stale
// however old it is.
bool isStale(bool live, bool connecting, bool disconnecting,
             const std::optional<std::chrono::milliseconds>& age)
{
    return live && !connecting && !disconnecting && age &&
           *age > SwitchReconnectEngineLocks::kStaleAfter;
}

// A missing age prints as 0, in the milliseconds the log texts label it with.
QString ageText(const std::optional<std::chrono::milliseconds>& age)
{
    return QString::number(age ? age->count() : 0);
}

// A seamless connect for the run; a failure of the call itself ends the run's wait.
void startTrackedKickoff(const SwitchRunParts& parts,
                         const std::shared_ptr<SwitchRunContext>& context,
                         Completer<void> connected, QString fulfilledLog, QString errorLog)
{
    // Success only logs, and only when fulfilledLog is non-empty; the completer is left alone. On
    // failure it is failed with the same exception pointer that is logged.
    switch_run::kickoffSeamless(
        parts, context, [connected, fulfilledLog, errorLog](std::exception_ptr failure) mutable {
            if (!failure) {
                if (!fulfilledLog.isEmpty())
                    AppLogger::info(fulfilledLog, kCategory);
                return;
            }
            AppLogger::error(errorLog, kCategory, describeException(failure));
            connected.fail(failure);
        });
}

} // namespace

bool SwitchReconnectEngineLocks::staleConnectLock() const
{
    return isStale(connectLockLive, connecting, disconnecting, connectLockAge);
}

bool SwitchReconnectEngineLocks::staleDisconnectLock() const
{
    return isStale(disconnectLockLive, connecting, disconnecting, disconnectLockAge);
}

// Live flags and ages come from separate calls, so a lock that ends between them, or an age query
// that throws, leaves live true with no age; such a lock is not treated as stale.
SwitchReconnectEngineLocks SwitchReconnectEngineLocks::read(const SwitchVpnPort& vpn,
                                                            const UnifiedLockService& locks)
{
    SwitchReconnectEngineLocks snapshot;
    snapshot.connecting = vpn.isConnecting();
    snapshot.disconnecting = vpn.isDisconnecting();
    snapshot.connectLockLive = locks.isOperationActive(VpnLockOperations::connectVpn);
    snapshot.disconnectLockLive = locks.isOperationActive(VpnLockOperations::disconnectVpn);
    snapshot.connectLockAge = liveLockAge(locks, VpnLockOperations::connectVpn);
    snapshot.disconnectLockAge = liveLockAge(locks, VpnLockOperations::disconnectVpn);
    return snapshot;
}

// Returns false only when the user cancelled or the run is already aborted; true means a connect
// was issued or one was already under way. The non-user cancel flag is cleared before the cancel
// check so that only a user cancel stops the run, and the hard reconnect runs before the
// duplicate-kickoff test.
QCoro::Task<bool> SwitchReconnectKickoff::run(std::shared_ptr<SwitchRunContext> context,
                                              Completer<void> connected)
{
    SwitchVpnPort& vpn = *m_parts.deps->vpnService;
    UnifiedLockService& locks = *m_parts.locks;
    AppLogger::info(QStringLiteral("SwitchToServer: Event subscriptions ready; invoking connect"),
                    kCategory);
    AppLogger::vpn(QStringLiteral("SwitchToServer: Event subscriptions ready; invoking connect"));
    // Logging and arming the kill switch for the gap share one try: if any of it throws, the rest
    // of the block is skipped silently and the connect still goes ahead.
    try {
        const auto switchAge = liveLockAge(locks, VpnLockOperations::switchServer);
        // The switch lock age is logged in whole seconds by integer division, e.g. 2500 ms shows
        // as 2, and as 0 when the lock is not held.
        AppLogger::info(
            QStringLiteral("SwitchToServer: Lock snapshot (SWITCH_SERVER=%1 age=%2s "
                           "CONNECT_VPN=%3 DISCONNECT_VPN=%4)")
                .arg(boolText(locks.isOperationActive(VpnLockOperations::switchServer)),
                     QString::number(switchAge ? switchAge->count() / 1000 : 0),
                     boolText(locks.isOperationActive(VpnLockOperations::connectVpn)),
                     boolText(locks.isOperationActive(VpnLockOperations::disconnectVpn))),
            kCategory);
        co_await m_parts.killSwitch->armForSwitchGap(QStringLiteral("reconnect"));
        AppLogger::info(
            QStringLiteral("SwitchToServer: Gate snapshot (switchLock=%1 connectLock=%2 "
                           "connecting=%3 disconnecting=%4 state=%5)")
                .arg(boolText(locks.isOperationActive(VpnLockOperations::switchServer)),
                     boolText(locks.isOperationActive(VpnLockOperations::connectVpn)),
                     boolText(vpn.isConnecting()), boolText(vpn.isDisconnecting()),
                     vpnConnectionStateText(vpn.connectionState())),
            kCategory);
    } catch (...) {
    }

    clearPreservedCancelFlag();
    if (shouldAbortForUserCancel(context))
        co_return false;

    tryHardReconnect(context, connected);
    AppLogger::info(QStringLiteral("SwitchToServer: Starting CONNECT_VPN kickoff (expect "
                                   "allowConcurrent=true while SWITCH_SERVER active)"),
                    kCategory);

    SwitchReconnectWatchdog watchdog(m_parts);
    // A started kickoff is repeated only when it asked for a retry and nothing is in flight, holds
    // the connect lock or is connecting; otherwise only the observation check is scheduled and no
    // new connect is issued.
    if (context->kickoffStarted) {
        if (!context->needsRetry || context->inFlight ||
            locks.isOperationActive(VpnLockOperations::connectVpn) || vpn.isConnecting()) {
            AppLogger::info(QStringLiteral("SwitchToServer: Connect kickoff already started "
                                           "earlier — skipping duplicate kickoff"),
                            kCategory);
            watchdog.scheduleKickoffObservation(context);
            co_return true;
        }
        AppLogger::info(QStringLiteral("SwitchToServer: Connect kickoff re-arm after transient "
                                       "seamless failure"),
                        kCategory);
        // Clearing both flags re-arms the run for the fresh kickoff below.
        context->kickoffStarted = false;
        context->needsRetry = false;
    }
    kickoffConnect(context, connected,
                   QStringLiteral("SwitchToServer: switchConnect.connectSeamless fulfilled"),
                   QStringLiteral("SwitchToServer: switchConnect.connectSeamless immediate error"));
    watchdog.schedulePostKickoffCheck(connected, context);
    watchdog.scheduleKickoffObservation(context);
    co_return true;
}

void SwitchReconnectKickoff::kickoffConnect(const std::shared_ptr<SwitchRunContext>& context,
                                            Completer<void> connected, const QString& fulfilledLog,
                                            const QString& errorLog)
{
    startTrackedKickoff(m_parts, context, std::move(connected), fulfilledLog, errorLog);
}

// Acts only while this switch is still the active one, the engine is idle, a connect or disconnect
// lock is still held and no kickoff has started; it releases whichever of those locks is held and
// issues the connect itself. Anything thrown, including by the kickoff call, fails `connected`.
void SwitchReconnectKickoff::tryHardReconnect(const std::shared_ptr<SwitchRunContext>& context,
                                              Completer<void> connected)
{
    try {
        SwitchVpnPort& vpn = *m_parts.deps->vpnService;
        UnifiedLockService& locks = *m_parts.locks;
        const bool connectLock = locks.isOperationActive(VpnLockOperations::connectVpn);
        const bool disconnectLock = locks.isOperationActive(VpnLockOperations::disconnectVpn);
        if (!switch_run::isSwitchContextActive(m_parts, context->switchId) || vpn.isConnecting() ||
            vpn.isDisconnecting() || !(connectLock || disconnectLock) || context->kickoffStarted)
            return;
        AppLogger::info(QStringLiteral("SwitchToServer: HardReconnect → engine idle but "
                                       "lingering locks present (CONNECT=%1 DISCONNECT=%2)")
                            .arg(boolText(connectLock), boolText(disconnectLock)),
                        kCategory);
        if (connectLock)
            switch_run::releaseQuietly(m_parts, VpnLockOperations::connectVpn);
        if (disconnectLock)
            switch_run::releaseQuietly(m_parts, VpnLockOperations::disconnectVpn);
        kickoffConnect(context, connected,
                       QStringLiteral("SwitchToServer: HardReconnect kickoff fulfilled"),
                       QStringLiteral("SwitchToServer: HardReconnect kickoff immediate error"));
    } catch (...) {
        AppLogger::error(QStringLiteral("SwitchToServer: HardReconnect kickoff threw"), kCategory,
                         describeException(std::current_exception()));
        connected.fail(std::current_exception());
    }
}

// Clears the connect-cancel flag only when it is set and the last disconnect did not come from the
// user, so a cancel left from a non-user disconnect does not block the new connect; errors are
// ignored.
void SwitchReconnectKickoff::clearPreservedCancelFlag()
{
    try {
        SwitchVpnPort& vpn = *m_parts.deps->vpnService;
        const std::optional<QString> origin = vpn.lastDisconnectOrigin();
        if (!vpn.connectCancelRequested() || UnifiedVpnService::isUserDisconnectOrigin(origin))
            return;
        AppLogger::info(QStringLiteral("SwitchToServer: Clearing preserved cancel flag "
                                       "(lastOrigin=%1) before connect kickoff")
                            .arg(origin.value_or(QStringLiteral("null"))),
                        kCategory);
        vpn.clearConnectCancelFlag();
    } catch (...) {
    }
}

// True when the user cancelled or the run was already aborted; a throwing query counts as no
// cancel. On true it reports the switch as failed with reason user_cancel, unwinds feedback, phase
// and mask in that order, and releases the switch and connect locks.
bool SwitchReconnectKickoff::shouldAbortForUserCancel(
    const std::shared_ptr<SwitchRunContext>& context)
{
    std::optional<QString> origin;
    try {
        SwitchVpnPort& vpn = *m_parts.deps->vpnService;
        origin = vpn.lastDisconnectOrigin();
        if (!switch_run::isUserCancel(vpn) && !context->aborted)
            return false;
    } catch (...) {
        return false;
    }
    AppLogger::info(QStringLiteral("SwitchToServer: explicit user cancel before connect kickoff "
                                   "→ skipping connect (origin=%1)")
                        .arg(origin.value_or(QStringLiteral("null"))),
                    kCategory);
    // Set even for a user cancel, so maybeForceFallbackKickoff also skips this run later.
    context->aborted = true;
    m_parts.ui->emitSwitchCompleted(context->target.id, false, std::nullopt,
                                    QStringLiteral("user_cancel"));
    m_parts.ui->stopConnectingFeedback();
    m_parts.ui->updatePhase(SwitchPhase::finalizing);
    m_parts.ui->clearSwitchMask();
    switch_run::releaseQuietly(m_parts, VpnLockOperations::switchServer);
    switch_run::releaseQuietly(m_parts, VpnLockOperations::connectVpn);
    return true;
}

// The timer holds a pointer to m_parts, not a copy, so the parts must outlive watchdogDelay; the
// timer is tied to timerScope, else the application object, and Qt drops the call if that object
// is destroyed first.
void SwitchReconnectWatchdog::schedulePostKickoffCheck(Completer<void> connected,
                                                       std::shared_ptr<SwitchRunContext> context)
{
    try {
        const SwitchRunParts* parts = &m_parts;
        QObject* scope = m_parts.timerScope ? m_parts.timerScope : QCoreApplication::instance();
        QTimer::singleShot(m_parts.timings.watchdogDelay, scope, [parts, connected, context] {
            SwitchReconnectWatchdog(*parts).runPostKickoffCheck(connected, context);
        });
    } catch (...) {
    }
}

// Same scheduling as the post-kickoff check, but any exception from the check is swallowed inside
// the timer callback.
void SwitchReconnectWatchdog::scheduleKickoffObservation(std::shared_ptr<SwitchRunContext> context)
{
    try {
        const SwitchRunParts* parts = &m_parts;
        QObject* scope = m_parts.timerScope ? m_parts.timerScope : QCoreApplication::instance();
        QTimer::singleShot(m_parts.timings.watchdogDelay, scope, [parts, context] {
            try {
                SwitchReconnectWatchdog(*parts).runKickoffObservation(context);
            } catch (...) {
            }
        });
    } catch (...) {
    }
}

// Does nothing once another switch has taken over or `connected` has completed. A fully idle
// engine with no locks gets the connect reissued; otherwise a stale connect lock, then a stale
// disconnect lock, leads to a fallback, each branch's flags choosing which lock is released. A
// live lock that is not stale is left alone.
void SwitchReconnectWatchdog::runPostKickoffCheck(Completer<void> connected,
                                                  const std::shared_ptr<SwitchRunContext>& context)
{
    if (m_parts.session->activeSwitchId != context->switchId || connected.isCompleted())
        return;
    const SwitchReconnectEngineLocks locks =
        SwitchReconnectEngineLocks::read(*m_parts.deps->vpnService, *m_parts.locks);
    if (!locks.connecting && !locks.disconnecting && !locks.connectLockLive &&
        !locks.disconnectLockLive) {
        fallbackKickoff(connected, context,
                        {QStringLiteral("Connect watchdog → no activity detected; issuing "
                                        "fallback kickoff"),
                         QStringLiteral("Fallback kickoff invoked successfully"),
                         QStringLiteral("Fallback kickoff failed")});
    } else if (locks.staleConnectLock()) {
        fallbackKickoff(connected, context,
                        {QStringLiteral("Connect watchdog → stale CONNECT_VPN lock detected "
                                        "(duration=%1ms). Releasing lock and attempting "
                                        "fallback.")
                             .arg(ageText(locks.connectLockAge)),
                         QStringLiteral("Fallback kickoff after stale lock release invoked "
                                        "successfully"),
                         QStringLiteral("Fallback kickoff after stale lock release failed"), true,
                         false});
    } else if (locks.staleDisconnectLock()) {
        fallbackKickoff(connected, context,
                        {QStringLiteral("Connect watchdog → stale DISCONNECT_VPN lock detected "
                                        "(duration=%1ms). Releasing lock and attempting "
                                        "fallback connect.")
                             .arg(ageText(locks.disconnectLockAge)),
                         QStringLiteral("Fallback kickoff after stale DISCONNECT_VPN release "
                                        "invoked successfully"),
                         QStringLiteral("Fallback kickoff after stale DISCONNECT_VPN release "
                                        "failed"),
                         false, true});
    }
}

// Skipped when a kickoff already started and has not asked for a retry, so a watchdog never
// doubles a running connect. Locks are released before the new kickoff is issued, and a pending
// needsRetry is consumed by clearing both flags.
void SwitchReconnectWatchdog::fallbackKickoff(Completer<void> connected,
                                              const std::shared_ptr<SwitchRunContext>& context,
                                              const Fallback& fallback)
{
    if (context->kickoffStarted && !context->needsRetry) {
        AppLogger::info(QStringLiteral("SwitchToServer: skipping fallback kickoff — connect "
                                       "already started for switch"),
                        kCategory);
        return;
    }
    AppLogger::info(QStringLiteral("SwitchToServer: ") + fallback.message, kCategory);
    if (fallback.releaseConnectLock)
        switch_run::releaseQuietly(m_parts, VpnLockOperations::connectVpn);
    if (fallback.releaseDisconnectLock)
        switch_run::releaseQuietly(m_parts, VpnLockOperations::disconnectVpn);
    if (context->needsRetry) {
        context->kickoffStarted = false;
        context->needsRetry = false;
    }
    startTrackedKickoff(m_parts, context, std::move(connected),
                        QStringLiteral("SwitchToServer: ") + fallback.successText,
                        QStringLiteral("SwitchToServer: ") + fallback.failureText);
}

// A connect counts as observed when the engine is connecting or the connect lock is held; only
// when neither holds is the snapshot logged and a forced fallback considered.
void SwitchReconnectWatchdog::runKickoffObservation(
    const std::shared_ptr<SwitchRunContext>& context)
{
    SwitchVpnPort& vpn = *m_parts.deps->vpnService;
    UnifiedLockService& locks = *m_parts.locks;
    if (vpn.isConnecting() || locks.isOperationActive(VpnLockOperations::connectVpn))
        return;
    AppLogger::info(QStringLiteral("SwitchToServer: Reconnect watchdog — no connect kickoff "
                                   "observed within 1s"),
                    kCategory);
    AppLogger::info(QStringLiteral("SwitchToServer: Watchdog snapshot (cancel=%1 lastOrigin=%2 "
                                   "SWITCH_SERVER=%3 CONNECT_VPN=%4 DISCONNECT_VPN=%5 state=%6)")
                        .arg(boolText(vpn.connectCancelRequested()),
                             vpn.lastDisconnectOrigin().value_or(QStringLiteral("null")),
                             boolText(locks.isOperationActive(VpnLockOperations::switchServer)),
                             boolText(locks.isOperationActive(VpnLockOperations::connectVpn)),
                             boolText(locks.isOperationActive(VpnLockOperations::disconnectVpn)),
                             vpnConnectionStateText(vpn.connectionState())),
                    kCategory);
    maybeForceFallbackKickoff(context);
}

// Same rule as clearPreservedCancelFlag but without its own try; a throw here reaches the catch in
// the observation timer callback.
void SwitchReconnectWatchdog::clearNonUserCancelFlag()
{
    SwitchVpnPort& vpn = *m_parts.deps->vpnService;
    const std::optional<QString> origin = vpn.lastDisconnectOrigin();
    if (!vpn.connectCancelRequested() || UnifiedVpnService::isUserDisconnectOrigin(origin))
        return;
    AppLogger::info(QStringLiteral("SwitchToServer: Watchdog clearing preserved cancel before "
                                   "fallback kickoff (lastOrigin=%1)")
                        .arg(origin.value_or(QStringLiteral("null"))),
                    kCategory);
    vpn.clearConnectCancelFlag();
}

// Lock and switch state are read before the non-user cancel flag is cleared, cancel after it. A
// user cancel or aborted run stops here. An unarmed run, with nothing in flight and no kickoff
// started short of a retry request, gets a connect when no disconnect lock is held; a stale
// disconnect lock is released and forces a connect even when the run is armed. These kickoffs pass
// no completer, unlike startTrackedKickoff.
void SwitchReconnectWatchdog::maybeForceFallbackKickoff(
    const std::shared_ptr<SwitchRunContext>& context)
{
    SwitchVpnPort& vpn = *m_parts.deps->vpnService;
    UnifiedLockService& locks = *m_parts.locks;
    const bool switchLock = locks.isOperationActive(VpnLockOperations::switchServer);
    const bool disconnectLock = locks.isOperationActive(VpnLockOperations::disconnectVpn);
    const bool switchActive = switch_run::isSwitchContextActive(m_parts, context->switchId);
    clearNonUserCancelFlag();
    const bool cancel = vpn.connectCancelRequested();
    const SwitchReconnectEngineLocks engine = SwitchReconnectEngineLocks::read(vpn, locks);
    if (switch_run::isUserCancel(vpn) || context->aborted) {
        AppLogger::info(QStringLiteral("SwitchToServer: Watchdog skip fallback — user cancel / "
                                       "aborted"),
                        kCategory);
        return;
    }
    const bool armed = context->inFlight || (context->kickoffStarted && !context->needsRetry);
    if (switchActive && !disconnectLock && !cancel && !armed) {
        AppLogger::info(QStringLiteral("SwitchToServer: Watchdog initiating fallback connect "
                                       "kickoff (under SWITCH_SERVER)"),
                        kCategory);
        switch_run::kickoffSeamless(m_parts, context);
        return;
    }
    if (switchActive && engine.staleDisconnectLock() && !cancel) {
        AppLogger::info(QStringLiteral("SwitchToServer: Watchdog detected stale DISCONNECT_VPN "
                                       "lock (duration=%1ms) → releasing lock and forcing "
                                       "fallback kickoff")
                            .arg(ageText(engine.disconnectLockAge)),
                        kCategory);
        switch_run::releaseQuietly(m_parts, VpnLockOperations::disconnectVpn);
        context->kickoffStarted = false;
        context->needsRetry = false;
        switch_run::kickoffSeamless(m_parts, context);
        return;
    }
    // Reached when the switch is no longer active, a cancel is still set, or the run is armed or
    // holds a disconnect lock that is not stale.
    AppLogger::info(QStringLiteral("SwitchToServer: Watchdog fallback conditions not met "
                                   "(switchActive=%1 connectLock=%2 disconnectLock=%3 cancel=%4 "
                                   "switchContext=%5 alreadyArmed=%6)")
                        .arg(boolText(switchLock), boolText(engine.connectLockLive),
                             boolText(disconnectLock), boolText(cancel), boolText(switchActive),
                             boolText(armed)),
                    kCategory);
}

} // namespace velmo
