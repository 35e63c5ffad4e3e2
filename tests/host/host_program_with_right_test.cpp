// The real program holding the network right as a file capability, started by an unprivileged
// user who offers it plugins through the environment, the command line and the desktop's
// settings, or gives it no session bus. Root only: it grants the right and takes the user's
// identity.
#include "test_x_server.h"
#include "x_screen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

namespace velmo {
namespace {

constexpr int kPatience = 60000; // a sanitizer build under load starts slowly

const QFile::Permissions kOpenFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                       QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                       QFile::ExeOther;

// A copy of the program with the test application as its data, in a folder every user reaches.
class ReachableCopy {
public:
    explicit ReachableCopy(bool withRight)
    {
        QFile::setPermissions(m_folder.path(), kOpenFolder);
        EXPECT_TRUE(QFile::copy(VELMO_HOST_PROGRAM, program()));
        QFile::setPermissions(program(), kOpenFolder);
        EXPECT_TRUE(QDir(m_folder.path()).mkdir("data"));
        QFile::setPermissions(m_folder.filePath("data"), kOpenFolder);
        EXPECT_TRUE(QFile::copy(VELMO_TEST_APP_PATH, m_folder.filePath("data/libapp.so")));
        if (withRight) {
            QProcess setcap;
            setcap.start("setcap", {"cap_net_admin+ep", program()});
            EXPECT_TRUE(setcap.waitForFinished(kPatience) && setcap.exitCode() == 0)
                << setcap.readAllStandardError().constData();
        }
    }
    QString program() const { return m_folder.filePath("VelmoVPN"); }

private:
    QTemporaryDir m_folder;
};

// A folder of the user's with one marker plugin in `subfolder`; the plugin writes "loaded"
// here when a program loads it.
class UserPluginFolder {
public:
    UserPluginFolder(const QString& plugin, const QString& subfolder)
        : m_plugin(m_folder.filePath(subfolder + "/" + QFileInfo(plugin).fileName()))
    {
        QFile::setPermissions(m_folder.path(), kOpenFolder | QFile::WriteGroup | QFile::WriteOther);
        EXPECT_TRUE(QDir(m_folder.path()).mkdir(subfolder));
        QFile::setPermissions(m_folder.filePath(subfolder), kOpenFolder);
        EXPECT_TRUE(QFile::copy(plugin, m_plugin));
    }
    QString path() const { return m_folder.path(); }
    QString pluginFolder(const QString& subfolder) const { return m_folder.filePath(subfolder); }
    const QString& plugin() const { return m_plugin; }
    QString marker() const { return m_folder.filePath("loaded"); }

    // A file of the user's, at a path relative to the folder, that any user reads.
    void addFile(const QString& relativePath, const QByteArray& content)
    {
        QDir folder(m_folder.path());
        for (const QString& part : QFileInfo(relativePath).path().split('/', Qt::SkipEmptyParts)) {
            folder.mkdir(part);
            EXPECT_TRUE(folder.cd(part)) << part.toStdString();
            QFile::setPermissions(folder.path(), kOpenFolder);
        }
        QFile file(m_folder.filePath(relativePath));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << relativePath.toStdString();
        file.write(content);
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                            QFile::ReadOther);
    }

private:
    QTemporaryDir m_folder;
    QString m_plugin;
};

struct ProgramRun {
    int exitCode = -1;
    QByteArray errors;
};

// How a run of the test application ends: "--fail" ends it once its window exists; shown, it
// runs until its window is on the screen, then takes SIGTERM as from the desktop session, which
// it handles only once its event loop runs, after the showing.
enum class RunEnd { failed, shown };

// The copy run as nobody under the given environment (beside the display and the sanitizers')
// and arguments, to its end.
ProgramRun runAsNobody(const QString& program, const QString& display,
                       const QMap<QString, QString>& variables, const QStringList& arguments,
                       RunEnd end = RunEnd::failed)
{
    const auto inherited = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment environment;
    environment.insert("PATH", "/usr/bin:/bin");
    environment.insert("DISPLAY", display);
    // A program with a right may not be traced, so the leak check cannot run in it.
    environment.insert("ASAN_OPTIONS", inherited.value("ASAN_OPTIONS") + ":detect_leaks=0");
    environment.insert("UBSAN_OPTIONS", inherited.value("UBSAN_OPTIONS"));
    for (auto it = variables.begin(); it != variables.end(); ++it)
        environment.insert(it.key(), it.value());
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(
        "setpriv",
        QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", program} +
            arguments + QStringList{end == RunEnd::failed ? "--fail" : "--exit-on-request"});
    if (end == RunEnd::shown && process.waitForStarted(kPatience)) {
        const XScreen screen(display);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return screen.mappedWindows() > 0 || process.state() != QProcess::Running; },
            kPatience));
        ::kill(pid_t(process.processId()), SIGTERM);
    }
    ProgramRun run;
    if (!process.waitForFinished(kPatience)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.errors = process.readAllStandardError();
    return run;
}

