#pragma once

#include <QString>

namespace velmo {

// Which campaigns this installation has shown and which it has closed, as two growing sets of
// campaign ids in the preferences. A failing preferences store reaches the caller.
class InAppPromoLocalStore {
public:
    static inline const QString shownKey = QStringLiteral("in_app_promo_shown_ids");
    static inline const QString dismissedKey = QStringLiteral("in_app_promo_dismissed_ids");

    static void markShown(const QString& campaignId);
    static void markDismissed(const QString& campaignId);
    static bool wasShown(const QString& campaignId);
    static bool wasDismissed(const QString& campaignId);
};

} // namespace velmo
