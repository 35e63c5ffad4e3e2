#include "app_entry.h"

#include "core/error_handling/error_handler.h"
#include "core/utils/app_logger.h"

#include <QWidget>

namespace velmo {

void appMain(const QStringList& arguments)
{
    Q_UNUSED(arguments);
    ErrorHandler::initialize();
    AppLogger::system(QStringLiteral("App startup"));

    // The window lives for the whole process.
    auto* window = new QWidget;
    window->setWindowTitle(QStringLiteral("VelmoVPN"));
    window->setFixedSize(420, 842);
    window->show();
}

}  // namespace velmo
