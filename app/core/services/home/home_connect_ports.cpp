/*
 * Backs the home screen's connect ports with process-wide services. The connect goes through the
 * connect facade with the given VPN service and locks. The gate asks the update block, the auth
 * gate, the auth services and the ad service. Catalog feedback forwards to the catalog feedback
 * service. Only FacadeVpnConnectPort holds its services; the others look them up on each call.
 */
#include "core/services/home/home_connect_ports.h"

#include "core/ads/ad_service.h"
#include "core/managers/unified_lock_service.h"
#include "core/services/account/account_auth_service.h"
#include "core/services/auth/auth_gate.h"
#include "core/services/auth/auth_service.h"
#include "core/services/update/app_update_block_coordinator.h"
#include "core/services/vpn/catalog_feedback_api_service.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "core/services/vpn/vpn_auth_coordinator.h"
#include "core/utils/async_utils.h"

namespace velmo {

FacadeVpnConnectPort::FacadeVpnConnectPort(UnifiedVpnService& vpn, UnifiedLockService& locks)
    : m_vpn(vpn), m_locks(locks)
{
}

bool FacadeVpnConnectPort::isConnecting() const
{
    return m_vpn.isConnecting();
}

VpnConnectionState FacadeVpnConnectPort::connectionState() const
{
    return m_vpn.connectionState();
}

QCoro::Task<ConnectResult> FacadeVpnConnectPort::connectStandard(VpnServer server)
{
    return ConnectFacade::instance().connectStandard(m_locks, std::move(server), m_vpn);
}

ProcessConnectGate::ProcessConnectGate(QPointer<QObject> context) : m_context(std::move(context))
{
}

bool ProcessConnectGate::updateBlocksVpn()
{
    return AppUpdateBlockCoordinator::instance().blocksVpn();
}

// Sign-in opens over the stored context. The QPointer becomes null once that object is destroyed.
QCoro::Task<bool> ProcessConnectGate::ensureAuthenticated(ActionIntent intent)
{
    return AuthGate::ensureAuthenticated(m_context, std::move(intent));
}

std::optional<VpnAuthFailure> ProcessConnectGate::lastAuthFailure()
{
    return VpnAuthCoordinator::instance().lastFailure();
}

// An absent token and an empty token both count as no bearer.
bool ProcessConnectGate::hasAccountBearer()
{
    const auto token = AccountAuthService::instance().accountToken();
    return token && !token->isEmpty();
}

QCoro::Task<void> ProcessConnectGate::ensureTunnelSession()
{
    // Completes at once, so a caller awaiting it is never held here.
    co_return;
}

QCoro::Task<bool> ProcessConnectGate::canFetchServerConfig()
{
    return AuthService::instance().canFetchServerConfig();
}

QCoro::Task<bool> ProcessConnectGate::hasValidTunnelSessionForOps()
{
    return AuthService::instance().hasValidTunnelSessionForOps();
}

QCoro::Task<void> ProcessConnectGate::clearAuthIntent()
{
    return AuthIntentStore::clear();
}

QCoro::Task<void> ProcessConnectGate::showPreConnectAd()
{
    return AdService::instance().maybeShowPreConnectInterstitial();
}

void ProcessCatalogFailureFeedback::demoteLocally(const QString& serverId)
{
    // The local demotion hook is optional; with none set, the call does nothing.
    if (CatalogFeedbackApiService::localDemotion)
        CatalogFeedbackApiService::localDemotion(serverId);
}

void ProcessCatalogFailureFeedback::reportFailure(QString reason, QString serverId,
                                                  std::optional<QString> stableKey)
{
    // Runs detached under this label, so the connect never waits on the report or its outcome.
    startDetached(CatalogFeedbackApiService::instance().reportFailure(
                      std::move(reason), std::move(serverId), std::move(stableKey)),
                  QStringLiteral("catalog failure report"));
}

} // namespace velmo
