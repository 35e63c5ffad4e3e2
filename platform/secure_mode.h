#pragma once

#include <sys/auxv.h>

namespace velmo {

// True when the kernel started this program in secure mode (a file capability or set-id): it
// may hold a right that its user lacks, so it takes no program, library or folder from that
// user's environment or command line.
inline bool runsInSecureMode()
{
    return getauxval(AT_SECURE) != 0;
}

// The search path of this program in secure mode and of the programs it gives its right to:
// system folders only (/usr/local may be writable by a group).
inline constexpr char kSystemSearchPath[] = "/usr/sbin:/usr/bin:/sbin:/bin";

} // namespace velmo
