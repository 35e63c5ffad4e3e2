/*
 * Decides from the recorded origin text whether a disconnect keeps the session lease.
 */
#include "core/models/disconnect_origin.h"

namespace velmo {

bool DisconnectOrigin::keepsSessionLease(const QString& origin)
{
    if (origin.isEmpty())
        return false;
    if (origin == serverSwitch)
        return true;
    // Any origin containing "switch" in any case also keeps the lease, e.g. "Manual_Switch".
    return origin.contains(QLatin1String("switch"), Qt::CaseInsensitive);
}

} // namespace velmo
