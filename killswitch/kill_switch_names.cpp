#include "kill_switch_names.h"

namespace velmo::killswitch {

QString ruleNamePrefix()
{
    return QStringLiteral("VelmoVPN Kill Switch - ");
}

}  // namespace velmo::killswitch
