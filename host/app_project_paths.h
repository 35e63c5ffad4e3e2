#pragma once

#include "embedding/app_project.h"

namespace velmo {

// The project the host starts: the application library in the data folder beside the
// program (never a folder taken from the working directory), the default entry, and the
// given entry arguments.
AppProject makeProjectPaths(const QString& programFolder, const QStringList& entryArguments);

} // namespace velmo
