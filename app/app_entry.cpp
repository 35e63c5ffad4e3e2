#include "app_entry.h"

#include "core/error_handling/error_handler.h"
#include "core/utils/app_logger.h"
#include "platform/storage_log.h"

#include <QWidget>

namespace velmo {

void appMain(const QStringList& arguments)
{
    Q_UNUSED(arguments);
    ErrorHandler::initialize();
    // What the stores do to the user's files on their own, such as moving a damaged file aside.
    StorageLog::setSink(
        [](const QString& line) { AppLogger::warning(line, QStringLiteral("storage")); });
    AppLogger::system(QStringLiteral("App startup"));

    // The window lives for the whole process.
    auto* window = new QWidget;
    window->setWindowTitle(QStringLiteral("VelmoVPN"));
    window->setFixedSize(420, 842);
    window->show();
}

}  // namespace velmo
