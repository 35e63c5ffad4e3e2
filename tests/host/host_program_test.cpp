// The real program, started as a process under the offscreen platform.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "test_x_server.h"
#include "x_screen.h"

#include <csignal>

namespace velmo {
namespace {

constexpr int kPatience = 60000; // a sanitizer build under load starts slowly

class HostProgram {
public:
    // `runtimeFolder` empty: one of the program's own, so no other run holds its instance.
    // `display` empty: the offscreen platform; else that X display.
    explicit HostProgram(const QString& program, const QStringList& arguments = {},
                         QString runtimeFolder = {}, const QString& display = {})
    {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", display.isEmpty() ? "offscreen" : "xcb");
        if (!display.isEmpty())
            environment.insert("DISPLAY", display);
        environment.insert("VELMO_HOST_DIAGNOSTICS", "1");
        // Ended by a signal, the real application leaves the frames of its start-up work still
        // in flight (registry, kill-switch disarm, requests): no leak, so not checked here;
        // the in-process tests check that work for leaks.
        if (program == QString::fromUtf8(VELMO_HOST_PROGRAM)) {
            const QString sanitizer = environment.value("ASAN_OPTIONS");
            environment.insert("ASAN_OPTIONS",
                               sanitizer + (sanitizer.isEmpty() ? "" : ":") + "detect_leaks=0");
        }
        if (runtimeFolder.isEmpty()) {
            runtimeFolder = m_home.filePath("runtime");
            QDir().mkpath(runtimeFolder);
            QFile::setPermissions(runtimeFolder,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        environment.insert("XDG_RUNTIME_DIR", runtimeFolder);
        // The application's files stay in a folder of the test's own.
        environment.insert("HOME", m_home.path());
        environment.insert("XDG_CONFIG_HOME", m_home.filePath("config"));
        environment.insert("XDG_DATA_HOME", m_home.filePath("data"));
        environment.insert("XDG_CACHE_HOME", m_home.filePath("cache"));
        m_process.setProcessEnvironment(environment);
        m_process.start(program, arguments);
        EXPECT_TRUE(m_process.waitForStarted());
    }
    ~HostProgram()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    bool says(const QString& text)
    {
        return QTest::qWaitFor(
            [&] {
                m_errors += m_process.readAllStandardError();
                m_output += m_process.readAllStandardOutput();
                return m_errors.contains(text.toUtf8()) || m_output.contains(text.toUtf8());
            },
            kPatience);
    }
    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
    bool finishesWithin(int milliseconds) { return m_process.waitForFinished(milliseconds); }
    // Every file the program left in its home folder.
    QStringList filesAtHome() const
    {
        QStringList files;
        QDirIterator it(m_home.path(), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }
    int exitCode()
    {
        EXPECT_TRUE(m_process.waitForFinished(kPatience));
        m_errors += m_process.readAllStandardError();
        m_output += m_process.readAllStandardOutput();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    int count(const char* text) const { return int(m_errors.count(text)); }
    // The child the test application reported starting.
    qint64 childPid() const
    {
        const qsizetype line = m_output.indexOf("test app child ");
        return line < 0 ? 0 : m_output.mid(line + 15).split('\n')[0].toLongLong();
    }
    const QByteArray& output() const { return m_output; }
    const QByteArray& errors() const { return m_errors; }

private:
    QTemporaryDir m_home;
    QProcess m_process;
    QByteArray m_errors;
    QByteArray m_output;
};

// A process of somebody else that is named openvpn.
class ForeignOpenVpn {
public:
    ForeignOpenVpn()
    {
        const QString copy = m_folder.filePath("openvpn");
        EXPECT_TRUE(QFile::copy("/bin/sleep", copy));
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner);
        m_process.start(copy, {"300"});
        EXPECT_TRUE(m_process.waitForStarted());
        EXPECT_EQ(comm(), "openvpn");
    }
    ~ForeignOpenVpn()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    QByteArray comm() const
    {
        QFile file(QStringLiteral("/proc/%1/comm").arg(m_process.processId()));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    }
    bool running() const { return m_process.state() == QProcess::Running; }

private:
    QTemporaryDir m_folder;
    QProcess m_process;
};

// The real program beside the test application, as the data folder of a copy of it.
class HostWithTestApp {
public:
    HostWithTestApp()
    {
        EXPECT_TRUE(QFile::copy(VELMO_HOST_PROGRAM, program()));
        QFile::setPermissions(program(), QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
        EXPECT_TRUE(QDir(m_folder.path()).mkdir("data"));
        EXPECT_TRUE(QFile::link(VELMO_TEST_APP_PATH, m_folder.filePath("data/libapp.so")));
    }
    QString program() const { return m_folder.filePath("VelmoVPN"); }

private:
    QTemporaryDir m_folder;
};

bool processGone(qint64 pid)
{
    return QTest::qWaitFor(
        [&] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            // Gone, or a zombie waiting for its new parent to collect it.
            return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
        },
        kPatience);
}

TEST(HostProgram, ShowsItsWindowOnTheFirstFrameAndEndsOnSigtermLeavingOthersAlone)
{
    ForeignOpenVpn foreign;
    HostProgram host(VELMO_HOST_PROGRAM);
    ASSERT_TRUE(host.says("window shown after the first frame: \"VelmoVPN\" 420x842"))
        << host.errors().constData();

    host.signal(SIGTERM);
    EXPECT_EQ(host.exitCode(), SIGTERM) << host.errors().constData();
    // The application's own Exit ran and closed the window; nothing was cut off.
    EXPECT_TRUE(host.errors().contains("signal 15: the application runs its exit"))
        << host.errors().constData();
    EXPECT_FALSE(host.errors().contains("ending at once")) << host.errors().constData();
    EXPECT_FALSE(host.errors().contains("Destroyed while process")) << host.errors().constData();
    EXPECT_EQ(host.count("exit clean-up ran"), 1) << host.errors().constData();
    EXPECT_TRUE(foreign.running());
}

TEST(HostProgram, StopsTheApplicationsChildAtExit)
{
    HostWithTestApp bundle;
    HostProgram host(bundle.program(), {"--start-child"});
    ASSERT_TRUE(host.says("window shown after the first frame")) << host.errors().constData();
    ASSERT_TRUE(host.says("test app child "));
    const qint64 child = host.childPid();
    ASSERT_GT(child, 0);

    host.signal(SIGINT);
    EXPECT_EQ(host.exitCode(), SIGINT) << host.errors().constData();
    EXPECT_TRUE(
        host.errors().contains("ending at once: signal 2 and the application took no exit request"))
        << host.errors().constData();
    EXPECT_TRUE(host.errors().contains("exit clean-up ran: 1 processes stopped"))
        << host.errors().constData();
    EXPECT_TRUE(processGone(child));
}

TEST(HostProgram, ASignalRunsTheApplicationsExitAndEndsWithTheSignalsNumber)
{
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        HostWithTestApp bundle;
        HostProgram host(bundle.program(), {"--exit-on-request"});
        ASSERT_TRUE(host.says("window shown after the first frame")) << host.errors().constData();
        host.signal(signalNumber);
        EXPECT_EQ(host.exitCode(), signalNumber) << host.errors().constData();
        EXPECT_TRUE(host.output().contains("test app exit requested: exitApplication"))
            << host.output().constData();
        EXPECT_TRUE(host.errors().contains(
            QStringLiteral("signal %1: the application runs its exit").arg(signalNumber).toUtf8()))
            << host.errors().constData();
        EXPECT_FALSE(host.errors().contains("ending at once")) << host.errors().constData();
        EXPECT_EQ(host.count("exit clean-up ran"), 1) << host.errors().constData();
    }
}

TEST(HostProgram, ASecondSignalEndsAtOnceWhileTheApplicationsExitRuns)
{
    HostWithTestApp bundle;
    HostProgram host(bundle.program(), {"--hold-exit-request", "--start-child"});
    ASSERT_TRUE(host.says("window shown after the first frame")) << host.errors().constData();
    ASSERT_TRUE(host.says("test app child "));
    const qint64 child = host.childPid();
    host.signal(SIGTERM);
    ASSERT_TRUE(host.says("signal 15: the application runs its exit")) << host.errors().constData();
    host.signal(SIGINT);
    EXPECT_EQ(host.exitCode(), SIGTERM) << host.errors().constData();
    EXPECT_TRUE(host.errors().contains("ending at once: signal 2 during the application's exit"))
        << host.errors().constData();
    // The host's own clean-up still stops what the application left running.
    EXPECT_TRUE(host.errors().contains("exit clean-up ran: 1 processes stopped"))
        << host.errors().constData();
    EXPECT_TRUE(processGone(child));
}

TEST(HostProgram, EndsWithOneWhenTheApplicationDoesNotStart)
{
    HostWithTestApp bundle;
    HostProgram host(bundle.program(), {"--fail"});
    EXPECT_EQ(host.exitCode(), 1);
    EXPECT_EQ(host.count("exit clean-up ran"), 1) << host.errors().constData();
    EXPECT_FALSE(host.errors().contains("window shown"));
}

TEST(HostProgram, HandsEventErrorsToTheApplicationAndGoesOn)
{
    HostWithTestApp bundle;
    HostProgram host(bundle.program(), {"--throw-from-timer"});
    ASSERT_TRUE(host.says("test app event error: MetaCall event to")) << host.output().constData();
    ASSERT_TRUE(host.says("window shown after the first frame")) << host.errors().constData();
    host.signal(SIGTERM);
    EXPECT_EQ(host.exitCode(), SIGTERM) << host.errors().constData();
}

// A user's runtime folder shared by several launches.
class RuntimeFolder {
public:
    RuntimeFolder()
    {
        QFile::setPermissions(m_folder.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString path() const { return m_folder.path(); }
    QString socket() const { return m_folder.filePath("velmo_vpn_unique_identifier"); }

private:
    QTemporaryDir m_folder;
};

TEST(HostProgram, ASecondLaunchHandsOverAndEndsAtOnceAndADeadInstanceIsReplaced)
{
    RuntimeFolder runtime;
    {
        HostProgram first(VELMO_HOST_PROGRAM, {}, runtime.path());
        ASSERT_TRUE(first.says("window shown after the first frame: \"VelmoVPN\" 420x842"))
            << first.errors().constData();
        EXPECT_TRUE(QFile::exists(runtime.socket()));

        HostProgram second(VELMO_HOST_PROGRAM, {"velmovpn://open"}, runtime.path());
        EXPECT_EQ(second.exitCode(), 0) << second.errors().constData();
        EXPECT_FALSE(second.errors().contains("App startup")) << second.errors().constData();
        EXPECT_EQ(second.filesAtHome(), QStringList());
        EXPECT_FALSE(first.filesAtHome().isEmpty());

        // Killed: its socket stays behind and answers nobody.
        first.signal(SIGKILL);
        first.exitCode();
    }
    ASSERT_TRUE(QFile::exists(runtime.socket()));

    HostProgram next(VELMO_HOST_PROGRAM, {}, runtime.path());
    ASSERT_TRUE(next.says("window shown after the first frame")) << next.errors().constData();
    HostProgram later(VELMO_HOST_PROGRAM, {}, runtime.path());
    EXPECT_EQ(later.exitCode(), 0) << later.errors().constData();
    EXPECT_FALSE(next.finishesWithin(100));
    next.signal(SIGTERM);
    EXPECT_EQ(next.exitCode(), SIGTERM);
}

// Under a real X server the window is an ARGB surface; it used to be turned translucent only
// after its surface existed, and X then showed every paint as black.
TEST(HostProgramOnX11, ShowsWhatTheApplicationPaints)
{
    TestXServer server;
    if (!server.ready())
        GTEST_SKIP() << "Xvfb is not available";
    HostProgram host(VELMO_HOST_PROGRAM, {}, {}, server.display());
    ASSERT_TRUE(host.says("window shown after the first frame")) << host.errors().constData();
    // The window service makes the window frameless and translucent once the services are up.
    ASSERT_TRUE(host.says("Desktop services initialized")) << host.errors().constData();

    // The window is centred: the middle of the screen is the application's brand blue.
    const XScreen screen(server.display());
    ASSERT_TRUE(screen.open());
    std::optional<QRgb> middle;
    const bool painted = QTest::qWaitFor(
        [&] {
            middle = screen.pixelAt(screen.width() / 2, screen.height() / 2);
            return middle && qBlue(*middle) > 150 && qRed(*middle) < 80;
        },
        kPatience);
    EXPECT_TRUE(painted) << std::hex << (middle ? *middle : 0u);

    host.signal(SIGTERM);
    EXPECT_EQ(host.exitCode(), SIGTERM) << host.errors().constData();
}

} // namespace
} // namespace velmo
