#pragma once

#include <QString>
#include <QStringView>

#include <chrono>
#include <functional>
#include <memory>

namespace velmo {

// Appends UTF-8 lines to one file without making the caller wait: lines are buffered and
// written from the event loop, or at once when much is pending. A failed open or write is
// reported once on the debug channel and that batch is dropped; the next batch reopens the
// file (and its folder), so writing resumes as soon as the disk allows it. The file is 0600
// in a 0700 folder; a link at its place is refused, never written through. Once per
// `identityCheckInterval` (on `monotonicMs`) a write first checks that the open file is still
// the one at the path, and starts the path again when it is not.
class LogFileWriter {
public:
    LogFileWriter(QString path, std::function<qint64()> monotonicMs,
                  std::chrono::milliseconds identityCheckInterval);
    ~LogFileWriter(); // writes what is pending and closes the file
    LogFileWriter(const LogFileWriter&) = delete;
    LogFileWriter& operator=(const LogFileWriter&) = delete;

    const QString& path() const;
    void writeLine(QStringView line);
    void flush();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace velmo
