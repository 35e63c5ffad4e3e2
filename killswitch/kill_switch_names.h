#pragma once

#include <QString>

namespace velmo::killswitch {

// Every rule of the kill switch is found by this name prefix.
QString ruleNamePrefix();

}  // namespace velmo::killswitch
