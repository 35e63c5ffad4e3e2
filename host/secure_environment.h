#pragma once

#include <string>
#include <vector>

namespace velmo {

// The session bus address of a program that holds a right its user lacks when its user's
// session names none: a path that leads nowhere and that no user can create.
inline constexpr char kNoSessionBusAddress[] = "unix:path=/nonexistent/velmo-no-session-bus";

// What a program that holds a right its user lacks keeps of that user's environment: the
// variables a desktop session needs, with sane values, a session bus address that cannot start
// a bus, and a fixed PATH.
struct SecureEnvironment {
    // "NAME=value" entries in the order given; then, unless one was kept, the session bus
    // address (the user's bus in XDG_RUNTIME_DIR, else kNoSessionBusAddress); the fixed PATH
    // last.
    std::vector<std::string> entries;
    // The names of everything else, in the order given; the user's PATH is among them.
    std::vector<std::string> droppedNames;
};

// From "NAME=value" entries (an entry without '=' is a name without a value). A name given
// twice keeps its first value, as getenv reads it.
SecureEnvironment secureEnvironment(const std::vector<std::string>& environment);

// Replaces this process's environment by its secure form and names what it dropped on
// standard error (names only, never values). Runs first in main in secure mode, before Qt or
// any library reads the environment.
void adoptSecureEnvironment();

} // namespace velmo
