#pragma once

#include "core/services/notices/app_notification_coordinator.h"
#include "core/utils/broadcast_stream.h"
#include "ui/home/connect_surfaces.h"

#include <QWidget>

#include <functional>

namespace velmo {

class AppEvent;
class AppEventBus;
class VpnConnectionCompletedEvent;
class VpnTunnelSessionExpiredEvent;

// What the listener reads and where it shows; the process's own when left out.
struct AppNotificationListenerParts {
    AppEventBus* bus = nullptr;
    AppNotificationCoordinator::StoreSource preferences;
    // The root's overlays and texts; not mounted while the root navigator shows no page.
    std::function<ConnectSurfaceHost()> host;
    // A catalog-server-removed notice is about to show, which the failure dialog gives way to.
    std::function<bool()> catalogDialogPending;
};

// Wraps the whole application and shows its child unchanged. From the application event bus it
// keeps a detected leak as a pending notice, clears the tunnel-session expiry notice a
// successful connect or a quiet expiry leaves behind, and shows the connection-failed dialog
// for a failed connect that nothing else explains. Its subscription ends with it.
class AppNotificationListener : public QWidget {
public:
    using Parts = AppNotificationListenerParts;

    explicit AppNotificationListener(QWidget* child, Parts parts = {}, QWidget* parent = nullptr);

private:
    void handle(const AppEvent& event);
    void onLeakDetected();
    void onSessionExpired(const VpnTunnelSessionExpiredEvent& event);
    void onConnectionCompleted(const VpnConnectionCompletedEvent& event);
    void clearExpiryNotice();

    Parts m_parts;
    Subscription m_events;
};

} // namespace velmo
