#pragma once

#include "core/models/vpn_connection_state.h"
#include "core/models/vpn_server.h"
#include "core/services/auth/auth_intent_store.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace velmo {

class AuthService;
class PreferencesStore;

// What the home's one-time setup talks to, each named for what it does; the home screen makes
// the real ones, tests their fakes.

// The home screen as its setup uses it.
class HomeSetupScreen {
public:
    virtual ~HomeSetupScreen() = default;
    virtual bool isMounted() const = 0;
    virtual void setLoadingServers(bool loading) = 0;
    virtual QCoro::Task<void> checkTapAdapterOnResume() = 0;
    // The home's connect, for a connect that waited for a sign-in.
    virtual QCoro::Task<void> connectToVpn(std::optional<VpnServer> preferredServer) = 0;
    virtual void openServerPicker(bool focusSearch, bool openFavorites) = 0;
    // Leads to sign-in when the error says so.
    virtual void handleError(const QString& label, const QString& error) = 0;
    // Warms the flag images at the screen's pixel ratio: favourites, the location's flag, the
    // selection, the fleet.
    virtual QCoro::Task<void> precachePriorityFlags(QStringList favoriteIds,
                                                    QString locationFlagUrl,
                                                    std::optional<VpnServer> selected,
                                                    QList<VpnServer> fleet) = 0;
};

// The account as the setup sees it: the sign-in state, the tunnel session and the intent a
// sign-in left.
class HomeSetupAccount {
public:
    virtual ~HomeSetupAccount() = default;
    virtual QCoro::Task<void> initializeAuth() = 0;
    virtual void scheduleTunnelSessionMonitoring() = 0;
    // Session data exists and is valid for operations.
    virtual QCoro::Task<bool> hasUsableTunnelSession() = 0;
    virtual QCoro::Task<bool> canFetchServerConfig() = 0;
    virtual QCoro::Task<std::optional<ActionIntent>> peekIntent() = 0;
    virtual QCoro::Task<std::optional<ActionIntent>> takeIntent() = 0;
};

// The process's launch work around the catalog: the cached fleet and selection, the launch
// location lookup, config preloads, favourites and the onboarding choices.
class HomeLaunchServices {
public:
    virtual ~HomeLaunchServices() = default;
    virtual void applyCachedServerList() = 0;
    virtual QCoro::Task<void> restoreSelectedServerFromPrefs() = 0;
    virtual bool hasAnySelection() = 0;
    // None when not known: the launch location lookup then runs.
    virtual std::optional<VpnConnectionState> vpnConnectionState() = 0;
    virtual void requestLaunchLocationRefresh() = 0;
    virtual std::shared_ptr<PreferencesStore> preferences() = 0;
    virtual QCoro::Task<void> preloadConfigs(QList<VpnServer> servers) = 0;
    virtual QCoro::Task<QStringList> favoriteServerIds() = 0;
    // Takes the countries chosen during onboarding into the server selection.
    virtual QCoro::Task<void> applyOnboardingFavoriteLocations(QStringList countryCodes) = 0;
};

// The real ones over the process's services.

// The auth service, the tunnel session monitor and the intent store.
class AuthServiceSetupAccount : public HomeSetupAccount {
public:
    explicit AuthServiceSetupAccount(AuthService& auth);
    QCoro::Task<void> initializeAuth() override;
    void scheduleTunnelSessionMonitoring() override;
    QCoro::Task<bool> hasUsableTunnelSession() override;
    QCoro::Task<bool> canFetchServerConfig() override;
    QCoro::Task<std::optional<ActionIntent>> peekIntent() override;
    QCoro::Task<std::optional<ActionIntent>> takeIntent() override;

private:
    AuthService& m_auth;
};

// The home warm-up, the stores, the location service, the config cache and the server manager.
class ProcessHomeLaunchServices : public HomeLaunchServices {
public:
    void applyCachedServerList() override;
    QCoro::Task<void> restoreSelectedServerFromPrefs() override;
    bool hasAnySelection() override;
    // The VPN service is not read here: the launch lookup runs whatever the tunnel's state.
    std::optional<VpnConnectionState> vpnConnectionState() override;
    void requestLaunchLocationRefresh() override;
    std::shared_ptr<PreferencesStore> preferences() override;
    QCoro::Task<void> preloadConfigs(QList<VpnServer> servers) override;
    QCoro::Task<QStringList> favoriteServerIds() override;
    QCoro::Task<void> applyOnboardingFavoriteLocations(QStringList countryCodes) override;
};

} // namespace velmo