TEST(HostProgramWithTheRight, LoadsNoPluginItsUserOffers)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "granting the right and running as nobody needs root";
    if (QStandardPaths::findExecutable("setcap").isEmpty() ||
        QStandardPaths::findExecutable("setpriv").isEmpty())
        GTEST_SKIP() << "setcap (libcap2-bin) and setpriv (util-linux) are needed";
    // Without the user's platform setting the program needs a display, and both runs of a row
    // get the same one.
    TestXServer server;
    if (!server.ready())
        GTEST_SKIP() << "Xvfb is not available";

    ReachableCopy plain(false);
    ReachableCopy withRight(true);
    // In values, arguments and files, {folder} is the user's plugin folder, {plugins} the
    // subfolder that holds the plugin and {plugin} the plugin itself.
    const struct {
        const char* kind;
        QString plugin;
        QString subfolder;
        // What the program ignores while it holds the right.
        QMap<QString, QString> variables;
        QStringList arguments;
        // A desktop session's variables, which it keeps, and the user's files by their paths
        // in the folder.
        QMap<QString, QString> session = {};
        QMap<QString, QString> files = {};
    } rows[] = {
        {"style",
         VELMO_MARKER_STYLE_PLUGIN,
         "styles",
         {{"QT_PLUGIN_PATH", "{folder}"}, {"QT_STYLE_OVERRIDE", "velmomarker"}},
         {}},
        {"platform",
         VELMO_MARKER_PLATFORM_PLUGIN,
         "platforms",
         {{"QT_QPA_PLATFORM_PLUGIN_PATH", "{plugins}"}, {"QT_QPA_PLATFORM", "velmomarker;xcb"}},
         {}},
        {"platform",
         VELMO_MARKER_PLATFORM_PLUGIN,
         "platforms",
         {},
         {"-platformpluginpath", "{plugins}", "-platform", "velmomarker;xcb"}},
        // On a GNOME-like desktop Qt would load its GTK platform theme, and GTK the modules
        // that the user's settings name.
        {"gtk-module",
         VELMO_MARKER_GTK_MODULE,
         "modules",
         {},
         {},
         // No bus: GTK's accessibility would start one through the X server.
         {{"HOME", "{folder}"},
          {"XDG_CURRENT_DESKTOP", "GNOME"},
          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmo-test-bus"}},
         {{".config/gtk-3.0/settings.ini", "[Settings]\ngtk-modules={plugin}\n"}}},
    };
    for (const auto& row : rows) {
        UserPluginFolder folder(row.plugin, row.subfolder);
        const auto place = [&](QString text) {
            return text.replace("{folder}", folder.path())
                .replace("{plugins}", folder.pluginFolder(row.subfolder))
                .replace("{plugin}", folder.plugin());
        };
        QMap<QString, QString> variables;
        for (auto it = row.variables.begin(); it != row.variables.end(); ++it)
            variables.insert(it.key(), place(it.value()));
        QStringList arguments;
        for (const QString& argument : row.arguments)
            arguments << place(argument);
        QMap<QString, QString> environment = variables;
        for (auto it = row.session.begin(); it != row.session.end(); ++it)
            environment.insert(it.key(), place(it.value()));
        for (auto it = row.files.begin(); it != row.files.end(); ++it)
            folder.addFile(it.key(), place(it.value()).toUtf8());
        SCOPED_TRACE(QStringList(environment.keys() + arguments).join(' ').toStdString());

        const ProgramRun secure =
            runAsNobody(withRight.program(), server.display(), environment, arguments);
        EXPECT_EQ(secure.exitCode, 1) << secure.errors.constData();
        EXPECT_FALSE(QFile::exists(folder.marker()));
        // It names what it ignored, never a value.
        EXPECT_TRUE(secure.errors.contains("running with a right its user lacks"))
            << secure.errors.constData();
        for (auto it = variables.begin(); it != variables.end(); ++it) {
            EXPECT_TRUE(secure.errors.contains(it.key().toUtf8())) << secure.errors.constData();
            EXPECT_FALSE(secure.errors.contains(it.value().toUtf8())) << secure.errors.constData();
        }

        // Proof that the plugin would load: the same run of a copy without the right.
        const ProgramRun unprivileged =
            runAsNobody(plain.program(), server.display(), environment, arguments);
        EXPECT_EQ(unprivileged.exitCode, 1) << unprivileged.errors.constData();
        QFile marker(folder.marker());
        ASSERT_TRUE(marker.open(QIODevice::ReadOnly)) << unprivileged.errors.constData();
        EXPECT_TRUE(marker.readAll().startsWith(row.kind)) << row.kind;
    }
}

