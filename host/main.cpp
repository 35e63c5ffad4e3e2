#include "app_entry.h"
#include "core/error_handling/guarded_application.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // Exceptions thrown out of slots, timers and event handlers are reported, not fatal.
    velmo::GuardedApplication<QApplication> application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VelmoVPN"));
    QApplication::setQuitOnLastWindowClosed(true);

    velmo::appMain(application.arguments().mid(1));
    return application.exec();
}
