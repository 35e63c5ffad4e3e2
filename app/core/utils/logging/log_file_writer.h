#pragma once

#include <QString>
#include <QStringView>

#include <chrono>
#include <functional>
#include <memory>

namespace velmo {

// Appends UTF-8 lines to one file, each with one write into the system's file cache as it
// comes: a queued write would cost a turn of the event loop per line, more than the write,
// and the lines of a crash would die with the process. A failed open or write is reported
// once on the debug channel and that line is dropped; the next line reopens the file (and its
// folder), so writing resumes as soon as the disk allows it. The file is 0600 in a 0700
// folder; a link at its place is refused, never written through. Once per
// `identityCheckInterval` (on `monotonicMs`) a write first checks that the open file is still
// the one at the path, and starts the path again when it is not.
class LogFileWriter {
public:
    LogFileWriter(QString path, std::function<qint64()> monotonicMs,
                  std::chrono::milliseconds identityCheckInterval);
    ~LogFileWriter(); // closes the file
    LogFileWriter(const LogFileWriter&) = delete;
    LogFileWriter& operator=(const LogFileWriter&) = delete;

    const QString& path() const;
    void writeLine(QStringView line);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace velmo
