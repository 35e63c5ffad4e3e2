/*
 * Classifies an incoming "disconnected" stage by reading the operation locks and the runtime
 * record, without writing either. evaluateDisconnected is the entry point. It gathers the lock,
 * intent, teardown and hard-failure flags, then picks an outcome through a fixed order of checks.
 * hasConnectingIntent and shouldSuppressSwitchTransientState serve as its helpers, and
 * isConnectingStage is a separate stage test.
 */
#include "core/services/vpn/vpn_state_disconnect_hysteresis.h"

#include "core/managers/unified_lock_service.h"
#include "core/services/vpn/vpn_lock_operations.h"
#include "core/services/vpn/vpn_runtime_state.h"

namespace velmo {

namespace {

const QString kOriginConnectionError = QStringLiteral("connection_error");
const QString kOriginHysteresis = QStringLiteral("hysteresis");

} // namespace

bool VpnStateDisconnectHysteresis::shouldSuppressSwitchTransientState(
    const UnifiedLockService& locks, const Timings& timings)
{
    // With no switch lock held there is nothing to mask, so the transient state is let through.
    if (!locks.isOperationActive(VpnLockOperations::switchServer))
        return false;
    const auto age = locks.getOperationDuration(VpnLockOperations::switchServer);
    // An unknown age counts as still inside the mask. The bound is inclusive: with the default 30
    // s mask, a switch aged exactly 30000 ms still suppresses and one aged 30001 ms does not.
    return !age || *age <= timings.switchTransientMask;
}

bool VpnStateDisconnectHysteresis::hasConnectingIntent(const UnifiedLockService& locks,
                                                       const VpnRuntimeState& runtime)
{
    // Either lock, or the runtime's own connecting flag, counts as intent to connect.
    return locks.isOperationActive(VpnLockOperations::connectVpn) ||
           locks.isOperationActive(VpnLockOperations::switchServer) || runtime.isConnecting;
}

bool VpnStateDisconnectHysteresis::isConnectingStage(const QString& stage)
{
    return stage == VpnStage::connecting || stage == VpnStage::prepare ||
           stage == VpnStage::waitConnection || stage == VpnStage::authenticating ||
           stage == VpnStage::reconnect;
}

VpnDisconnectHysteresisOutcome VpnStateDisconnectHysteresis::evaluateDisconnected(
    const UnifiedLockService& locks, const QString& stage, const QString& origin,
    const VpnRuntimeState& runtime, const Timings& timings)
{
    using Outcome = VpnDisconnectHysteresisOutcome;
    // Only a "disconnected" stage is judged; every other stage is applied as it is.
    if (stage != VpnStage::disconnected)
        return Outcome::proceed;

    const bool connectLock = locks.isOperationActive(VpnLockOperations::connectVpn);
    const bool switchLock = locks.isOperationActive(VpnLockOperations::switchServer);
    const bool intent = hasConnectingIntent(locks, runtime);
    const bool teardown =
        runtime.isDisconnecting || runtime.connectCancelRequested || runtime.isForceDisconnecting;
    // lastError is preferred over errorMessage when set, and the chosen text decides whether the
    // failure is terminal.
    const bool hardFailure = VpnPlatformStage::looksLikeHardTerminalFailureMessage(
        runtime.lastError ? runtime.lastError : runtime.errorMessage);

    // A disconnect whose origin is a connection error is always applied, before any lock is looked
    // at.
    if (origin == kOriginConnectionError)
        return Outcome::proceed;
    // Example: the connect lock is held, no teardown is under way and the state was
    // authenticating, so the result is authFailure even though intent is present.
    if (connectLock && !teardown && (runtime.vpnState == VpnStage::authenticating || hardFailure))
        return Outcome::authFailure;
    // A disconnect with no intent to connect, or one that arrives during a teardown, is treated as
    // real and applied.
    if (!intent || teardown)
        return Outcome::proceed;
    if (switchLock && !shouldSuppressSwitchTransientState(locks, timings))
        return Outcome::proceed;
    // A disconnect tagged with the hysteresis origin is ignored outright; any other origin is
    // deferred to a timer.
    return origin == kOriginHysteresis ? Outcome::suppress : Outcome::deferTimer;
}

} // namespace velmo
