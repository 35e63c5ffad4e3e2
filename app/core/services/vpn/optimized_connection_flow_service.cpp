/*
 * Polls the tunnel device's up flag on a repeating timer while a connect runs and, on the first up
 * reading, arms a single-shot timer that reads it again before calling the ready callback. `check`
 * works only while `m_phase` is "connecting"; `m_adapterSeenUp` stops it from re-arming the
 * confirmation until `confirm` sees the device down and clears the flag. The ready callback comes
 * from `initialize`; without it a confirmed device calls nothing. `startConnectionMonitoring`
 * resets the flag and phase, so each attempt can report once.
 */
#include "core/services/vpn/optimized_connection_flow_service.h"

#include "core/services/vpn/openvpn/local_open_vpn_names.h"
#include "core/utils/async_utils.h"
#include "core/utils/debug_trace.h"
#include "core/utils/uncaught_errors.h"

#include <QFile>

namespace velmo {

namespace {

const QString kSource = QStringLiteral("OptimizedConnectionFlow");
const QString kConnecting = QStringLiteral("connecting");
// The IFF_UP bit of the kernel's interface flags.
constexpr unsigned kIffUp = 0x1;

} // namespace

OptimizedConnectionFlowService::OptimizedConnectionFlowService(AdapterProbe probe, Timings timings)
    : ChangeNotifier(QStringLiteral("OptimizedConnectionFlowService")), m_probe(std::move(probe)),
      m_timings(timings)
{
    // With no probe given, the device's sysfs flags are read under /sys/class/net.
    if (!m_probe)
        m_probe = [] {
            return isDeviceUp(QStringLiteral("/sys/class/net"), LocalOpenVpnNames::tunnelDevice());
        };
    m_checkTimer.setInterval(m_timings.checkInterval);
    // Not single-shot, so `check` runs on every interval until the timer is stopped.
    QObject::connect(&m_checkTimer, &QTimer::timeout, [this] { check(); });
    m_confirmTimer.setSingleShot(true);
    m_confirmTimer.setInterval(m_timings.confirmDelay);
    QObject::connect(&m_confirmTimer, &QTimer::timeout, [this] { confirm(); });
}

OptimizedConnectionFlowService::~OptimizedConnectionFlowService() = default;

bool OptimizedConnectionFlowService::isDeviceUp(const QString& deviceRoot, const QString& device)
{
    // The path is `deviceRoot/device/flags`; a missing or unreadable file counts as down.
    QFile file(deviceRoot + '/' + device + QStringLiteral("/flags"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool ok = false;
    // The file holds hex text such as "1003": 0x1003 & 0x1 is 1, so up; "1002" is down, and text
    // that does not parse is down too.
    const unsigned flags = QString::fromLatin1(file.readAll()).trimmed().toUInt(&ok, 16);
    return ok && (flags & kIffUp) != 0;
}

void OptimizedConnectionFlowService::initialize(
    std::function<QCoro::Task<void>()> onEarlyConnection,
    std::function<void(const QString& stage)> onStage,
    std::function<QCoro::Task<void>()> onTapAdapterReady)
{
    m_onEarlyConnection = std::move(onEarlyConnection);
    m_onStage = std::move(onStage);
    m_onTapAdapterReady = std::move(onTapAdapterReady);
    debugTrace(QStringLiteral("🚀 Optimized connection flow service initialized"), kSource);
}

void OptimizedConnectionFlowService::startConnectionMonitoring()
{
    debugTrace(QStringLiteral("🚀 Starting optimized connection monitoring"), kSource);
    // Cleared so an up seen in an earlier attempt cannot suppress this attempt's report, and any
    // pending confirmation is dropped.
    m_adapterSeenUp = false;
    m_phase = kConnecting;
    m_confirmTimer.stop();
    debugTrace(QStringLiteral("🔄 Reset state for new connection attempt"), kSource);
    debugTrace(QStringLiteral("🔍 Starting optimized TAP adapter monitoring (2s intervals)"),
               kSource);
    // `start` on a running timer restarts its interval.
    m_checkTimer.start();
}

void OptimizedConnectionFlowService::check()
{
    // Ticks outside the connecting phase do nothing.
    if (m_phase != kConnecting)
        return;
    bool up = false;
    try {
        // A throwing probe is logged and the tick skipped; the next tick tries again.
        up = m_probe();
    } catch (...) {
        debugTrace(QStringLiteral("⚠️ Error checking TAP adapter readiness: ") +
                       describeException(std::current_exception()),
                   kSource);
        return;
    }
    // Only the first up reading arms the confirmation; later ones are ignored while the flag stays
    // set.
    if (!up || m_adapterSeenUp)
        return;
    m_adapterSeenUp = true;
    debugTrace(QStringLiteral("🎯 TAP adapter is ready and UP!"), kSource);
    m_confirmTimer.start();
}

void OptimizedConnectionFlowService::confirm()
{
    // A throwing probe here counts as down.
    bool up = false;
    try {
        up = m_probe();
    } catch (...) {
    }
    if (!up) {
        debugTrace(QStringLiteral("⚠️ TAP adapter became unstable, waiting for next check"),
                   kSource);
        // Clearing the flag lets the next `check` tick arm a fresh confirmation.
        m_adapterSeenUp = false;
        return;
    }
    debugTrace(QStringLiteral("✅ TAP adapter stability verified - calling ready callback"),
               kSource);
    // The flag stays set after success, so later ticks return early and the callback runs once per
    // monitoring start.
    if (m_onTapAdapterReady)
        startDetached(m_onTapAdapterReady(), QStringLiteral("TAP adapter ready"));
}

void OptimizedConnectionFlowService::stopConnectionMonitoring()
{
    debugTrace(QStringLiteral("🛑 Stopping optimized connection monitoring"), kSource);
    // Phase and seen-up flag are left as they are; `startConnectionMonitoring` resets them.
    m_checkTimer.stop();
    m_confirmTimer.stop();
    debugTrace(QStringLiteral("🛑 Stopped optimized connection monitoring"), kSource);
}

void OptimizedConnectionFlowService::dispose()
{
    // Timers are stopped before the notifier itself is disposed.
    stopConnectionMonitoring();
    ChangeNotifier::dispose();
}

} // namespace velmo
