/*
 * Defines a runtime_error that keeps a failed file operation's message, path and optional system
 * reason, and builds its what() text from all three at construction.
 */
#pragma once

#include <QString>

#include <stdexcept>

namespace velmo {

// A file operation that failed: what was attempted, on which path, and the system's reason.
class FileSystemException : public std::runtime_error {
public:
    FileSystemException(const QString& message, const QString& path, const QString& osError = {})
        : std::runtime_error(describe(message, path, osError).toStdString()), m_message(message),
          m_path(path), m_osError(osError)
    {
    }

    const QString& message() const { return m_message; }
    const QString& path() const { return m_path; }
    const QString& osError() const { return m_osError; }

private:
    static QString describe(const QString& message, const QString& path, const QString& osError)
    {
        // For message "cannot open" and path "/tmp/a" with no reason, the text is
        // FileSystemException: cannot open, path = '/tmp/a'.
        QString text = QStringLiteral("FileSystemException: %1, path = '%2'").arg(message, path);
        // An empty reason adds no parenthesised part; an empty path still prints as ''.
        if (!osError.isEmpty())
            text += QStringLiteral(" (%1)").arg(osError);
        return text;
    }

    QString m_message;
    QString m_path;
    QString m_osError;
};

} // namespace velmo
