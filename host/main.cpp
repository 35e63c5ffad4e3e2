#include "embedding/engine.h"
#include "host/app_project_paths.h"
#include "host/app_view_window.h"
#include "host/entry_point_arguments.h"
#include "host/exit_cleanup.h"
#include "host/host_application.h"
#include "host/host_build_settings.h"
#include "host/kill_switch_operations.h"
#include "host/orderly_exit.h"
#include "host/secure_environment.h"
#include "host/termination_signals.h"
#include "platform/linux_machine_id_reader.h"
#include "platform/secure_mode.h"

#include <csignal>

using namespace velmo;

int main(int argc, char* argv[])
{
    // With a right its user may lack, the program takes only a desktop session's variables
    // from the environment, before anything reads it, and none of Qt's options (plugin
    // folders, platform, style): they would load a library of the user's choosing.
    const bool secure = runsInSecureMode();
    if (secure) {
        adoptSecureEnvironment();
        // Nor the desktop's theme: Qt would load its platform theme plugin for the desktop the
        // session names, and that theme GTK, which loads the modules the user's settings name.
        // The application paints with its own palette and font.
        QGuiApplication::setDesktopSettingsAware(false);
    }

    // First, so that a signal during start-up is not lost: it waits until the loop runs.
    // SIGABRT keeps its default; an abort is no time for clean-up.
    TerminationSignals terminationSignals({SIGINT, SIGTERM, SIGHUP});

    // In secure mode Qt sees the program's name only; the application's entry gets the rest.
    int qtArgumentCount = secure ? 1 : argc;
    HostApplication application(qtArgumentCount, argv);
    QCoreApplication::setApplicationName(QString::fromUtf8(kProductName));
    QCoreApplication::setOrganizationName(QString::fromUtf8(kCompanyName));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(kProductVersion));
    // Only the window's closing ends the loop.
    QApplication::setQuitOnLastWindowClosed(false);

    ExitCleanup exitCleanup;
    const AppProject project =
        makeProjectPaths(QCoreApplication::applicationDirPath(),
                         entryPointArguments(secure ? argc : qtArgumentCount, argv));
    AppViewWindow window(project, {&exitCleanup, makeSystemKillSwitchOperations(),
                                   std::make_shared<LinuxMachineIdReader>()});

    // A signal takes the way out of the tray's Exit, so the tunnel and its files go with it.
    OrderlyExit orderlyExit([&window]() -> BinaryMessenger* { return window.engine(); });
    terminationSignals.listen();
    QObject::connect(&terminationSignals, &TerminationSignals::received, &orderlyExit,
                     [&orderlyExit](int signalNumber) { orderlyExit.request(signalNumber); });
    application.setEventErrorSink([&window](const QString& context) {
        return window.engine() && window.engine()->reportEventError(context);
    });

    int exitCode = 1;
    if (window.open(QString::fromUtf8(kProductName), QPoint(10, 10), QSize(420, 842))) {
        window.setEndsEventLoop(true);
        exitCode = application.exec();
        exitCode = orderlyExit.signalNumber().value_or(exitCode);
    }
    exitCleanup.run();
    application.setEventErrorSink(nullptr);
    return exitCode;
}
