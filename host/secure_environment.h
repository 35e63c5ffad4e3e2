#pragma once

#include <string>
#include <vector>

namespace velmo {

// What a program that holds a right its user lacks keeps of that user's environment: the
// variables a desktop session needs, with sane values, and a fixed PATH.
struct SecureEnvironment {
    // "NAME=value" entries in the order given, the fixed PATH last.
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
