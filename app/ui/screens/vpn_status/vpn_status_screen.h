#pragma once

#include "core/services/vpn/details/tunnel_details.h"
#include "core/state/change_notifier.h"
#include "core/utils/broadcast_stream.h"
#include "core/utils/clock.h"
#include "ui/home/connect_surfaces.h"
#include "ui/navigation/overlay_host.h"
#include "ui/localized_screen.h"

#include <QCoroTask>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QScrollArea;

namespace velmo {

class AppEventBus;
class LeakDetectionService;
class PremiumSettingsScaffold;
class TapAdapterService;
class TunnelDetailsService;
class UnifiedLockService;
class UnifiedVpnService;
class VpnStatusConnectionSection;
class VpnStatusLeakSection;
class VpnStatusTapSection;
class VpnStatusTroubleshootingSection;
class VpnStatusTunnelSection;

struct VpnStatusScreenTimings {
    // A sync completed this recently is not repeated.
    std::chrono::milliseconds syncGate{std::chrono::seconds(1)};
    // Bursts of adapter events make one tunnel refresh, this long after the last of them.
    std::chrono::milliseconds tunnelRefreshDebounce{750};
    // Adapter events this soon after the last refresh that fired are ignored.
    std::chrono::milliseconds tunnelRefreshWindow{std::chrono::seconds(30)};
    // Animations, through the animations switch.
    std::chrono::milliseconds scrollDelay{240};
    std::chrono::milliseconds scrollDuration{320};
    std::chrono::milliseconds refreshTurn{700};
};

// What the status screen works with; missing ones are the application's.
struct VpnStatusScreenDependencies {
    LocalizationHost* localization = nullptr;
    UnifiedVpnService* vpn = nullptr;
    UnifiedLockService* locks = nullptr;
    AppEventBus* bus = nullptr;
    LeakDetectionService* leak = nullptr;
    // The registry's adapter service, whose watcher reports device changes; may throw.
    std::function<TapAdapterService&()> registeredTapService;
    // The screen's own adapter service for the check and the repair.
    std::function<std::shared_ptr<TapAdapterService>()> makeTapService;
    std::function<std::unique_ptr<TunnelDetailsService>()> makeTunnelDetailsService;
    // Where dialogs and snack bars show; the root's by default.
    std::function<ConnectSurfaceHost()> host;
    const Clock* clock = nullptr;
    VpnStatusScreenTimings timings;
};

// The status and diagnostics screen: the connection overview, the leak test and the
// collapsible troubleshooting section with the tunnel details and the adapter tools.
class VpnStatusScreen : public QWidget, public LocalizedScreen {
public:
    using Dependencies = VpnStatusScreenDependencies;
    using Timings = VpnStatusScreenTimings;

    static constexpr char routeName[] = "vpn_status";

    explicit VpnStatusScreen(Dependencies dependencies, QWidget* parent = nullptr);
    ~VpnStatusScreen() override;

    VpnStatusConnectionSection* overview() const { return m_overview; }
    VpnStatusLeakSection* leakCard() const { return m_leak; }
    VpnStatusTroubleshootingSection* troubleshooting() const { return m_troubleshooting; }
    VpnStatusTunnelSection* tunnelCard() const { return m_tunnel; }
    VpnStatusTapSection* tapBlock() const { return m_tap; }
    QAbstractButton* appBarRefresh() const { return m_appBarRefresh; }
    QScrollArea* scrollArea() const { return m_scroll; }

    bool syncing() const { return m_syncing; }
    double refreshTurns() const { return m_refreshTurns; }
    bool troubleshootingEngaged() const { return m_engaged; }
    bool troubleshootingExpanded() const { return m_expanded; }
    bool tunnelLoadInFlight() const { return m_tunnelLoadInFlight; }
    bool tunnelRefreshPending() const { return m_tunnelRefreshTimer.isActive(); }
    bool hasTunnelRequest() const { return m_request.has_value(); }
    bool watchingAdapterEvents() const { return m_tapEvents.has_value(); }
    // Where the screen scrolls the troubleshooting section to, in scroll-bar units.
    int troubleshootingScrollTarget() const;

protected:
    void retranslate(const AppLocalizations& l10n) override;

private:
    struct TunnelRequest {
        quint64 id = 0;
        bool finished = false;
        std::optional<TunnelDetails> details;
    };

    void start();
    void seedConnectionMetrics();
    QCoro::Task<void> refreshConnectionMetrics();
    QCoro::Task<void> performSafeSync();
    void handleSync();
    QCoro::Task<void> initializeLeakDetection();
    void attachVpnStateListener();
    void onVpnServiceChanged();
    void maybeAutoOpenTroubleshooting();
    bool shouldAutoOpenTroubleshooting() const;
    void engageTroubleshooting();
    void onTroubleshootingExpansionChanged(bool expanded);
    QCoro::Task<void> initializeTapAdapterService();
    void scrollToTroubleshooting();
    bool isVpnSessionActive() const;

    void loadTunnelDetails();
    QCoro::Task<void> awaitTunnelDetails(quint64 id, std::unique_ptr<TunnelDetailsService> service);
    void ensureTunnelDetailsLoaded();
    void refreshTunnelDetails();
    void clearTunnelDetails();
    void scheduleTunnelRefresh();
    void fireTunnelRefresh();
    void startTapUiMonitoring();
    QCoro::Task<void> watchTapAdapter(TapAdapterService* service);

    std::function<bool()> mountedCheck() const;
    ConnectSurfaceHost host() const;
    void renderOverview();
    void renderLeak();
    void renderTroubleshooting();
    void turnRefreshIcon();

    Dependencies m_deps;
    UnifiedVpnService& m_vpn;
    UnifiedLockService& m_locks;
    AppEventBus& m_bus;
    LeakDetectionService& m_leakService;
    const Clock& m_clock;

    PremiumSettingsScaffold* m_scaffold;
    QScrollArea* m_scroll;
    QAbstractButton* m_appBarRefresh;
    VpnStatusConnectionSection* m_overview;
    VpnStatusLeakSection* m_leak;
    VpnStatusTunnelSection* m_tunnel;
    VpnStatusTapSection* m_tap;
    VpnStatusTroubleshootingSection* m_troubleshooting;

    std::optional<qint64> m_lastSyncMs;
    bool m_syncing = false;
    double m_refreshTurns = 0;
    qint64 m_bytesIn = 0;
    qint64 m_bytesOut = 0;
    Subscription m_events;
    std::optional<ChangeNotifier::Id> m_leakListener;
    std::optional<ChangeNotifier::Id> m_vpnListener;
    std::shared_ptr<TapAdapterService> m_tapService;
    std::optional<TunnelRequest> m_request;
    quint64 m_requestCount = 0;
    std::optional<Subscription> m_tapEvents;
    QTimer m_tunnelRefreshTimer;
    bool m_tunnelLoadInFlight = false;
    std::optional<qint64> m_lastTunnelRefreshMs;
    bool m_engaged = false;
    bool m_expanded = false;
    // What the troubleshooting section was last given.
    std::optional<bool> m_shownExpanded;
    const AppLocalizations* m_shownIn = nullptr;
};

} // namespace velmo
