/*
 * Builds the status screen from a scroll column holding the connection overview, the leak card and
 * the troubleshooting section (which hosts the tunnel card and the adapter block), plus a refresh
 * control in the app bar. Each render method rebuilds a config from the services and the screen's
 * own state and applies it to one section; VPN changes, leak changes, metrics events and adapter
 * events feed those renders. Startup work runs one event-loop turn after construction. Tunnel
 * details load only while troubleshooting is engaged, expanded and the session is connected or
 * paused, and only the newest request's answer is kept. Every coroutine holds a QPointer to the
 * screen and stops once the screen is gone.
 */
#include "ui/screens/vpn_status/vpn_status_screen.h"

#include "core/events/app_event_bus.h"
#include "core/managers/unified_lock_service.h"
#include "core/services/app_service_registry.h"
#include "core/services/vpn/details/tunnel_details_service.h"
#include "core/services/vpn/leak/leak_detection_service.h"
#include "core/services/vpn/tap/tap_adapter_service.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "core/services/vpn/vpn_lock_operations.h"
#include "core/utils/async_utils.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"
#include "l10n/app_localizations.h"
#include "ui/navigation/overlay_host.h"
#include "ui/navigation/snack_host.h"
#include "ui/frame/ui_haptics.h"
#include "ui/root/app_context.h"
#include "ui/screens/vpn_status/vpn_status_connection_section.h"
#include "ui/screens/vpn_status/vpn_status_leak_section.h"
#include "ui/screens/vpn_status/vpn_status_parts.h"
#include "ui/screens/vpn_status/vpn_status_tap_section.h"
#include "ui/screens/vpn_status/vpn_status_troubleshooting_section.h"
#include "ui/screens/vpn_status/vpn_status_tunnel_section.h"
#include "ui/settings_kit/premium_settings_scaffold.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/ui_motion.h"
#include "ui/widgets/clear_scroll_area.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace velmo {

namespace {

const QString kCategory = QStringLiteral("vpn_status");
// Where the troubleshooting section comes to rest, as a share of the viewport from its top.
constexpr double kScrollAlignment = 0.04;

// The injected service wins, then the current context's, then the bootstrap one. The constructor
// binds the result to the m_vpn reference, so the object it names must outlive the screen.
UnifiedVpnService& vpnOf(const VpnStatusScreenDependencies& deps)
{
    if (deps.vpn)
        return *deps.vpn;
    if (AppContext* context = AppContext::current())
        return context->vpnService();
    return UnifiedVpnService::bootstrap();
}

} // namespace

