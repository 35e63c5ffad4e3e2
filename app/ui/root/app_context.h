#pragma once

#include "core/providers/localization_host.h"

#include <functional>
#include <memory>

namespace velmo {

class AuthService;
class AuthStateStore;
class ChangeNotifier;
class LoadingStateManager;
class LocaleProvider;
class LocationService;
class SessionReconcileProvider;
class UnifiedLockService;
class UnifiedVpnService;

// Where the context's entries come from. A null source is the process-wide one.
struct AppContextSources {
    std::function<std::unique_ptr<LocaleProvider>()> makeLocaleProvider;
    AuthService* authService = nullptr;
    LocationService* locationService = nullptr;
    UnifiedLockService* lockService = nullptr;
    LoadingStateManager* loadingState = nullptr;
    // Else the registry's, else the one `UnifiedVpnService::bootstrap` makes.
    UnifiedVpnService* vpnService = nullptr;
    std::function<std::unique_ptr<ChangeNotifier>()> makeServerSwitchState;
    AuthStateStore* authState = nullptr;
    std::function<std::unique_ptr<ChangeNotifier>(LoadingStateManager&)> makeMainScreenState;
};

// The services and state holders the root offers every screen, made in this order and kept
// for the root's life. The language starts from the locale provider's and follows it while
// the root rebuilds.
class AppContext {
public:
    explicit AppContext(AppContextSources sources);
    ~AppContext();
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    // The context of the live root, or null.
    static AppContext* current();
    void makeCurrent();

    LocaleProvider& localeProvider() { return *m_localeProvider; }
    LocalizationHost& localization() { return *m_localization; }
    AuthService& authService() { return m_authService; }
    LocationService& locationService() { return m_locationService; }
    UnifiedLockService& lockService() { return m_lockService; }
    SessionReconcileProvider& sessionReconcile() { return *m_sessionReconcile; }
    LoadingStateManager& loadingState() { return m_loadingState; }
    UnifiedVpnService& vpnService() { return m_vpnService; }
    // The app-wide switch state, made new for the context.
    ChangeNotifier* serverSwitchState() { return m_serverSwitchState.get(); }
    AuthStateStore& authState() { return m_authState; }
    // Null until the home screen's state plugs it in.
    ChangeNotifier* mainScreenState() { return m_mainScreenState.get(); }

private:
    std::unique_ptr<LocaleProvider> m_localeProvider;
    std::unique_ptr<LocalizationHost> m_localization;
    AuthService& m_authService;
    LocationService& m_locationService;
    UnifiedLockService& m_lockService;
    std::unique_ptr<SessionReconcileProvider> m_sessionReconcile;
    LoadingStateManager& m_loadingState;
    UnifiedVpnService& m_vpnService;
    std::unique_ptr<ChangeNotifier> m_serverSwitchState;
    AuthStateStore& m_authState;
    std::unique_ptr<ChangeNotifier> m_mainScreenState;
};

} // namespace velmo
