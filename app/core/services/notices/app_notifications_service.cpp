/*
 * Turns the pending-notice flags and the missing-permission notices into display items with
 * localized texts, icons and tints. Nothing is cached: each call reads the store again through the
 * coordinator.
 */
#include "core/services/notices/app_notifications_service.h"

#include "core/error_handling/user_facing_errors.h"
#include "core/services/notices/app_permission_notices.h"
#include "l10n/app_localizations.h"

namespace velmo {

namespace {

const QColor kRed{0xFFE53935u};
const QColor kGreen{0xFF22C55Eu};

const QString kWifiOffIcon = QStringLiteral(":/assets/icons/wifi_off.svg");
const QString kWarningIcon = QStringLiteral(":/assets/icons/warning.svg");
const QString kEmailReadIcon = QStringLiteral(":/assets/icons/mark_email_read.svg");

} // namespace

AppNotificationsService::AppNotificationsService(StoreSource store) : m_store(std::move(store))
{
}

std::vector<AppNotificationItem>
AppNotificationsService::transientNotices(const AppLocalizations& l10n) const
{
    // The order is fixed: connection failure, then leak, then email verified.
    std::vector<AppNotificationItem> notices;
    const auto failed = AppNotificationCoordinator::readVpnConnectFailed(m_store);
    // The stored raw error text is turned into a user-facing message; an absent body is passed on
    // as absent.
    if (failed.pending)
        notices.push_back({AppNotificationKind::vpnConnectionFailed,
                           l10n.notificationVpnConnectionFailedTitle(),
                           UserFacingErrors::vpn(l10n, nullptr, failed.body), kWifiOffIcon, kRed});
    if (AppNotificationCoordinator::readLeakDetectedPending(m_store))
        notices.push_back({AppNotificationKind::leakDetected, l10n.notificationLeakDetectedTitle(),
                           l10n.leakTestLeaksDetectedMessage(), kWarningIcon, kRed});
    if (AppNotificationCoordinator::readEmailVerifiedPending(m_store))
        notices.push_back({AppNotificationKind::emailVerified,
                           l10n.notificationEmailVerifiedTitle(), l10n.emailVerified(),
                           kEmailReadIcon, kGreen});
    return notices;
}

std::vector<AppNotificationItem>
AppNotificationsService::loadPending(const AppLocalizations& l10n) const
{
    std::vector<AppNotificationItem> notices = transientNotices(l10n);
    // Permission notices come after the stored ones.
    for (AppNotificationItem& missing : AppPermissionNotices::loadMissing())
        notices.push_back(std::move(missing));
    return notices;
}

int AppNotificationsService::pendingCount(const AppLocalizations& l10n) const
{
    // Builds the whole list, texts included, just to count it, so it costs as much as loadPending.
    return static_cast<int>(loadPending(l10n).size());
}

} // namespace velmo
