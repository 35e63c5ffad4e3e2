#include "app_entry.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VelmoVPN"));
    QApplication::setQuitOnLastWindowClosed(true);

    velmo::appMain(application.arguments().mid(1));
    return application.exec();
}
