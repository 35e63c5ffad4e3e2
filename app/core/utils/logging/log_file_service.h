#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

namespace velmo {

// A log file as text.
struct LogFileText {
    QString text;
    // Some bytes were not UTF-8: each such sequence reads as U+FFFD.
    bool hadInvalidBytes = false;
};

// Plain read access to the log files for the logs screen.
class LogFileService {
public:
    // The file decoded as UTF-8, a byte that is not UTF-8 read as U+FFFD: one stray byte (a
    // program's output in another encoding) must not hide the whole log. Fails with
    // FileSystemException when the file is missing or unreadable.
    static QCoro::Task<LogFileText> readAsText(QString path);
    // Fails with FileSystemException when the file is missing or unreadable.
    static QCoro::Task<QByteArray> readAsBytes(QString path);
    static QCoro::Task<bool> exists(QString path);
};

} // namespace velmo
