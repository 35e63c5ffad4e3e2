/*
 * Each capture keeps a registration with a global hook, so copying is deleted, the collected data
 * is exposed read-only, and entries keep the order in which they arrived.
 */
#pragma once

#include "core/utils/logging/app_logger.h"
#include "support/qt_printers.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <vector>

namespace velmo::test {

// Collects every application log entry while alive.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    // The registered callback holds `this`, so a copy would never receive entries and its
    // destructor would unregister the same id a second time.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<LogEntry>& entries() const { return m_entries; }
    QStringList messages() const;
    bool contains(const QString& message) const;

private:
    std::vector<LogEntry> m_entries;
    // Id handed out when the observer was added, passed back to remove it.
    int m_id;
};

// Collects every debug trace while alive.
class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    const QStringList& messages() const { return m_messages; }
    // Exact match against a whole message; containsPrefix checks only the start of one.
    bool contains(const QString& message) const { return m_messages.contains(message); }
    bool containsPrefix(const QString& prefix) const;

private:
    QStringList m_messages;
    int m_id;
};

// Collects what reaches the uncaught-error handler while alive, then restores the default.
class UncaughtErrorCapture {
public:
    UncaughtErrorCapture();
    ~UncaughtErrorCapture();
    UncaughtErrorCapture(const UncaughtErrorCapture&) = delete;
    UncaughtErrorCapture& operator=(const UncaughtErrorCapture&) = delete;

    struct Report {
        std::exception_ptr error;
        QString context;
        // Filled by describeException when the report arrives, so it is readable without
        // rethrowing `error`.
        QString text;
    };
    const std::vector<Report>& reports() const { return m_reports; }

private:
    std::vector<Report> m_reports;
};

} // namespace velmo::test
