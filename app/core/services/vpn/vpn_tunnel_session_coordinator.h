#pragma once

#include "core/events/app_event_bus.h"
#include "core/models/vpn_connection_state.h"
#include "core/services/account/account_auth_service.h"
#include "core/services/auth/app_session_identity.h"
#include "core/services/auth/auth_service.h"
#include "core/services/vpn/vpn_auth_coordinator.h"
#include "core/utils/clock.h"
#include "core/utils/long_deadline_timer.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace velmo {

class PreferencesStore;
class UnifiedVpnService;

struct VpnTunnelSessionTimings {
    // The silent renewal runs this long before the expiry.
    std::chrono::milliseconds refreshLead{120'000};
    std::chrono::milliseconds retryDelay{8'000};
};

// Watches the tunnel session's expiry: renews it silently shortly before, drops and renews it
// at the expiry, and for a shared-credential user, who has nothing to renew from, takes the
// tunnel down and leaves a notice.
class VpnTunnelSessionCoordinator {
public:
    // What the monitor needs of the VPN service.
    struct TunnelControl {
        std::function<VpnConnectionState()> connectionState;
        std::function<QCoro::Task<bool>()> isActuallyConnected;
        std::function<QCoro::Task<void>(QString origin)> disconnect;
    };
    struct Parts {
        AuthService& tunnel;
        AccountAuthService& account;
        VpnAuthCoordinator& coordinator;
        AppSessionIdentity& identity;
        AppEventBus& bus;
        const Clock& clock;
        std::function<std::shared_ptr<PreferencesStore>()> preferences;
        // The latest snapshot's state of the tunnel.
        std::function<VpnConnectionState()> latestState;
    };

    explicit VpnTunnelSessionCoordinator(Parts parts, VpnTunnelSessionTimings timings = {});
    static VpnTunnelSessionCoordinator& instance();

    static void configure(UnifiedVpnService& vpnService);
    static void configure(TunnelControl control);

    void scheduleMonitoring();
    void cancelMonitoring();
    QCoro::Task<void> onTunnelSessionExpired(QString source, bool sessionAlreadyCleared = false);

    static bool shouldSurfaceExpiryAlert(const QString& source, bool stillActive,
                                         bool wasConnected);
    static void clearPendingNotice(PreferencesStore& store);

    // The timers, for the hosts that show them.
    const LongDeadlineTimer& refreshTimer() const { return m_refreshTimer; }
    const LongDeadlineTimer& expiryTimer() const { return m_expiryTimer; }
    const LongDeadlineTimer& retryTimer() const { return m_retryTimer; }

private:
    QCoro::Task<bool> silentRenewal();
    QCoro::Task<void> onRefreshTimer();
    QCoro::Task<bool> tunnelActive();
    void scheduleRetry(const QString& source);
    void clearNotice();

    Parts m_parts;
    VpnTunnelSessionTimings m_timings;
    LongDeadlineTimer m_expiryTimer;
    LongDeadlineTimer m_refreshTimer;
    LongDeadlineTimer m_retryTimer;
    bool m_handling = false;
};

} // namespace velmo
