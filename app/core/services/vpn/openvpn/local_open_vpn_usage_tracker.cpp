/*
 * Keeps running download and upload totals for the tunnel and publishes them through the engine's
 * callbacks. Each update, from the timer or after a baseline capture, reads the status file and,
 * while connected with a baseline, the device counters minus that baseline, then applies the
 * larger value per direction. Management pushes are applied directly. A total grows only by how
 * far a counter rises above the last one seen. A shared epoch, bumped by start, stop, reset and
 * destruction, makes an overtaken baseline capture give up after its pause.
 */
#include "core/services/vpn/openvpn/local_open_vpn_usage_tracker.h"

#include "core/services/vpn/openvpn/local_open_vpn_names.h"
#include "core/utils/async_utils.h"
#include "core/utils/debug_trace.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace velmo {

namespace {

const QString kSource = QStringLiteral("LocalOpenVpnUsageTracker");
// A status file is a few hundred bytes; a larger one is not OpenVPN's.
constexpr qint64 kStatusFileLimit = 1024 * 1024;

} // namespace

LocalOpenVpnUsageTracker::LocalOpenVpnUsageTracker(QString profileDir,
                                                   LocalOpenVpnUsageCallbacks callbacks,
                                                   const Clock& clock, DeviceReader readDevice,
                                                   Timings timings)
    : m_profileDir(std::move(profileDir)), m_callbacks(std::move(callbacks)), m_clock(clock),
      m_readDevice(std::move(readDevice)), m_timings(timings)
{
    if (!m_readDevice)
        m_readDevice = [] {
            return NetworkDeviceCounters::read(LocalOpenVpnNames::tunnelDevice());
        };
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        invokeGuarded(QStringLiteral("usage update"), [this] { updateUsageStats(); });
    });
}

LocalOpenVpnUsageTracker::~LocalOpenVpnUsageTracker()
{
    // The capture coroutine holds its own copy of the epoch pointer, so it still sees this bump
    // after the tracker is gone and returns after its current pause.
    ++*m_epoch;
}

void LocalOpenVpnUsageTracker::start()
{
    debugTrace(QStringLiteral("Starting usage tracking"), kSource);
    // Bumping before a new capture starts makes any older capture that is still pausing return
    // without storing a baseline.
    ++*m_epoch;
    m_work.start(captureDeviceBaselineAndUpdate(m_epoch), QStringLiteral("usage baseline"));
    m_timer.start(m_timings.updateInterval);
    m_callbacks.startTapHealthMonitoring();
}

void LocalOpenVpnUsageTracker::stop()
{
    ++*m_epoch;
    m_timer.stop();
}

void LocalOpenVpnUsageTracker::resetMetrics()
{
    // The cleared baseline keeps the device out of updates, leaving only the status file, until
    // start captures a new one.
    ++*m_epoch;
    m_downloadTotal = 0;
    m_uploadTotal = 0;
    m_lastDownloadCounter = 0;
    m_lastUploadCounter = 0;
    m_deviceBaseline.reset();
    debugTrace(QStringLiteral("Reset download/upload metrics to 0"), kSource);
}

void LocalOpenVpnUsageTracker::restartIfNeeded()
{
    if (!isConnected() || isActive())
        return;
    debugTrace(QStringLiteral("Usage tracking stopped while connected; restarting"), kSource);
    start();
}

void LocalOpenVpnUsageTracker::applyManagementByteCounts(qint64 bytesIn, qint64 bytesOut)
{
    applySessionCounters(bytesIn, bytesOut);
    emitStatus();
}

std::optional<OpenVpnByteCounters> LocalOpenVpnUsageTracker::readStatusFileBytes() const
{
    const QString path = QDir(m_profileDir).filePath(LocalOpenVpnNames::statusFile());
    QFile file(path);
    if (!file.exists()) {
        debugTrace(QStringLiteral("Status file not found: %1").arg(path), kSource);
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        debugTrace(QStringLiteral("Error reading status file bytes: %1").arg(file.errorString()),
                   kSource);
        return std::nullopt;
    }
    const QString text = QString::fromUtf8(file.read(kStatusFileLimit));
    return OpenVpnStatusByteParser::parseLines(text.split(QLatin1Char('\n')));
}

void LocalOpenVpnUsageTracker::updateUsageStats()
{
    std::optional<qint64> download;
    std::optional<qint64> upload;
    if (const auto fromFile = readStatusFileBytes()) {
        download = fromFile->download;
        upload = fromFile->upload;
    }
    // Device counters are used only while connected and once a baseline exists, and are taken
    // relative to that baseline.
    if (isConnected() && m_deviceBaseline) {
        if (const auto device = m_readDevice()) {
            const qint64 received = device->received - m_deviceBaseline->received;
            const qint64 sent = device->sent - m_deviceBaseline->sent;
            // A device made anew counts from 0 again; its difference says nothing.
            if (received >= 0)
                download = std::max(received, download.value_or(received));
            if (sent >= 0)
                upload = std::max(sent, upload.value_or(sent));
        }
    }
    // Nothing is applied unless both directions are known; the old totals still go out in the
    // record below.
    if (download && upload)
        applySessionCounters(*download, *upload);
    else if (m_downloadTotal == 0 && m_uploadTotal == 0)
        debugTrace(QStringLiteral("No usage bytes parsed yet; keeping existing totals"), kSource);
    emitStatus();
}

QCoro::Task<void>
LocalOpenVpnUsageTracker::captureDeviceBaselineAndUpdate(std::shared_ptr<quint64> epoch)
{
    const quint64 startedIn = *epoch;
    if (isConnected()) {
        const int attempts = m_timings.baselineAttempts;
        // With the defaults there are up to 8 reads, with a 400 ms pause before each retry, so
        // about 2.8 s at most; the loop stops at the first successful read.
        for (int attempt = 0; attempt < attempts && !m_deviceBaseline; ++attempt) {
            if (attempt > 0) {
                co_await delayFor(m_timings.baselineRetryPause);
                // A start, stop, reset or destruction during the pause changes the epoch, and the
                // capture then ends without an update.
                if (*epoch != startedIn)
                    co_return;
            }
            if (const auto device = m_readDevice()) {
                m_deviceBaseline = device;
                debugTrace(QStringLiteral("Captured TAP baseline download=%1 upload=%2")
                               .arg(device->received)
                               .arg(device->sent),
                           kSource);
            }
        }
    }
    updateUsageStats();
}

void LocalOpenVpnUsageTracker::applySessionCounters(qint64 download, qint64 upload)
{
    // Example: with a last counter of 100, a new 250 adds 150; a lower 80 adds nothing and leaves
    // the last counter at 100, so counting resumes only once a counter passes it.
    if (download > m_lastDownloadCounter) {
        m_downloadTotal += download - m_lastDownloadCounter;
        m_lastDownloadCounter = download;
    }
    if (upload > m_lastUploadCounter) {
        m_uploadTotal += upload - m_lastUploadCounter;
        m_lastUploadCounter = upload;
    }
}

void LocalOpenVpnUsageTracker::emitStatus()
{
    std::optional<QString> lastPacket;
    // The clock time in milliseconds is filled in only while connected; otherwise that field is
    // left empty.
    if (isConnected())
        lastPacket = QString::number(m_clock.nowMs());
    m_callbacks.publish(VpnStatus(QString::number(m_downloadTotal), QString::number(m_uploadTotal),
                                  std::nullopt, lastPacket));
}

bool LocalOpenVpnUsageTracker::isConnected() const
{
    return m_callbacks.state() == QLatin1String("connected");
}

} // namespace velmo