// The machine's identifier, which names a bus started through the X server.
QString machineId()
{
    for (const char* path : {"/var/lib/dbus/machine-id", "/etc/machine-id"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly))
            return QString::fromLatin1(file.readAll().trimmed());
    }
    return {};
}

// The bus launchers and daemons that a run given that home folder started: they carry it in
// their environment.
QList<pid_t> busProcessesAt(const QString& home)
{
    const QByteArray variable = "HOME=" + home.toUtf8();
    QList<pid_t> found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isNumber = false;
        const pid_t pid = entry.toInt(&isNumber);
        QFile name("/proc/" + entry + "/comm");
        QFile environment("/proc/" + entry + "/environ");
        if (!isNumber || !name.open(QIODevice::ReadOnly) || !environment.open(QIODevice::ReadOnly))
            continue;
        const QByteArray program = name.readAll().trimmed();
        if ((program == "dbus-launch" || program == "dbus-daemon") &&
            environment.readAll().split('\0').contains(variable))
            found << pid;
    }
    return found;
}

TEST(HostProgramWithTheRight, StartsNoSessionBusThroughTheXServer)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "granting the right and running as nobody needs root";
    if (QStandardPaths::findExecutable("setcap").isEmpty() ||
        QStandardPaths::findExecutable("setpriv").isEmpty())
        GTEST_SKIP() << "setcap (libcap2-bin) and setpriv (util-linux) are needed";
    if (QStandardPaths::findExecutable("dbus-launch").isEmpty() || machineId().isEmpty())
        GTEST_SKIP() << "without dbus-launch (dbus-x11) and a machine id no bus starts anyway";
    // What a bus's launcher owns on the X server while the bus runs.
    const QString selection = "_DBUS_SESSION_BUS_SELECTION_nobody_" + machineId();

    ReachableCopy plain(false);
    ReachableCopy withRight(true);
    QTemporaryDir runtimeFolder;
    QFile::setPermissions(runtimeFolder.path(), kOpenFolder);
    // With no bus address, the bus libraries look for the bus in the runtime folder, then
    // start one through the X server.
    for (const bool withRuntimeFolder : {false, true}) {
        SCOPED_TRACE(withRuntimeFolder ? "a runtime folder without a bus" : "no runtime folder");
        // The launcher keeps the bus's address at home, and gives up without one; a home of the
        // round's own tells its processes from any other.
        QTemporaryDir home;
        QFile::setPermissions(home.path(), kOpenFolder | QFile::WriteGroup | QFile::WriteOther);
        QMap<QString, QString> variables{{"HOME", home.path()}};
        if (withRuntimeFolder)
            variables.insert("XDG_RUNTIME_DIR", runtimeFolder.path());
        // A server of the round's own, which no bus has used yet.
        TestXServer server;
        if (!server.ready())
            GTEST_SKIP() << "Xvfb is not available";

        const ProgramRun secure =
            runAsNobody(withRight.program(), server.display(), variables, {}, RunEnd::shown);
        EXPECT_EQ(secure.exitCode, SIGTERM) << secure.errors.constData();
        EXPECT_FALSE(XScreen(server.display()).selectionOwned(selection));
        EXPECT_EQ(busProcessesAt(home.path()), QList<pid_t>());

        // Proof that the check sees a bus started through the X server: the same run of a copy
        // without the right starts one, which goes with its launcher afterwards.
        const ProgramRun unprivileged =
            runAsNobody(plain.program(), server.display(), variables, {}, RunEnd::shown);
        EXPECT_EQ(unprivileged.exitCode, SIGTERM) << unprivileged.errors.constData();
        EXPECT_TRUE(XScreen(server.display()).selectionOwned(selection))
            << unprivileged.errors.constData();
        const QList<pid_t> started = busProcessesAt(home.path());
        EXPECT_FALSE(started.isEmpty());
        for (const pid_t pid : started)
            ::kill(pid, SIGTERM);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return busProcessesAt(home.path()).isEmpty(); }, kPatience));
    }
}

} // namespace
} // namespace velmo
