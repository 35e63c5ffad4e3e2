/*
 * Opens the server picker sheet over the overlay host and connects it to the home screen's
 * coordinator, lock service, VPN port and state provider. show() returns early when the list is
 * disabled or a picker route is already open. Otherwise it logs the opening, starts a background
 * fleet load if the coordinator has no servers, and builds the sheet arguments from current state.
 * The callbacks forward a selection, a pull refresh and a disconnect back to the coordinator, VPN
 * port and state. The two coroutines switch the loading flag off even when the load throws, then
 * rethrow the failure.
 */
#include "ui/home/server_selection_presenter.h"

#include "core/managers/unified_lock_service.h"
#include "core/services/analytics/analytics_service.h"
#include "core/services/home/main_screen_server_coordinator.h"
#include "core/services/home/main_screen_state_provider.h"
#include "core/services/vpn/switching/switch_vpn_port.h"
#include "core/state/loading_state_manager.h"
#include "core/utils/async_utils.h"
#include "ui/navigation/overlay_host.h"

#include <QVBoxLayout>
#include <QWidget>

#include <cmath>

namespace velmo {

namespace {

// Returns at the first operation the lock service reports as active; an empty list gives false.
bool anyActive(const UnifiedLockService& locks, std::initializer_list<const char*> operations)
{
    for (const char* operation : operations)
        if (locks.isOperationActive(QString::fromLatin1(operation)))
            return true;
    return false;
}

// A coroutine of its own, so nothing it uses lives in a closure that may go first; each load
// holds what the coordinator lives in until it ends.
QCoro::Task<void> refreshFleet(MainScreenServerCoordinator* coordinator,
                               std::function<void(QList<VpnServer>)> setServers,
                               std::function<void(bool)> setLoading,
                               std::shared_ptr<void> keepAlive)
{
    Q_UNUSED(keepAlive);
    setLoading(true);
    // The failure is held rather than left to propagate, so setLoading(false) below runs before it
    // is rethrown and the indicator is not left on.
    std::exception_ptr failure;
    try {
        co_await coordinator->loadServerList(true);
        setServers(coordinator->serverList());
    } catch (...) {
        failure = std::current_exception();
    }
    setLoading(false);
    if (failure)
        std::rethrow_exception(failure);
}

// Unlike refreshFleet it never switches loading on and hands back no list; startFleetLoadWhenEmpty
// sets the flag before starting it.
QCoro::Task<void> loadFleet(MainScreenServerCoordinator& coordinator,
                            std::function<void(bool)> setLoading, std::shared_ptr<void> keepAlive)
{
    Q_UNUSED(keepAlive);
    std::exception_ptr failure;
    try {
        co_await coordinator.loadServerList(false);
    } catch (...) {
        failure = std::current_exception();
    }
    setLoading(false);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

ServerSelectionPresenter::ServerSelectionPresenter(Dependencies deps) : m_deps(std::move(deps))
{
}

void ServerSelectionPresenter::startFleetLoadWhenEmpty()
{
    // A fleet already present, or a load already holding the load_servers lock, means no second
    // load is started.
    if (!m_deps.coordinator.serverList().isEmpty() ||
        m_deps.locks.isOperationActive(QStringLiteral("load_servers")))
        return;
    m_deps.setLoadingServers(true);
    startDetached(loadFleet(m_deps.coordinator, m_deps.setLoadingServers, m_deps.keepAlive),
                  QStringLiteral("server picker fleet load"));
}

void ServerSelectionPresenter::disconnectFromPicker()
{
    bool busy = true;
    // If querying the locks throws, the disconnect is not blocked by them, but a connecting or
    // disconnecting VPN still blocks it.
    try {
        busy = anyActive(m_deps.locks, {"switch_server", "connect_vpn", "disconnect_vpn"});
    } catch (...) {
        busy = false;
    }
    if (busy || m_deps.vpn.isConnecting() || m_deps.vpn.isDisconnecting())
        return;
    // Any server switch recorded in the state provider is cleared before the disconnect starts, so
    // it does not begin with a switch still marked in progress.
    MainScreenStateProvider& state = m_deps.stateProvider();
    state.setServerSwitchInProgress(false);
    state.setSwitchingTargetServerId(std::nullopt);
    state.completeServerSwitch();
    state.clearSwitchingMask();
    startDetached(m_deps.vpn.disconnectVpn(QStringLiteral("user")),
                  QStringLiteral("server picker disconnect"));
}

QCoro::Task<void> ServerSelectionPresenter::show(bool focusSearch, bool openFavorites)
{
    MainScreenStateProvider& state = m_deps.stateProvider();
    // A second sheet over an open picker would stack two modal pickers.
    if (state.serverListDisabled() || m_deps.overlayHost.isOpen(QString::fromLatin1(route)))
        co_return;
    AnalyticsParameters opened;
    opened.emplace(QStringLiteral("focus_search"), focusSearch);
    startDetached(
        AnalyticsService::logEvent(QStringLiteral("server_picker_opened"), std::move(opened)),
        QStringLiteral("server picker analytics"));
    startFleetLoadWhenEmpty();

    ServerPickerSheetArgs args;
    args.servers = m_deps.coordinator.serverList();
    args.selectedServer = m_deps.coordinator.selectedServer();
    args.isLoading = m_deps.loading.isLoadingServers();
    args.vpnState = state.vpnState();
    args.lockService = &m_deps.locks;
    args.stateProvider = &state;
    args.focusSearch = focusSearch;
    args.openFavorites = openFavorites;
    // Only the selectServer function is captured, so a selection from the sheet does not reach
    // back into this presenter.
    args.onServerSelected = [selectServer = m_deps.selectServer](const VpnServer& server) {
        AnalyticsParameters picked;
        picked.emplace(QStringLiteral("server_id"), server.id);
        startDetached(
            AnalyticsService::logEvent(QStringLiteral("server_selected"), std::move(picked)),
            QStringLiteral("server picker analytics"));
        selectServer(server);
    };
    MainScreenServerCoordinator* coordinator = &m_deps.coordinator;
    // The coordinator pointer is used after this call returns; keepAlive travels into refreshFleet
    // and is held for the whole load.
    args.onRefresh = [coordinator, keepAlive = m_deps.keepAlive](
                         std::function<void(QList<VpnServer>)> setServers,
                         std::function<void(bool)> setLoading) {
        return refreshFleet(coordinator, std::move(setServers), std::move(setLoading), keepAlive);
    };
    // The presenter may be gone when the sheet calls back; the callback keeps what it needs.
    args.onDisconnect = [presenter = std::make_shared<ServerSelectionPresenter>(*this)] {
        presenter->disconnectFromPicker();
    };

    OverlayHost& host = m_deps.overlayHost;
    auto* holder = new QWidget;
    holder->setAttribute(Qt::WA_TranslucentBackground);
    // The sheet takes a fixed share of the host height; a host 800 pixels tall gives lround(800 ×
    // 0.88) = 704.
    holder->setFixedHeight(int(std::lround(host.height() * heightFactor)));
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_deps.makeSheet(std::move(args)));

    SheetOptions options;
    options.route = QString::fromLatin1(route);
    // Suspends until the sheet closes; whatever it closes with is ignored.
    const auto closed = co_await host.showSheet<QVariant>(holder, options);
    Q_UNUSED(closed);
}

} // namespace velmo
