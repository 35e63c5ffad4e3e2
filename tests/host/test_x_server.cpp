/*
 * Starts an Xvfb server on a free display number for tests that need an X server, and stops it
 * when the object goes; it counts as ready only once a screen can be opened on it.
 */
#include "test_x_server.h"

#include "x_screen.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

namespace velmo {

namespace {

constexpr int kPatience = 60000; // a loaded machine starts Xvfb slowly

} // namespace

TestXServer::TestXServer()
{
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (xvfb.isEmpty())
        return;
    // Starting from 90 plus the process ID modulo 50 keeps test processes running side by side
    // from trying the same numbers; a number with a lock file or socket is taken.
    for (int number = 90 + int(QCoreApplication::applicationPid() % 50); number < 400; ++number) {
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)) ||
            QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
            continue;
        m_display = QStringLiteral(":%1").arg(number);
        break;
    }
    m_process.start(xvfb, {m_display, "-screen", "0", "1280x900x24", "-nolisten", "tcp"});
    if (!m_process.waitForStarted())
        return;
    // Ready only once a screen opens within kPatience; otherwise m_ready keeps its earlier value.
    m_ready = QTest::qWaitFor([&] { return XScreen(m_display).open(); }, kPatience);
}

TestXServer::~TestXServer()
{
    // Asks the server to stop and kills it only if it has not ended within kPatience.
    m_process.terminate();
    if (!m_process.waitForFinished(kPatience))
        m_process.kill();
}

} // namespace velmo
