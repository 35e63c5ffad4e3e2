#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmo {

// Where the log files live.
namespace LogFolders {

// "logs" in the per-user data folder, else "velmovpn_logs" in the temporary folder: the
// first of them that exists or can be created; none when neither can.
std::optional<QString> resolveLogFolder();
std::optional<QString> firstUsableFolder(const QStringList& candidates);

// The tunnel profile folder, "velmovpn_profiles" in the per-user data folder, created when
// missing. Fails with FileSystemException when it cannot be made.
QCoro::Task<QString> resolveProfileDirectory();

} // namespace LogFolders

} // namespace velmo
