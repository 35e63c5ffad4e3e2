/*
 * Decides when adapter-monitor and engine stage signals may move the connection state forward.
 * Each entry point first checks the runtime record and the lock service for a teardown intent or a
 * user connect in flight. It then confirms with the platform before it reports "connected" through
 * the owner's stage callback. An optimistic "connected" from a stage string arms a one-shot timer
 * whose recheck falls back to "connecting" if the tunnel is not really up.
 */
#include "core/services/vpn/unified_vpn_state_progression.h"

#include "core/managers/unified_lock_service.h"
#include "core/models/vpn_platform_stage.h"
#include "core/services/vpn/platform_vpn_service.h"
#include "core/services/vpn/vpn_lock_operations.h"
#include "core/services/vpn/vpn_runtime_state.h"
#include "core/utils/async_utils.h"
#include "core/utils/logging/app_logger.h"

namespace velmo {

namespace {

const QString kOriginCore = QStringLiteral("core");

} // namespace

UnifiedVpnStateProgression::UnifiedVpnStateProgression(
    VpnRuntimeState& runtime, UnifiedLockService& locks, PlatformVpnService& platform,
    StageHandler handleVpnStateChange,
    std::function<void(VpnConnectionState)> updateConnectionState,
    std::function<void()> notifyListeners, std::function<QCoro::Task<bool>()> isActuallyConnected,
    Timings timings)
    : m_runtime(runtime), m_locks(locks), m_platform(platform),
      m_handleVpnStateChange(std::move(handleVpnStateChange)),
      m_updateConnectionState(std::move(updateConnectionState)),
      m_notifyListeners(std::move(notifyListeners)),
      m_isActuallyConnected(std::move(isActuallyConnected)), m_timings(timings)
{
    // Single-shot, so each optimistic "connected" arms one check; starting it again pushes the
    // deadline out instead of stacking checks.
    m_connectedRecheck.setSingleShot(true);
    m_connectedRecheck.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_connectedRecheck, &QTimer::timeout, [this] {
        // Runs the check detached because a timer slot cannot await; the alive flag inside the
        // coroutine covers destruction mid-check.
        startDetached(recheckOptimisticConnected(), QStringLiteral("optimistic connected check"));
    });
}

UnifiedVpnStateProgression::~UnifiedVpnStateProgression()
{
    *m_alive = false;
}

bool UnifiedVpnStateProgression::hasTeardownIntent() const
{
    return m_runtime.connectCancelRequested || m_runtime.isDisconnecting ||
           m_runtime.isForceDisconnecting;
}

bool UnifiedVpnStateProgression::isUserConnectInProgress() const
{
    return m_locks.isOperationActive(VpnLockOperations::connectVpn) || m_runtime.isConnecting ||
           isConnectingConnectionState(m_runtime.connectionState);
}

bool UnifiedVpnStateProgression::shouldAllowProgressionDuringTeardown() const
{
    return m_locks.isOperationActive(VpnLockOperations::switchServer) ||
           m_runtime.isSwitchingServer || isUserConnectInProgress();
}

QCoro::Task<void> UnifiedVpnStateProgression::handleTapAdapterReady()
{
    // Copied before any await, so the flag can still be read after this object is gone.
    const auto alive = m_alive;
    // Teardown intent blocks the event unless ignoring it would stall a server switch or a user
    // connect.
    if (!shouldAllowProgressionDuringTeardown() && hasTeardownIntent()) {
        AppLogger::vpn(QStringLiteral("TapAdapterReady: ignored due to cancel/disconnect intent"));
        co_return;
    }
    const auto state = m_runtime.connectionState;
    if (state == VpnConnectionState::connecting || state == VpnConnectionState::preparing) {
        try {
            // Confirms with the platform before claiming "connected"; a false answer, a thrown
            // error (swallowed below) or destruction meanwhile leaves the state as it was.
            const bool connected = co_await m_isActuallyConnected();
            if (!*alive || !connected)
                co_return;
            m_handleVpnStateChange(VpnStage::connected, QStringLiteral("tap_ready"));
            co_await m_platform.restartUsageTrackingIfNeeded();
        } catch (...) {
        }
    } else if (state == VpnConnectionState::disconnected) {
        if (hasTeardownIntent()) {
            AppLogger::vpn(QStringLiteral(
                "TapAdapterReady: staying disconnected (cancel/disconnect intent active)"));
            co_return;
        }
        // The monitor keeps watching after a failed connect, and a device that stays up
        // (made once, kept) is no connect: only an attempt in flight may move on.
        if (!isUserConnectInProgress()) {
            AppLogger::vpn(
                QStringLiteral("TapAdapterReady: staying disconnected (no connect in flight)"));
            co_return;
        }
        // Moves only to connecting: a ready adapter shows that the attempt progressed, not that
        // the tunnel carries traffic.
        m_updateConnectionState(VpnConnectionState::connecting);
        m_notifyListeners();
    }
}

QCoro::Task<void> UnifiedVpnStateProgression::handleEarlyConnectionDetected()
{
    const auto alive = m_alive;
    try {
        if (!shouldAllowProgressionDuringTeardown() && hasTeardownIntent()) {
            AppLogger::vpn(
                QStringLiteral("EarlyConnectionDetected: ignored due to cancel/disconnect intent"));
            co_return;
        }
        const bool switching = m_locks.isOperationActive(VpnLockOperations::switchServer) ||
                               m_runtime.isSwitchingServer;
        // During a switch, an early connection with no user connect in flight is taken as
        // belonging to the teardown and is dropped.
        if (switching && !isUserConnectInProgress()) {
            AppLogger::vpn(
                QStringLiteral("EarlyConnectionDetected: ignored during server switch teardown"));
            co_return;
        }
        const bool connected = co_await m_isActuallyConnected();
        if (*alive && connected)
            m_handleVpnStateChange(VpnStage::connected, QStringLiteral("early_connection"));
    } catch (...) {
    }
}

void UnifiedVpnStateProgression::updateVpnStateOptimizedString(const QString& stage)
{
    // Case-folded, so "Connected" matches too; any other text, including an empty one, drops the
    // state to disconnected.
    const QString lower = stage.toLower();
    if (lower == VpnStage::connecting || lower == VpnStage::connected ||
        lower == VpnStage::disconnecting || lower == VpnStage::disconnected) {
        m_handleVpnStateChange(lower, kOriginCore);
        // The engine's "connected" is applied at once and verified after
        // m_timings.connectedRecheck, 1200 ms by default.
        if (lower == VpnStage::connected)
            m_connectedRecheck.start(m_timings.connectedRecheck);
        return;
    }
    m_updateConnectionState(VpnConnectionState::disconnected);
    m_notifyListeners();
}

QCoro::Task<void> UnifiedVpnStateProgression::recheckOptimisticConnected()
{
    const auto alive = m_alive;
    if (m_runtime.connectionState != VpnConnectionState::connected)
        co_return;
    const bool connected = co_await m_isActuallyConnected();
    if (!*alive)
        co_return;
    const QString platformState = co_await m_platform.getCurrentState();
    // Either the direct check or the platform's stage reporting connected keeps the state; only
    // when both disagree does it step back to connecting.
    if (!*alive || connected || platformState == VpnStage::connected)
        co_return;
    m_handleVpnStateChange(VpnStage::connecting, kOriginCore);
}

} // namespace velmo
