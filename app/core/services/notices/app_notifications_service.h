#pragma once

#include "core/services/notices/app_notification_coordinator.h"
#include "core/services/notices/app_notification_item.h"

#include <vector>

namespace velmo {

class AppLocalizations;

// Builds the list of pending notices from the preferences store, fresh on every call, so the
// notice centre and the bell always agree with the store.
class AppNotificationsService {
public:
    using StoreSource = AppNotificationCoordinator::StoreSource;

    // The process's preferences when `store` is empty.
    explicit AppNotificationsService(StoreSource store = {});

    // The connection failure, the leak and the verified e-mail, in this order, each while its
    // flag is set; then the missing permissions.
    std::vector<AppNotificationItem> loadPending(const AppLocalizations& l10n) const;
    int pendingCount(const AppLocalizations& l10n) const;

private:
    std::vector<AppNotificationItem> transientNotices(const AppLocalizations& l10n) const;

    StoreSource m_store;
};

} // namespace velmo
