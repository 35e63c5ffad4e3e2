#pragma once

#include <string>

namespace velmo::killswitch {

// Appends one "KS: " line to a caller's log: lines are separated by single line feeds, with
// none before the first and none after the last. An absent log takes nothing.
void AppendLog(std::string* log, const std::string& line);

} // namespace velmo::killswitch
