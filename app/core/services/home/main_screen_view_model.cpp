/*
 * Drives the home screen's connect click, its server pick and its TAP adapter check against the
 * injected VPN port, lock service and switch function. The constructor fills four unset hooks with
 * process-wide defaults, so later calls invoke them without null checks; showSessionLimitReached
 * stays optional. Each coroutine first takes a strong reference from shared_from_this, so the
 * model outlives a screen that goes while it waits. A failed switch is caught in the pick and
 * passed to handleSwitchFailure, which shows at most one message.
 */
#include "core/services/home/main_screen_view_model.h"

#include "core/managers/unified_lock_service.h"
#include "core/services/app_service_registry.h"
#include "core/models/vpn_platform_stage.h"
#include "core/services/home/main_screen_state_provider.h"
#include "core/services/catalog/server_manager.h"
#include "core/services/vpn/catalog_feedback_api_service.h"
#include "core/services/vpn/session_lease_connect_exception.h"
#include "core/services/vpn/session_lease_coordinator.h"
#include "core/services/vpn/switching/switch_vpn_port.h"
#include "core/services/vpn/tap/tap_adapter_service.h"
#include "core/services/vpn/unified_vpn_service.h"

namespace velmo {

std::shared_ptr<MainScreenViewModel> MainScreenViewModel::create(Dependencies deps)
{
    // Made is a private tag, so only create can construct, and the model is always owned by a
    // shared_ptr, as shared_from_this requires.
    return std::make_shared<MainScreenViewModel>(Made(), std::move(deps));
}

// m_locks reads m_deps.locks after the move, which holds because m_deps is declared before
// m_locks.
MainScreenViewModel::MainScreenViewModel(Made, Dependencies deps)
    : ChangeNotifier(QStringLiteral("MainScreenViewModel")), m_deps(std::move(deps)),
      m_locks(m_deps.locks ? *m_deps.locks : UnifiedLockService::instance())
{
    if (!m_deps.applyLocalDemotion)
        m_deps.applyLocalDemotion = [](const QString& id) {
            ServerManager::instance().applyLocalDemotion(id);
        };
    if (!m_deps.hasEverConnectedVpn)
        m_deps.hasEverConnectedVpn = [] {
            auto* vpn = AppServiceRegistry::instance().tryGetService<UnifiedVpnService>();
            // A registry without the VPN service counts as never connected, so the click opens the
            // picker.
            return vpn && vpn->hasEverConnectedVpn();
        };
    if (!m_deps.tapAdapterService)
        m_deps.tapAdapterService = [] {
            return AppServiceRegistry::instance().tryGetService<TapAdapterService>();
        };
    if (!m_deps.isMounted)
        m_deps.isMounted = [] { return true; };
}

bool MainScreenViewModel::mounted() const
{
    return m_deps.isMounted();
}

QCoro::Task<void> MainScreenViewModel::handleConnectClick(
    MainScreenStateProvider& state, bool listNotEmpty, bool hasSelection,
    std::function<QCoro::Task<void>()> connect, std::function<void()> openServerPicker)
{
    // Keeps the model alive across every suspension below.
    const auto held = shared_from_this();
    const bool actuallyUp = co_await m_deps.vpn.isEngineConnected();
    // Decided only while the screen is shown, as a connect stops before its hand-over.
    if (!mounted())
        co_return;
    const QString stage = state.vpnState();
    // The engine check wins over the stage: a tunnel that is really up is disconnected even when
    // the stage says otherwise.
    if (stage == VpnStage::connected || actuallyUp) {
        co_await m_deps.vpn.disconnectVpn(QStringLiteral("user"));
        co_return;
    }
    // Any stage that is not a settled disconnected one ignores the click.
    if (!MainScreenStateProvider::isTerminalDisconnectedState(stage))
        co_return;
    // An empty list, no selection or no past connect opens the picker instead of connecting.
    if (listNotEmpty && hasSelection && m_deps.hasEverConnectedVpn())
        co_await connect();
    else
        openServerPicker();
}

QCoro::Task<void> MainScreenViewModel::handleServerSelection(VpnServer server,
                                                             MainScreenStateProvider& state,
                                                             Localizations l10n, Message info,
                                                             Message error)
{
    const auto held = shared_from_this();
    const VpnConnectionState connection = m_deps.vpn.connectionState();
    const bool connected = connection == VpnConnectionState::connected;
    // The lock refuses only while the tunnel is neither connected nor disconnected; a settled
    // tunnel lets the pick through.
    if (m_locks.isOperationActive(QStringLiteral("switch_server")) && !connected &&
        connection != VpnConnectionState::disconnected) {
        info(QStringLiteral("Switch in progress... Please wait"));
        co_return;
    }
    if (connected && m_deps.vpn.connectedServerId() == server.id) {
        info(QStringLiteral("Already connected to ") + server.country);
        co_return;
    }
    // Only a connected tunnel makes a switch; otherwise the in-progress flag is cleared.
    if (connected)
        state.beginServerSwitch(server.id);
    else
        state.setServerSwitchInProgress(false);

    std::exception_ptr failure;
    try {
        co_await m_deps.switchToServer(server);
        // The selection is committed only when the switch returns without throwing.
        state.updateSelectedServer(server);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        handleSwitchFailure(failure, server, l10n, error);
}

void MainScreenViewModel::handleSwitchFailure(std::exception_ptr failure, const VpnServer& server,
                                              const Localizations& l10n, const Message& error) const
{
    // A pending removed-server notice suppresses every other message.
    if (CatalogFeedbackApiService::serverRemovedNoticePending)
        return;
    try {
        std::rethrow_exception(failure);
    } catch (const SessionLeaseConnectException& lease) {
        // A server the catalog no longer offers is recorded and demoted even after the screen is
        // gone; no message is shown for it.
        if (SessionLeaseCoordinator::isCatalogServerUnavailable(lease.result)) {
            CatalogFeedbackApiService::rememberSessionFailure(server.id, true);
            m_deps.applyLocalDemotion(server.id);
        } else if (!mounted()) {
            return;
        } else if (lease.result.isSessionLimitReached()) {
            if (m_deps.showSessionLimitReached)
                m_deps.showSessionLimitReached();
        } else if (const auto message =
                       SessionLeaseCoordinator::userMessageForStartFailure(l10n(), lease.result)) {
            error(*message);
        }
    } catch (...) {
        // Other failures were told by the switch itself.
    }
}

QCoro::Task<std::optional<QString>> MainScreenViewModel::checkTapAdapter()
{
    TapAdapterService* tap = m_deps.tapAdapterService();
    if (!tap)
        co_return std::nullopt;
    try {
        // The adapter name is fixed; any thrown error falls through to no problem text.
        const TapAdapterStatus status = co_await tap->verifyAdapter(QStringLiteral("VelmoVPN-TAP"));
        if (!status.exists)
            co_return status.message;
    } catch (...) {
    }
    co_return std::nullopt;
}

} // namespace velmo
