#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmo {

// Where the log files live.
namespace LogFolders {

// "logs" in the per-user data folder, else the fallback: the first of them that is, or can
// be made, a private folder of ours (0700, not a link); none when neither can.
std::optional<QString> resolveLogFolder();
std::optional<QString> firstUsableFolder(const QStringList& candidates);

// "velmovpn_logs" in the per-user runtime folder, which only we can write to; none when
// there is no such folder. Never a fixed name in the shared temporary folder, where another
// user could plant a link in its place.
std::optional<QString> fallbackLogFolder();

// The tunnel profile folder, "velmovpn_profiles" in the per-user data folder, created when
// missing and kept private (0700). Fails with FileSystemException when it cannot be made so.
QCoro::Task<QString> resolveProfileDirectory();

} // namespace LogFolders

} // namespace velmo