// The reference members read m_deps, which only works because m_deps is declared before them in
// the class; declaring it later would read an unconstructed object. The localization pointer has
// no fallback and is dereferenced below, so callers must supply it.
VpnStatusScreen::VpnStatusScreen(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), m_deps(std::move(dependencies)), m_vpn(vpnOf(m_deps)),
      m_locks(m_deps.locks ? *m_deps.locks : UnifiedLockService::instance()),
      m_bus(m_deps.bus ? *m_deps.bus : AppEventBus::instance()),
      m_leakService(m_deps.leak ? *m_deps.leak : LeakDetectionService::instance()),
      m_clock(m_deps.clock ? *m_deps.clock : Clock::system())
{
    setObjectName(QStringLiteral("vpnStatusScreen"));
    // With these defaults filled in, later code can call each factory without checking whether it
    // is empty.
    if (!m_deps.registeredTapService)
        m_deps.registeredTapService = []() -> TapAdapterService& {
            return AppServiceRegistry::instance().getService<TapAdapterService>();
        };
    if (!m_deps.makeTapService)
        m_deps.makeTapService = [] { return std::make_shared<TapAdapterService>(); };
    if (!m_deps.makeTunnelDetailsService)
        m_deps.makeTunnelDetailsService = [] { return std::make_unique<TunnelDetailsService>(); };
    if (!m_deps.host)
        m_deps.host = [] { return ConnectSurfaceHost::root(); };

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("vpnStatusContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 8, 24, 12);
    column->setSpacing(10);
    // The tunnel card and the adapter block are not added to the column; the troubleshooting
    // section is handed both and hosts them.
    m_overview = new VpnStatusConnectionSection(ConnectionDurationSource::of(m_vpn));
    m_leak = new VpnStatusLeakSection;
    m_tunnel = new VpnStatusTunnelSection(*m_deps.localization);
    m_tap = new VpnStatusTapSection;
    m_troubleshooting = new VpnStatusTroubleshootingSection(m_tunnel, m_tap);
    column->addWidget(m_overview);
    column->addWidget(m_leak);
    column->addWidget(m_troubleshooting);
    column->addStretch(1);
    m_scroll = clearScrollArea(content);

    auto* refresh = new VpnStatusRefreshButton;
    m_appBarRefresh = refresh;
    // The haptic runs detached so a slow or failing haptic never delays the sync.
    connect(refresh, &QAbstractButton::clicked, this, [this] {
        startDetached(UiHaptics::selection(), QStringLiteral("status refresh haptic"));
        handleSync();
    });

    PremiumSettingsScaffold::Config scaffold;
    scaffold.body = m_scroll;
    scaffold.actions = {refresh};
    scaffold.showBack = true;
    scaffold.safeAreaBottom = true;
    m_scaffold = new PremiumSettingsScaffold(scaffold, *m_deps.localization);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scaffold);

    // A single-shot timer that is restarted on each adapter event, so a burst of events fires
    // once, tunnelRefreshDebounce after the last of them.
    m_tunnelRefreshTimer.setSingleShot(true);
    m_tunnelRefreshTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_tunnelRefreshTimer, &QTimer::timeout, this, [this] { fireTunnelRefresh(); });

    // The subscription is kept so the destructor can cancel it; the lambda captures this.
    m_events =
        m_bus.subscribeToType<ConnectionMetricsEvent>([this](const ConnectionMetricsEvent& event) {
            m_bytesIn = event.bytesIn();
            m_bytesOut = event.bytesOut();
            m_overview->setTraffic(m_bytesIn, m_bytesOut);
        });
    bindLocalization(*this, *m_deps.localization);
    // After the first frame, as the screen's start work expects a built screen.
    QTimer::singleShot(0, this, [this] { start(); });
}

// Every listener below captures this, so each one is removed before the screen's memory goes; only
// those actually attached are removed.
VpnStatusScreen::~VpnStatusScreen()
{
    if (m_vpnListener)
        m_vpn.changes().removeListener(*m_vpnListener);
    m_tunnelRefreshTimer.stop();
    m_events.cancel();
    if (m_tapEvents)
        m_tapEvents->cancel();
    if (m_leakListener)
        m_leakService.removeListener(*m_leakListener);
}

// The three section configs carry localized text from l10n(), so each is rebuilt for the new
// language.
void VpnStatusScreen::retranslate(const AppLocalizations& l10n)
{
    m_scaffold->setTitle(l10n.vpnStatusAndControl());
    m_appBarRefresh->setAccessibleName(l10n.refresh());
    renderOverview();
    renderLeak();
    renderTroubleshooting();
}

// Counters are seeded synchronously so the overview shows the runtime totals before the
// asynchronous refresh answers. The state listener is attached after the sync is started, and the
// auto-open check runs last, on the state as it stands now.
void VpnStatusScreen::start()
{
    seedConnectionMetrics();
    startDetached(refreshConnectionMetrics(), QStringLiteral("VpnStatusScreen.metrics"));
    startDetached(performSafeSync(), QStringLiteral("VpnStatusScreen.sync"));
    startDetached(initializeLeakDetection(), QStringLiteral("VpnStatusScreen.leakDetection"));
    attachVpnStateListener();
    maybeAutoOpenTroubleshooting();
}

void VpnStatusScreen::seedConnectionMetrics()
{
    m_bytesIn = m_vpn.runtime().bytesIn;
    m_bytesOut = m_vpn.runtime().bytesOut;
    m_overview->setTraffic(m_bytesIn, m_bytesOut);
}

