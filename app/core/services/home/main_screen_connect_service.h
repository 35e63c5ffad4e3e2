#pragma once

#include "core/models/velmo_session_models.h"
#include "core/models/vpn_auth_failure.h"
#include "core/models/vpn_connection_state.h"
#include "core/models/vpn_server.h"
#include "core/services/auth_intent_store.h"
#include "core/services/home/connect_preflight.h"
#include "core/services/vpn/connect_facade.h"
#include "core/utils/clock.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace velmo {

class AppLocalizations;
class MainScreenServerCoordinator;
class MainScreenStateProvider;
class UnifiedLockService;
class UnifiedVpnService;

struct MainScreenConnectTimings {
    // The connect presentation stays at least this long, so that it never flickers.
    std::chrono::milliseconds minimumConnectPresentation{600};
    std::chrono::milliseconds failoverSnackDuration{3000};
};

// The home screen's connect: the guarded hand-over to the connect facade, the checks before it
// (sign-in, tunnel session, selection), what the user sees when either fails, and one automatic
// failover away from a server the catalog no longer serves. Shared: an attempt holds the service
// until it ends, so a connect handed over runs on after its screen is gone, showing nothing.
class MainScreenConnectService : public std::enable_shared_from_this<MainScreenConnectService> {
    struct Made {
        explicit Made() = default;
    };

public:
    using Task = std::function<QCoro::Task<void>()>;

    // What the service reads and asks of the app. Unset callbacks fall back to the process's
    // services, except the screen's own surfaces, which then show nothing.
    struct Dependencies {
        MainScreenServerCoordinator& serverCoordinator;
        std::function<MainScreenStateProvider&()> stateProvider;
        // The table in force: the language may change while the screen lives.
        std::function<const AppLocalizations&()> l10n;
        // The home screen's element: sign-in is opened over it.
        QPointer<QObject> context = {};
        std::function<bool()> isMounted = {};
        // The connect error dialog: a title and the message.
        std::function<void(const QString& message)> showErrorDialog = {};
        std::function<void()> openServerPicker = {};
        UnifiedLockService* locks = nullptr;

        // The VPN service: see bindVpnService.
        std::function<bool()> vpnIsConnecting = {};
        std::function<VpnConnectionState()> connectionState = {};
        std::function<QCoro::Task<ConnectResult>(VpnServer)> connectStandard = {};

        std::function<bool()> updateBlocksVpn = {};
        std::function<QCoro::Task<void>()> preConnectAd = {};
        // True when signed in; otherwise the intent is saved and sign-in opened.
        std::function<QCoro::Task<bool>(ActionIntent)> ensureAuthenticated = {};
        std::function<std::optional<VpnAuthFailure>()> lastAuthFailure = {};
        std::function<bool()> hasAccountBearer = {};
        Task ensureTunnelSession = {};
        std::function<QCoro::Task<bool>()> canFetchServerConfig = {};
        std::function<QCoro::Task<bool>()> hasValidTunnelSessionForOps = {};
        Task clearAuthIntent = {};

        // Resumes once the current frame is on screen.
        Task endOfFrame = {};
        std::function<QCoro::Task<void>(std::chrono::milliseconds)> sleep = {};
        const Clock* clock = nullptr;
        MainScreenConnectTimings timings = {};

        // The failure handler's display; `reconnect` is set for a profile in use elsewhere.
        std::function<QCoro::Task<void>(VpnAuthFailure, Task reconnect)> showAuthFailure = {};
        // Called after the current frame, while the screen is shown.
        std::function<void(VelmoSessionActionResult)> showSessionLimitReached = {};
        // Clears the snack bars, then shows a floating one.
        std::function<void(const QString& text, std::chrono::milliseconds duration)>
            showFloatingSnack = {};
        std::function<void(const QString& serverId)> applyLocalDemotion = {};
        std::function<void(QString reason, QString serverId, std::optional<QString> stableKey)>
            reportCatalogFailure = {};
        // What the dependencies point into, when the caller may drop it while an attempt runs.
        std::shared_ptr<void> collaborators = {};
    };

    static std::shared_ptr<MainScreenConnectService> create(Dependencies deps);
    MainScreenConnectService(Made, Dependencies deps);

    // Fills the VPN service's part of the dependencies.
    static void bindVpnService(Dependencies& deps, UnifiedVpnService& vpn);

    // Completes when the attempt was handed over or abandoned; never throws.
    QCoro::Task<void> connectToVpn(std::optional<VpnServer> preferredServer = std::nullopt,
                                   bool skipPreflight = false, bool skipPreConnectAd = false);
    QCoro::Task<ConnectPreflightResult> ensureReadyForConnect(bool manageConnectUi = false);
    // For a result neither ready nor joined.
    QCoro::Task<void> resolveConnectPreflightFailure(ConnectPreflightResult result);

    bool connectInProgress() const { return m_connectInProgress; }
    bool catalogFailoverActive() const { return m_catalogFailoverActive; }

private:
    QCoro::Task<void> guardedConnect(std::optional<VpnServer> preferredServer, bool skipPreflight,
                                     bool skipPreConnectAd);
    QCoro::Task<void> handleConnectFailure(std::exception_ptr error, VpnServer server);
    QCoro::Task<void> handleEscapedFailure(std::exception_ptr error,
                                           std::optional<VpnServer> preferredServer);
    // The catalog failover, then the partner failures; true when one of them took it.
    QCoro::Task<bool> handleServerFailure(std::exception_ptr error, VpnServer server);
    QCoro::Task<bool> handleCatalogUnavailableLease(std::exception_ptr error, VpnServer server);
    QCoro::Task<bool> handlePartnerConnectFailure(std::exception_ptr error);
    std::optional<QString> connectErrorMessage(std::exception_ptr error);
    QCoro::Task<void> abortConnectAttempt(std::optional<QString> message = std::nullopt,
                                          bool showAuthFailure = false,
                                          std::optional<VpnAuthFailure> capturedFailure = {});
    QCoro::Task<void> showConnectAuthFailure(std::optional<VpnAuthFailure> failure);
    QCoro::Task<ConnectPreflightResult> runConnectPreflight(bool manageConnectUi);
    // None when signed in.
    QCoro::Task<std::optional<ConnectPreflightResult>> ensureConnectAuth();
    QCoro::Task<void> paintConnectUiIntent(QString message);
    QCoro::Task<void> showSessionLimitAfterFrame(VelmoSessionActionResult result);
    // The profile sheet's reconnect may come after the service is gone.
    static QCoro::Task<void> reconnectIfMounted(std::weak_ptr<MainScreenConnectService> service);
    QCoro::Task<void> clearConnectUiIntent();
    bool mounted() const;
    void showError(const QString& message) const;

    Dependencies m_deps;
    UnifiedLockService& m_locks;
    const Clock& m_clock;
    bool m_connectInProgress = false;
    bool m_catalogFailoverActive = false;
    ConnectPreflightCoordinator m_preflightCoordinator;
    std::optional<qint64> m_connectIntentPaintedAt;
};

} // namespace velmo
