/*
 * Builds the project the host starts, joining the data folder beside the program with the library
 * file name and keeping the entry arguments as given.
 */
#include "host/app_project_paths.h"

#include "host/host_build_settings.h"

#include <QDir>

namespace velmo {

AppProject makeProjectPaths(const QString& programFolder, const QStringList& entryArguments)
{
    AppProject project;
    project.applicationLibraryPath =
        QDir(programFolder)
            .filePath(QStringLiteral("data/") + QString::fromUtf8(kApplicationLibraryFileName));
    project.entryArguments = entryArguments;
    return project;
}

} // namespace velmo
