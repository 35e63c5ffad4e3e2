/*
 * Wraps a child widget and turns VPN events from the app event bus into notifications. Any
 * dependency missing from Parts is filled with the global instance: the bus, preferences store,
 * root connect surface or the catalog pending flag. Each event is dispatched by its dynamic type.
 * A leak is persisted only once the root is mounted, an expiry that should not alert clears the
 * pending notice, and a completed connection either clears the notice or shows the failure dialog
 * unless the error is filtered out.
 */
#include "ui/widgets/app_notification_listener.h"

#include "ui/navigation/overlay_host.h"

#include "core/error_handling/user_facing_errors.h"
#include "core/events/app_event_bus.h"
#include "core/services/vpn/catalog_feedback_api_service.h"
#include "core/services/vpn/vpn_tunnel_session_coordinator.h"
#include "core/utils/async_utils.h"
#include "core/utils/debug_trace.h"
#include "core/utils/uncaught_errors.h"
#include "l10n/app_localizations.h"
#include "platform/preferences_store.h"

#include <QVBoxLayout>

namespace velmo {

namespace {

// The auth code is compared exactly, while the lease name is searched for anywhere in the error
// text.
const QString kAuthDenied = QStringLiteral("auth_denied");
const QString kSessionLeaseFailure = QStringLiteral("SessionLeaseConnectException");

} // namespace

AppNotificationListener::AppNotificationListener(QWidget* child, Parts parts, QWidget* parent)
    : QWidget(parent), m_parts(std::move(parts))
{
    setObjectName(QStringLiteral("appNotificationListener"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);

    // Defaults fill only what the caller left empty, so injected parts always take precedence.
    if (!m_parts.bus)
        m_parts.bus = &AppEventBus::instance();
    if (!m_parts.preferences)
        m_parts.preferences = [] { return PreferencesStore::shared(); };
    if (!m_parts.host)
        m_parts.host = [] { return ConnectSurfaceHost::root(); };
    if (!m_parts.catalogDialogPending)
        m_parts.catalogDialogPending = [] {
            return CatalogFeedbackApiService::serverRemovedNoticePending;
        };
    // The subscription handle is kept in m_events, and every published event goes through handle.
    m_events = m_parts.bus->subscribe([this](const AppEvent& event) { handle(event); });
}

void AppNotificationListener::handle(const AppEvent& event)
{
    // Only the first matching type is handled; any other event type is ignored.
    if (dynamic_cast<const VpnLeakDetectedEvent*>(&event))
        onLeakDetected();
    else if (const auto* expired = dynamic_cast<const VpnTunnelSessionExpiredEvent*>(&event))
        onSessionExpired(*expired);
    else if (const auto* completed = dynamic_cast<const VpnConnectionCompletedEvent*>(&event))
        onConnectionCompleted(*completed);
}

void AppNotificationListener::onLeakDetected()
{
    // Before the root shows a page there is nobody to tell, and the leak is not kept.
    if (!m_parts.host().isMounted())
        return;
    AppNotificationCoordinator::persistLeakDetected(m_parts.preferences);
}

void AppNotificationListener::onSessionExpired(const VpnTunnelSessionExpiredEvent& event)
{
    // A notice is cleared only when the coordinator decides no expiry alert should surface for
    // this source and connection state.
    if (!VpnTunnelSessionCoordinator::shouldSurfaceExpiryAlert(event.source(), false,
                                                               event.wasConnected()))
        clearExpiryNotice();
}

void AppNotificationListener::onConnectionCompleted(const VpnConnectionCompletedEvent& event)
{
    // The host is read once, so the mount check and the dialog use the same surface.
    const ConnectSurfaceHost host = m_parts.host();
    if (!host.isMounted())
        return;
    if (event.success()) {
        clearExpiryNotice();
        return;
    }
    // A missing error becomes an empty string for the filters below, while the dialog still
    // receives the original optional.
    const QString error = event.error().value_or(QString());
    // Each of these is told elsewhere or not at all: a refused sign-in goes its own way, the
    // removed-server notice comes first, the home screen handles a full session lease.
    if (error == kAuthDenied || m_parts.catalogDialogPending() ||
        error.contains(kSessionLeaseFailure) || UserFacingErrors::shouldSuppressVpnErrorText(error))
        return;
    const AppLocalizations& l10n = host.localization->l10n();
    // The dialog runs detached, so the event handler returns without waiting for the user.
    startDetached(
        VpnConnectionFailedDialog::show(host, UserFacingErrors::vpn(l10n, nullptr, event.error()),
                                        l10n.notificationVpnConnectionFailedTitle()),
        QStringLiteral("connection failed dialog"));
}

void AppNotificationListener::clearExpiryNotice()
{
    // A missing store is skipped, and a failure is only traced, so clearing the notice never
    // breaks event dispatch.
    try {
        if (const auto store = m_parts.preferences())
            VpnTunnelSessionCoordinator::clearPendingNotice(*store);
    } catch (...) {
        debugTrace(QStringLiteral("Expiry notice not cleared: ") +
                       describeException(std::current_exception()),
                   QStringLiteral("AppNotificationListener"));
    }
}

} // namespace velmo
