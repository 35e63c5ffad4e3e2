/*
 * Numbers rule names: n of 1 or less gives the bare family.
 */
#include "kill_switch_names.h"

namespace velmo::killswitch {

std::string NumberedRuleName(const std::string& family, int n)
{
    return n < 2 ? family : family + " " + std::to_string(n);
}

} // namespace velmo::killswitch
