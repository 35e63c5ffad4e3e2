/*
 * Coordinates the app log and the OpenVPN log. initialize resolves both paths, purges expired
 * archives, archives oversized files, runs the damage check and creates the writers. Each write
 * counts lines and queues a size check every rotationCheckInterval lines. setEnabled, dispose and
 * clear start, release and restart the files. m_generation guards initialize across its await:
 * dispose, or a newer initialize, changes it so the earlier start quits on resuming without
 * touching state. m_active gates every write.
 */
#include "core/utils/logging/log_files.h"

#include "core/utils/debug_trace.h"
#include "core/utils/logging/log_file_maintenance.h"
#include "core/utils/logging/log_line_format.h"
#include "core/utils/uncaught_errors.h"

#include <QFileInfo>

#include <algorithm>

namespace velmo {

namespace {

const QString kAppLogName = QStringLiteral("app.logs");
const QString kOpenVpnLogName = QStringLiteral("openvpn.log");

void trace(const QString& message)
{
    debugTrace(message, QStringLiteral("AppLogger"));
}

bool isAppArchive(QStringView name)
{
    // Any name with ".archived." counts, which covers archives of app.logs in the log folder.
    return name.contains(u".archived.");
}

bool isOpenVpnArchive(QStringView name)
{
    // Only archives of the OpenVPN log are purged from the profile folder; other names there are
    // left alone.
    return name.startsWith(QString(kOpenVpnLogName + QStringLiteral(".archived.")));
}

} // namespace

LogFiles::LogFiles(LogFileLimits limits, LogFileLocations locations, std::function<QDateTime()> now,
                   std::function<qint64()> monotonicMs)
    : m_limits(limits), m_locations(std::move(locations)), m_now(std::move(now)),
      m_monotonicMs(std::move(monotonicMs))
{
    // An interval below one checks the size after every line.
    m_limits.rotationCheckInterval = std::max(m_limits.rotationCheckInterval, 1);
}

LogFiles::~LogFiles()
{
    closeWriters();
}

QString LogFiles::header(const QString& text) const
{
    return LogLineFormat::headerLine(m_now(), text);
}

std::unique_ptr<LogFileWriter> LogFiles::writerFor(const QString& path) const
{
    return std::make_unique<LogFileWriter>(path, m_monotonicMs, m_limits.identityCheckInterval);
}

QCoro::Task<void> LogFiles::initialize()
{
    // The generation is taken before the await so that a dispose or a newer start during it can be
    // detected.
    const quint64 generation = ++m_generation;
    if (!m_enabled) {
        m_active = false;
        co_return;
    }
    QString failure;
    try {
        const auto folder = m_locations.logFolder();
        // Thrown so the catch below reports it through trace, with m_active left false.
        if (!folder)
            throw std::runtime_error("no usable log folder");
        const QString profileFolder = co_await m_locations.profileDirectory();
        // Consent withdrawn, or another start begun, while the profile folder was resolved.
        if (generation != m_generation || !m_enabled)
            co_return;
        // Old writers are closed only once the start is known to still be current.
        closeWriters();
        m_logFolder = *folder;
        m_appLogPath = *folder + u'/' + kAppLogName;
        m_openVpnLogPath = profileFolder + u'/' + kOpenVpnLogName;
        purgeExpiredArchives();

        const qint64 nowMs = m_now().toMSecsSinceEpoch();
        // QFileInfo::size is 0 for a missing file, so such a file is not archived. Archiving
        // failures are ignored here.
        if (QFileInfo(*m_appLogPath).size() > m_limits.sizeCap)
            LogFileMaintenance::archiveByRename(
                *m_appLogPath, LogFileMaintenance::archivePath(*m_appLogPath, nowMs));
        if (QFileInfo(*m_openVpnLogPath).size() > m_limits.sizeCap)
            LogFileMaintenance::archiveSharedFile(
                *m_openVpnLogPath, LogFileMaintenance::archivePath(*m_openVpnLogPath, nowMs));
        // After a rename, app.logs no longer exists, and checkForDamage creates it again.
        LogFileMaintenance::checkForDamage(*m_appLogPath, m_limits.damageCheckWindow,
                                           m_limits.damageThreshold);
        LogFileMaintenance::checkForDamage(*m_openVpnLogPath, m_limits.damageCheckWindow,
                                           m_limits.damageThreshold);

        m_appWriter = writerFor(*m_appLogPath);
        m_openVpnWriter = writerFor(*m_openVpnLogPath);
        // Set before the headers are written; writeLine itself does not check it.
        m_active = true;
        m_appWriter->writeLine(header(QStringLiteral(" ===== App Logger Initialized at ")));
        m_openVpnWriter->writeLine(header(QStringLiteral(" ===== OpenVPN Log Initialized at ")));
        co_return;
    } catch (...) {
        failure = describeException(std::current_exception());
    }
    // Reached only through the catch.
    m_active = false;
    trace(QStringLiteral("File logging unavailable: %1").arg(failure));
}

QCoro::Task<void> LogFiles::setEnabled(bool enabled)
{
    // Set before initialize, which returns at once while m_enabled is false.
    m_enabled = enabled;
    if (!enabled)
        dispose();
    else if (!m_active)
        co_await initialize();
}

void LogFiles::dispose()
{
    // Changing the generation makes an initialize still waiting on the profile folder quit when it
    // resumes.
    ++m_generation;
    closeWriters();
    m_logFolder.reset();
    m_appLogPath.reset();
    m_openVpnLogPath.reset();
    m_active = false;
}

void LogFiles::closeWriters()
{
    m_appWriter.reset();
    m_openVpnWriter.reset();
}

std::optional<QString> LogFiles::clear()
{
    // An unset or missing path is skipped. The first failure returns at once, leaving any later
    // file untouched.
    for (const auto& path : {m_appLogPath, m_openVpnLogPath}) {
        if (!path || !QFileInfo::exists(*path))
            continue;
        if (auto error = LogFileMaintenance::truncate(*path))
            return QStringLiteral("%1: %2").arg(*path, *error);
    }
    purgeExpiredArchives();
    if (m_active) {
        // Replacing a writer closes the one it replaces.
        m_appWriter = writerFor(*m_appLogPath);
        m_openVpnWriter = writerFor(*m_openVpnLogPath);
        const QString cleared = header(QStringLiteral(" ===== Logs Cleared and Reinitialized at "));
        m_appWriter->writeLine(cleared);
        m_openVpnWriter->writeLine(cleared);
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> LogFiles::ensureOpenVpnLogPath()
{
    try {
        // initialize sets m_openVpnLogPath, which is then compared with the freshly resolved path
        // below.
        if (m_enabled && !m_active)
            co_await initialize();
        const QString folder = co_await m_locations.profileDirectory();
        const QString path = folder + u'/' + kOpenVpnLogName;
        LogFileMaintenance::checkForDamage(path, m_limits.damageCheckWindow,
                                           m_limits.damageThreshold);
        // The writer is rebuilt when the profile folder moved, or when logging is on and no writer
        // exists. While disabled, only the path is updated.
        if (path != m_openVpnLogPath || (m_enabled && !m_openVpnWriter)) {
            m_openVpnWriter.reset();
            m_openVpnLogPath = path;
            if (m_enabled)
                m_openVpnWriter = writerFor(path);
        }
    } catch (...) {
        // A failure here keeps the earlier m_openVpnLogPath, which is still returned below.
        trace(QStringLiteral("OpenVPN log path not refreshed: %1")
                  .arg(describeException(std::current_exception())));
    }
    // co_return moves from a named member; hand it a copy.
    co_return std::optional<QString>(m_openVpnLogPath);
}

void LogFiles::purgeExpiredArchives()
{
    // With the 7-day limit, archives last modified more than 7 days before m_now() are deleted.
    const QDateTime cutOff = m_now().addMSecs(-m_limits.archiveAgeLimit.count());
    if (m_logFolder)
        LogFileMaintenance::purgeExpiredArchives(*m_logFolder, cutOff, isAppArchive);
    if (m_openVpnLogPath)
        LogFileMaintenance::purgeExpiredArchives(QFileInfo(*m_openVpnLogPath).absolutePath(),
                                                 cutOff, isOpenVpnArchive);
}

void LogFiles::writeAppLine(const QString& line)
{
    if (!m_active || !m_appWriter)
        return;
    m_appWriter->writeLine(line);
    if (++m_appLines % m_limits.rotationCheckInterval == 0)
        scheduleSizeCheck(Kind::app);
}

void LogFiles::writeOpenVpnLine(const QString& line)
{
    if (!m_active || !m_openVpnWriter)
        return;
    m_openVpnWriter->writeLine(line);
    if (++m_openVpnLines % m_limits.rotationCheckInterval == 0)
        scheduleSizeCheck(Kind::openVpn);
}

void LogFiles::scheduleSizeCheck(Kind kind)
{
    // Queued on m_pendingChecks, so the check runs later from the event loop and is dropped when
    // LogFiles is destroyed.
    QMetaObject::invokeMethod(
        &m_pendingChecks, [this, kind] { checkSize(kind); }, Qt::QueuedConnection);
}

void LogFiles::checkSize(Kind kind)
{
    // A reference to the member, so resetting or replacing it changes the LogFiles writer itself.
    auto& writer = kind == Kind::app ? m_appWriter : m_openVpnWriter;
    if (!writer)
        return;
    const QString path = writer->path();
    const QFileInfo info(path);
    // A file of exactly sizeCap bytes is kept; one byte more triggers archiving.
    if (!info.exists() || info.size() <= m_limits.sizeCap)
        return;
    const QString archive = LogFileMaintenance::archivePath(path, m_now().toMSecsSinceEpoch());
    std::optional<QString> error;
    if (kind == Kind::app) {
        // The writer is closed before the rename and a new one opened at the path afterwards, even
        // when the rename failed, so later lines go to a file at the path.
        writer.reset();
        error = LogFileMaintenance::archiveByRename(path, archive);
        writer = writerFor(path);
    } else {
        // The OpenVPN process holds this file open: it is cut in place, never renamed.
        error = LogFileMaintenance::archiveSharedFile(path, archive);
    }
    if (error) {
        trace(QStringLiteral("Log rotation of %1 failed: %2").arg(path, *error));
        return;
    }
    // The OpenVPN writer keeps its descriptor, since that file was cut in place.
    writer->writeLine(header(QStringLiteral(" ===== Log rotated (size cap) at ")));
}

} // namespace velmo
