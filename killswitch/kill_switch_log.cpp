/*
 * Joins log lines with single line feeds into an optional string the caller owns.
 */
#include "kill_switch_log.h"

namespace velmo::killswitch {

void AppendLog(std::string* log, const std::string& line)
{
    if (!log)
        return;
    if (!log->empty())
        log->push_back('\n');
    log->append(line);
}

} // namespace velmo::killswitch
