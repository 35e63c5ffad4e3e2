#pragma once

#include "core/models/vpn_auth_failure.h"
#include "core/services/vpn/vpn_auth_coordinator.h"

#include <QCoroTask>

#include <functional>

namespace velmo {

class AppLocalizations;
class AccountTokenSource;

// How the user left the sheet for a profile connected on another device.
enum class ProfileTakeoverSheetResult { connected, createProfile, cancelled };

// What the failure handler needs of the screens: the sheet, the snack bar and the navigator of
// the dialog context (the root navigator's when there is one).
class VpnAuthFailurePresenter {
public:
    using TakeOver = std::function<QCoro::Task<bool>(qint64 profileId, bool takeover)>;
    using Disconnect = std::function<QCoro::Task<bool>(qint64 profileId)>;

    virtual ~VpnAuthFailurePresenter() = default;
    // The dialog context is still on screen.
    virtual bool isMounted() const = 0;
    virtual const AppLocalizations& localizations() const = 0;
    // A floating snack bar; dropped when there is no messenger.
    virtual void showSnackBar(const QString& text) = 0;
    // None when the sheet was dismissed without a result.
    virtual QCoro::Task<std::optional<ProfileTakeoverSheetResult>>
    showProfileConnectedElsewhereSheet(ProfileTakeoverContext context, TakeOver takeOver,
                                       Disconnect disconnect) = 0;
    // Completes when the pushed screen closes.
    virtual QCoro::Task<void> pushNamedRoute(QString name) = 0;
};

// Tells the user why a connect was refused; for a profile in use elsewhere it offers the
// takeover sheet, one at a time.
class VpnAuthFailureHandler {
public:
    struct Services {
        VpnAuthCoordinator& coordinator;
        AccountTokenSource& account;
    };

    static QCoro::Task<void>
    showConnectFailure(VpnAuthFailurePresenter& presenter, VpnAuthFailure failure,
                       std::function<QCoro::Task<void>()> onReconnect = {});
    static QCoro::Task<void> showConnectFailure(VpnAuthFailurePresenter& presenter,
                                                VpnAuthFailure failure,
                                                std::function<QCoro::Task<void>()> onReconnect,
                                                Services services);
    static void showMessage(VpnAuthFailurePresenter& presenter, const VpnAuthFailure& failure);
    static bool isSheetOpen();
};

} // namespace velmo
