#pragma once

#include "core/models/velmo_session_models.h"
#include "core/models/vpn_auth_failure.h"
#include "core/models/vpn_connection_state.h"
#include "core/models/vpn_server.h"
#include "core/services/home/connect_preflight.h"
#include "core/services/home/home_connect_ports.h"
#include "core/utils/clock.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace velmo {

class MainScreenServerCoordinator;
class MainScreenStateProvider;
class UnifiedLockService;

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
    using Task = HomeConnectSurfaces::Reconnect;

    // What the service reads and asks of the app, each behind the port named for it.
    struct Dependencies {
        MainScreenServerCoordinator& serverCoordinator;
        MainScreenStateProvider& stateProvider;
        std::shared_ptr<HomeVpnConnectPort> vpn;
        std::shared_ptr<HomeConnectGate> gate;
        std::shared_ptr<HomeConnectSurfaces> surfaces;
        std::shared_ptr<CatalogFailureFeedback> catalogFeedback;
        // The process's lock service when null.
        UnifiedLockService* locks = nullptr;
        // The presentation's minimum wait; a timer when unset.
        std::function<QCoro::Task<void>(std::chrono::milliseconds)> sleep = {};
        const Clock* clock = nullptr;
        MainScreenConnectTimings timings = {};
        // What the dependencies point into, when the caller may drop it while an attempt runs.
        std::shared_ptr<void> collaborators = {};
    };

    static std::shared_ptr<MainScreenConnectService> create(Dependencies deps);
    MainScreenConnectService(Made, Dependencies deps);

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

    Dependencies m_deps;
    MainScreenServerCoordinator& m_servers;
    MainScreenStateProvider& m_state;
    HomeVpnConnectPort& m_vpn;
    HomeConnectGate& m_gate;
    HomeConnectSurfaces& m_surfaces;
    CatalogFailureFeedback& m_catalogFeedback;
    UnifiedLockService& m_locks;
    const Clock& m_clock;
    bool m_connectInProgress = false;
    bool m_catalogFailoverActive = false;
    ConnectPreflightCoordinator m_preflightCoordinator;
    std::optional<qint64> m_connectIntentPaintedAt;
};

} // namespace velmo
