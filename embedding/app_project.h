#pragma once

#include <QString>
#include <QStringList>

namespace velmo {

// What the engine is started with: the application library, its entry and the entry's
// arguments.
struct AppProject {
    QString applicationLibraryPath;
    // Empty for the default entry (VELMO_DEFAULT_APP_ENTRY).
    QByteArray entryPointName;
    QStringList entryArguments;
};

} // namespace velmo
