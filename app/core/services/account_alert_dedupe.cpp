/*
 * Filters tunnel-session expiry alerts by reason, trying the prefix and substring rules before the
 * exact push match; an empty reason is shown.
 */
#include "core/services/account_alert_dedupe.h"

namespace velmo {

bool AccountAlertDedupe::shouldShowTunnelSessionExpired(const QString& reason)
{
    if (reason == QLatin1String("getSessionData"))
        return false;
    if (reason.startsWith(QLatin1String("proactive")))
        return false;
    if (reason.contains(QLatin1String("vpn_still_active")))
        return false;
    return reason != QLatin1String("fcm_push");
}

} // namespace velmo
