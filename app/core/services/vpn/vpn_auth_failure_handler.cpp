/*
 * Tells the user why a VPN connect was refused and, for a profile already connected elsewhere,
 * runs the takeover sheet. showMessage turns the failure reason into localized text for a snack
 * bar. showConnectFailure sends every reason except profileAlreadyConnected to that message, and
 * opens the sheet only when a takeover context is present. The sheet receives two callbacks: a
 * takeover through the coordinator's session exchange, and a disconnect through the profiles API.
 * A module-wide flag keeps the sheet to one at a time, and the sheet's result decides whether to
 * reconnect or open the profiles settings.
 */
#include "core/services/vpn/vpn_auth_failure_handler.h"

#include "core/error_handling/user_facing_errors.h"
#include "core/services/account/account_auth_service.h"
#include "core/services/vpn/vpn_profiles_api_service.h"
#include "l10n/app_localizations.h"

#include <QScopeGuard>

namespace velmo {

namespace {

// Set only while a takeover sheet is being awaited. A refusal that arrives meanwhile sees it and
// returns without showing anything.
bool g_sheetOpen = false;

} // namespace

bool VpnAuthFailureHandler::isSheetOpen()
{
    return g_sheetOpen;
}

void VpnAuthFailureHandler::showMessage(VpnAuthFailurePresenter& presenter,
                                        const VpnAuthFailure& failure)
{
    // A presenter that is no longer on screen gets nothing, so later calls never touch a dead
    // context.
    if (!presenter.isMounted())
        return;
    const auto& l10n = presenter.localizations();
    QString text;
    switch (failure.reason) {
    case VpnAuthFailureReason::invalidCredentials:
        text = l10n.invalidVpnCredentials();
        break;
    case VpnAuthFailureReason::profileNotReady:
        text = l10n.entitlementDenialProvisioningPending();
        break;
    // Any other reason uses the failure's own message, passed through sanitizeMessage with the
    // generic authentication-failed text as its fallback.
    default:
        text = UserFacingErrors::sanitizeMessage(l10n, failure.message,
                                                 l10n.authenticationFailedMessage());
    }
    presenter.showSnackBar(text);
}

QCoro::Task<void>
VpnAuthFailureHandler::showConnectFailure(VpnAuthFailurePresenter& presenter,
                                          VpnAuthFailure failure,
                                          std::function<QCoro::Task<void>()> onReconnect)
{
    // Binds the process-wide coordinator and account service instances for callers that have none
    // to inject.
    co_await showConnectFailure(
        presenter, std::move(failure), std::move(onReconnect),
        Services{VpnAuthCoordinator::instance(), AccountAuthService::instance()});
}

QCoro::Task<void> VpnAuthFailureHandler::showConnectFailure(
    VpnAuthFailurePresenter& presenter, VpnAuthFailure failure,
    std::function<QCoro::Task<void>()> onReconnect, Services services)
{
    if (!presenter.isMounted())
        co_return;
    if (failure.reason != VpnAuthFailureReason::profileAlreadyConnected) {
        showMessage(presenter, failure);
        co_return;
    }
    // A second refusal while the sheet is up is dropped, not queued.
    if (g_sheetOpen)
        co_return;
    // Without a takeover context the sheet has nothing to offer, so the refusal falls back to a
    // plain message.
    if (!failure.takeoverContext) {
        showMessage(presenter, failure);
        co_return;
    }
    auto& coordinator = services.coordinator;
    auto& account = services.account;
    VpnAuthFailurePresenter::TakeOver takeOver =
        [&coordinator](qint64 profileId, bool takeover) -> QCoro::Task<bool> {
        const auto result =
            co_await coordinator.exchangeOwnerSanctumSession(std::nullopt, profileId, takeover);
        co_return result.success;
    };
    VpnAuthFailurePresenter::Disconnect disconnect =
        [&account](qint64 profileId) -> QCoro::Task<bool> {
        // Each disconnect builds its own profiles API client from the account service and a new
        // HttpClient.
        VpnProfilesApiService profiles(RoridadAvuClient(account, std::make_shared<HttpClient>()));
        const bool done = co_await profiles.disconnectProfile(profileId);
        co_return done;
    };
    g_sheetOpen = true;
    std::optional<ProfileTakeoverSheetResult> result;
    {
        // The guard clears the flag however the await ends, including an exception thrown out of
        // the sheet, so a failed sheet cannot block later ones.
        const auto closed = qScopeGuard([] { g_sheetOpen = false; });
        result = co_await presenter.showProfileConnectedElsewhereSheet(
            *failure.takeoverContext, std::move(takeOver), std::move(disconnect));
    }
    // A dismissed sheet (no result) or a cancelled one does nothing further.
    if (result == ProfileTakeoverSheetResult::connected) {
        // The takeover succeeded, so the stored refusal is cleared before the optional reconnect
        // runs.
        coordinator.resetLastFailure();
        if (onReconnect)
            co_await onReconnect();
    } else if (result == ProfileTakeoverSheetResult::createProfile && presenter.isMounted()) {
        co_await presenter.pushNamedRoute(QStringLiteral("settings_vpn_profiles"));
    }
}

} // namespace velmo