// Skipped unless connected or paused. Whether the refresh succeeds or fails, the totals are
// re-read from the runtime afterwards; on failure they are simply the old ones.
QCoro::Task<void> VpnStatusScreen::refreshConnectionMetrics()
{
    if (!isVpnSessionActive())
        co_return;
    const QPointer<VpnStatusScreen> self(this);
    try {
        co_await m_vpn.refreshConnectionMetrics();
    } catch (...) {
        // The counters shown stay as they were.
    }
    if (!self)
        co_return;
    seedConnectionMetrics();
}

// Three gates come first: a sync already running, a completed sync within syncGate, or an active
// connect/disconnect (a throwing lock check also skips). For example, a sync that finished at 10
// 000 ms blocks another at 10 600 ms, since 600 < 1000.
QCoro::Task<void> VpnStatusScreen::performSafeSync()
{
    if (m_syncing)
        co_return;
    if (m_lastSyncMs && m_clock.monotonicMs() - *m_lastSyncMs < m_deps.timings.syncGate.count())
        co_return;
    try {
        // A connect or disconnect in progress owns the state; a sync now would fight it.
        if (m_locks.isOperationActive(VpnLockOperations::connectVpn) ||
            m_locks.isOperationActive(VpnLockOperations::disconnectVpn))
            co_return;
    } catch (...) {
        co_return;
    }
    const QPointer<VpnStatusScreen> self(this);
    // Set before the await so a second press during the sync hits the first gate. The render
    // disables the app-bar button while it is set.
    m_syncing = true;
    renderOverview();
    bool completed = false;
    try {
        co_await m_vpn.synchronizeWithActualState();
        completed = true;
    } catch (...) {
        // The next press tries again.
    }
    if (!self)
        co_return;
    // Only a completed sync starts the gate window, so a failed one can be retried at once.
    if (completed)
        m_lastSyncMs = m_clock.monotonicMs();
    m_syncing = false;
    renderOverview();
}

// Turns are counted even when the sync is gated, so the icon turns on every press; after three
// presses it is sent to 3 whole turns over refreshTurn.
void VpnStatusScreen::handleSync()
{
    m_refreshTurns += 1;
    turnRefreshIcon();
    startDetached(performSafeSync(), QStringLiteral("VpnStatusScreen.sync"));
    startDetached(refreshConnectionMetrics(), QStringLiteral("VpnStatusScreen.metrics"));
}

// If initialize throws, no listener is attached and the card is not rendered from here.
QCoro::Task<void> VpnStatusScreen::initializeLeakDetection()
{
    const QPointer<VpnStatusScreen> self(this);
    co_await m_leakService.initialize();
    if (!self)
        co_return;
    m_leakListener = m_leakService.addListener([this] { renderLeak(); });
    renderLeak();
}

void VpnStatusScreen::attachVpnStateListener()
{
    m_vpnListener = m_vpn.changes().addListener([this] { onVpnServiceChanged(); });
}

// Leaving an active session drops the tunnel details. Becoming active while the section is open
// with no request starts a load and adapter watching.
void VpnStatusScreen::onVpnServiceChanged()
{
    renderOverview();
    renderLeak();
    if (!isVpnSessionActive()) {
        clearTunnelDetails();
    } else if (m_engaged && m_expanded && !m_request && !m_tunnelLoadInFlight) {
        loadTunnelDetails();
        startTapUiMonitoring();
    }
    renderTroubleshooting();
}

void VpnStatusScreen::maybeAutoOpenTroubleshooting()
{
    if (!m_engaged && shouldAutoOpenTroubleshooting())
        engageTroubleshooting();
}

// Auto-opens on a non-blank last error or an error state, even when lastError is absent.
bool VpnStatusScreen::shouldAutoOpenTroubleshooting() const
{
    const VpnStateData state = m_vpn.currentState();
    return (state.lastError && !state.lastError->trimmed().isEmpty()) ||
           state.state == VpnConnectionState::error;
}

