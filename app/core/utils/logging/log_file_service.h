#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

namespace velmo {

// Plain read access to the log files for the logs screen.
class LogFileService {
public:
    // The file decoded as UTF-8; fails with FileSystemException when the file is missing,
    // unreadable or not valid UTF-8.
    static QCoro::Task<QString> readAsString(QString path);
    // Fails with FileSystemException when the file is missing or unreadable.
    static QCoro::Task<QByteArray> readAsBytes(QString path);
    static QCoro::Task<bool> exists(QString path);
};

} // namespace velmo
