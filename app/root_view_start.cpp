#include "root_view_start.h"

#include "core/utils/logging/app_logger.h"

namespace velmo {

void startRootView(const QStringList& arguments)
{
    Q_UNUSED(arguments);
    // The root widget and its start steps come with the user interface's root.
    AppLogger::info(QStringLiteral("Root view start"), QStringLiteral("system"));
}

} // namespace velmo