// The first engagement creates the screen's own adapter service once and starts its
// initialization. Until then, m_tapService is null, and the adapter actions show the unsupported
// dialog. Later calls only re-open a collapsed section and load details if none were requested
// yet.
void VpnStatusScreen::engageTroubleshooting()
{
    if (!m_engaged) {
        m_engaged = true;
        m_expanded = true;
        if (!m_tapService)
            m_tapService = m_deps.makeTapService();
        startDetached(initializeTapAdapterService(),
                      QStringLiteral("VpnStatusScreen.tapAdapterService"));
        if (isVpnSessionActive()) {
            loadTunnelDetails();
            startTapUiMonitoring();
        }
        renderTroubleshooting();
        scrollToTroubleshooting();
        return;
    }
    if (!m_expanded) {
        m_expanded = true;
        renderTroubleshooting();
        scrollToTroubleshooting();
        ensureTunnelDetailsLoaded();
    }
}

void VpnStatusScreen::onTroubleshootingExpansionChanged(bool expanded)
{
    if (expanded) {
        engageTroubleshooting();
        return;
    }
    // Collapsing stops nothing; while closed, nothing new is loaded.
    m_expanded = false;
    renderTroubleshooting();
}

// The local shared_ptr copy keeps the service alive across the await even if the screen and its
// pointer go away.
QCoro::Task<void> VpnStatusScreen::initializeTapAdapterService()
{
    const std::shared_ptr<TapAdapterService> service = m_tapService;
    try {
        co_await service->initialize();
        AppLogger::info(QStringLiteral("TAP adapter service initialized successfully"), kCategory);
    } catch (...) {
        AppLogger::error(QStringLiteral("Failed to initialize TAP adapter service: ") +
                             describeException(std::current_exception()),
                         kCategory);
    }
}

// For example, with a 500 px viewport and the section's top at 900, the target is 900 − 20 = 880,
// then clamped to 0…maximum; with a maximum of 700 it becomes 700.
int VpnStatusScreen::troubleshootingScrollTarget() const
{
    const int viewport = m_scroll->viewport()->height();
    const int top = m_troubleshooting->mapTo(m_scroll->widget(), QPoint(0, 0)).y();
    const int target = top - static_cast<int>(kScrollAlignment * viewport);
    return std::clamp(target, 0, m_scroll->verticalScrollBar()->maximum());
}

// The target is computed when the delay ends, not when it is scheduled, so it uses the layout at
// that moment. Nothing scrolls if the screen is gone or the section is hidden.
void VpnStatusScreen::scrollToTroubleshooting()
{
    const QPointer<VpnStatusScreen> self(this);
    QTimer::singleShot(UiMotion::durationMs(m_deps.timings.scrollDelay), this, [self] {
        if (!self || !self->m_troubleshooting->isVisible())
            return;
        QScrollBar* bar = self->m_scroll->verticalScrollBar();
        auto* slide = new QVariantAnimation(self);
        slide->setEasingCurve(UiMotion::easeOutCubic());
        connect(slide, &QVariantAnimation::valueChanged, bar,
                [bar](const QVariant& value) { bar->setValue(value.toInt()); });
        connect(slide, &QVariantAnimation::finished, slide, &QObject::deleteLater);
        UiMotion::animate(*slide, bar->value(), self->troubleshootingScrollTarget(),
                          UiMotion::durationMs(self->m_deps.timings.scrollDuration),
                          [bar, slide](qreal value) {
                              bar->setValue(static_cast<int>(value));
                              slide->deleteLater();
                          });
    });
}

// Paused counts as active here, unlike the leak card, which needs connected.
bool VpnStatusScreen::isVpnSessionActive() const
{
    const VpnConnectionState state = m_vpn.currentState().state;
    return state == VpnConnectionState::connected || state == VpnConnectionState::paused;
}

// Each load gets the next id and a fresh details service, which the coroutine owns. The request
// starts unfinished so the tunnel card shows it waiting.
void VpnStatusScreen::loadTunnelDetails()
{
    if (m_tunnelLoadInFlight || !isVpnSessionActive())
        return;
    m_tunnelLoadInFlight = true;
    const quint64 id = ++m_requestCount;
    m_request = TunnelRequest{id, false, std::nullopt};
    renderTroubleshooting();
    startDetached(awaitTunnelDetails(id, m_deps.makeTunnelDetailsService()),
                  QStringLiteral("VpnStatusScreen.tunnelDetails"));
}

