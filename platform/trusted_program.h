#pragma once

#include <QString>

#include <optional>
#include <sys/types.h>

namespace velmo {

// A program that the application starts with network rights must not be replaceable by
// anyone but its owner: an absolute path to a regular, executable file (links resolved) that
// `owner` owns and that neither its group nor others may write, in folders that root or `owner`
// owns and that neither group nor others may write, up to the root; a shared temporary folder
// with its sticky bit is no exception.
class TrustedProgram {
public:
    // Why the path is refused, or nothing when it may be run. `owner` is root outside tests.
    static std::optional<QString> refusal(const QString& path, uid_t owner = 0);
};

} // namespace velmo
