#pragma once

#include <QStringList>

namespace velmo {

// The arguments after the program name, for the application's entry. An argument that is not
// valid UTF-8 keeps its place as an empty string.
QStringList entryPointArguments(int argc, const char* const* argv);

} // namespace velmo