// For example, a refresh starts request 2 while request 1 is still waiting. When request 1
// answers, m_request holds id 2, so that answer is dropped and the in-flight flag is left to
// request 2.
QCoro::Task<void> VpnStatusScreen::awaitTunnelDetails(quint64 id,
                                                      std::unique_ptr<TunnelDetailsService> service)
{
    const QPointer<VpnStatusScreen> self(this);
    std::optional<TunnelDetails> details = co_await service->getTunnelDetails();
    // An explicit refresh may have started a newer request: the last one started is shown.
    if (!self || !m_request || m_request->id != id)
        co_return;
    m_tunnelLoadInFlight = false;
    m_request->finished = true;
    m_request->details = std::move(details);
    renderTroubleshooting();
}

void VpnStatusScreen::ensureTunnelDetailsLoaded()
{
    if (m_engaged && m_expanded && isVpnSessionActive() && !m_tunnelLoadInFlight && !m_request)
        loadTunnelDetails();
}

// The cache is cleared and the flags reset, so loadTunnelDetails proceeds even while an older load
// is still waiting; that older answer is then dropped by id.
void VpnStatusScreen::refreshTunnelDetails()
{
    if (!isVpnSessionActive())
        return;
    m_tunnelRefreshTimer.stop();
    TunnelDetailsService::clearCache();
    m_tunnelLoadInFlight = false;
    m_request.reset();
    loadTunnelDetails();
}

// Renders only when a request existed, so repeated inactive-state changes do not re-render the
// card.
void VpnStatusScreen::clearTunnelDetails()
{
    m_tunnelRefreshTimer.stop();
    TunnelDetailsService::clearCache();
    m_tunnelLoadInFlight = false;
    if (m_request) {
        m_request.reset();
        renderTroubleshooting();
    }
}

// Only fired refreshes set m_lastTunnelRefreshMs. For example, with one fired at 100 000 ms, an
// event at 120 000 is ignored (20 000 < 30 000). An event at 131 000 starts the 750 ms timer.
void VpnStatusScreen::scheduleTunnelRefresh()
{
    if (!m_engaged || !m_expanded || !isVpnSessionActive() || m_tunnelLoadInFlight)
        return;
    if (m_lastTunnelRefreshMs &&
        m_clock.monotonicMs() - *m_lastTunnelRefreshMs < m_deps.timings.tunnelRefreshWindow.count())
        return;
    m_tunnelRefreshTimer.start(m_deps.timings.tunnelRefreshDebounce);
}

// Rechecked because a load may have started during the debounce delay.
void VpnStatusScreen::fireTunnelRefresh()
{
    if (m_tunnelLoadInFlight)
        return;
    TunnelDetailsService::clearCache();
    m_lastTunnelRefreshMs = m_clock.monotonicMs();
    m_request.reset();
    loadTunnelDetails();
}

// The registry lookup may throw; the catch leaves the screen unwatched, and a later call tries
// again.
void VpnStatusScreen::startTapUiMonitoring()
{
    if (m_tapEvents)
        return;
    try {
        TapAdapterService& service = m_deps.registeredTapService();
        startDetached(watchTapAdapter(&service), QStringLiteral("VpnStatusScreen.tapEvents"));
    } catch (...) {
        // No registry or no adapter service yet: nothing is watched.
    }
}

// Two watches can be started before either subscribes; the m_tapEvents check after the await keeps
// only the first subscription.
QCoro::Task<void> VpnStatusScreen::watchTapAdapter(TapAdapterService* service)
{
    const QPointer<VpnStatusScreen> self(this);
    try {
        co_await service->startWmiMonitoring();
    } catch (...) {
        // Events may still come from a watcher started elsewhere.
    }
    if (!self || m_tapEvents)
        co_return;
    m_tapEvents = service->tapAdapterEvents().listen([this](const TapAdapterEvent& event) {
        // Every event type except modified schedules a refresh.
        if (event.type != TapAdapterEventType::modified)
            scheduleTunnelRefresh();
    });
}

