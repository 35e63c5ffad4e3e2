#pragma once

#include <QProcess>
#include <QString>

namespace velmo {

// A private X server of the test's own, on a display number nobody holds, reachable by any
// local user through its socket.
class TestXServer {
public:
    TestXServer();
    ~TestXServer();
    TestXServer(const TestXServer&) = delete;
    TestXServer& operator=(const TestXServer&) = delete;

    bool ready() const { return m_ready; }
    const QString& display() const { return m_display; }

private:
    QProcess m_process;
    QString m_display;
    bool m_ready = false;
};

} // namespace velmo