// The lambda can outlive the screen; the QPointer makes it report false once the screen is
// destroyed, which the static dialog coroutines check after each await.
std::function<bool()> VpnStatusScreen::mountedCheck() const
{
    const QPointer<const VpnStatusScreen> self(this);
    return [self] { return !self.isNull(); };
}

// The host's own localization is kept if it has one; otherwise the screen's is used.
ConnectSurfaceHost VpnStatusScreen::host() const
{
    ConnectSurfaceHost host = m_deps.host();
    if (!host.localization)
        host.localization = m_deps.localization;
    return host;
}

// The country is set only when a connected server is known. The app-bar refresh is disabled for as
// long as a sync is running.
void VpnStatusScreen::renderOverview()
{
    const VpnStateData state = m_vpn.currentState();
    VpnStatusConnectionSection::Config config;
    config.state = state;
    if (const std::optional<Server>& server = m_vpn.connectedServer())
        config.country = server->country;
    config.syncing = m_syncing;
    config.onRefresh = [this] { handleSync(); };
    config.onDisconnect = [this] {
        startDetached(
            VpnStatusConnectionSection::showForceDisconnectDialog(host(), mountedCheck(), m_vpn),
            QStringLiteral("VpnStatusScreen.forceDisconnect"));
    };
    m_overview->apply(std::move(config), l10n());
    m_appBarRefresh->setEnabled(!m_syncing);
}

void VpnStatusScreen::renderLeak()
{
    VpnStatusLeakSection::Config config;
    config.status = m_leakService.status();
    config.detailedInfo = m_leakService.getDetailedInfo(l10n());
    config.connected = m_vpn.currentState().state == VpnConnectionState::connected;
    config.onRun = [this] {
        startDetached(VpnStatusLeakSection::performLeakTest(mountedCheck(), m_leakService),
                      QStringLiteral("VpnStatusScreen.leakTest"));
    };
    config.onHelp = [this] {
        startDetached(VpnStatusLeakSection::showLeakTestInfoDialog(host()),
                      QStringLiteral("VpnStatusScreen.leakInfo"));
    };
    m_leak->apply(std::move(config), l10n());
}

// The tunnel card and adapter block get fresh configs on every call. The troubleshooting section
// is applied only when its expansion or localization object changed; m_shownExpanded starts empty,
// so the first call always applies it.
void VpnStatusScreen::renderTroubleshooting()
{
    VpnStatusTunnelSection::Config tunnel;
    tunnel.sessionActive = isVpnSessionActive();
    if (m_request) {
        tunnel.request = m_request->finished ? VpnStatusTunnelSection::Request::finished
                                             : VpnStatusTunnelSection::Request::waiting;
        tunnel.details = m_request->details;
    }
    tunnel.onRefresh = [this] { refreshTunnelDetails(); };
    m_tunnel->apply(std::move(tunnel), l10n());
    m_tap->apply({[this] {
                      startDetached(VpnStatusTapSection::checkTapDriverStatus(host(), m_tapService,
                                                                              mountedCheck()),
                                    QStringLiteral("VpnStatusScreen.checkTap"));
                  },
                  [this] {
                      startDetached(VpnStatusTapSection::reinstallTapAdapter(host(), m_tapService,
                                                                             mountedCheck()),
                                    QStringLiteral("VpnStatusScreen.reinstallTap"));
                  }},
                 l10n());
    // The section re-lays its blocks out on each apply: only a change of its own is applied.
    if (m_shownExpanded == m_expanded && m_shownIn == &l10n())
        return;
    m_shownExpanded = m_expanded;
    m_shownIn = &l10n();
    m_troubleshooting->apply(
        {m_expanded, [this](bool expanded) { onTroubleshootingExpansionChanged(expanded); }},
        l10n());
}

// The cast holds because the constructor always stores a VpnStatusRefreshButton here.
void VpnStatusScreen::turnRefreshIcon()
{
    static_cast<VpnStatusRefreshButton*>(m_appBarRefresh)
        ->turnTo(m_refreshTurns, m_deps.timings.refreshTurn);
}

} // namespace velmo
