/*
 * Builds the root's service context from AppContextSources: each reference entry is the given
 * object when non-null, else that type's process-wide instance, while the locale,
 * session-reconcile and server-switch providers are made new and owned here. The constructor
 * starts the locale provider's initialization as a detached task whose failure is only logged, so
 * construction never waits on it. One file-level pointer records the current context. makeCurrent
 * sets it, and the destructor clears it before disposing the owned providers in reverse order of
 * creation.
 */
#include "ui/root/app_context.h"

#include "core/managers/unified_lock_service.h"
#include "core/providers/server_switch_state_provider.h"
#include "core/services/app_service_registry.h"
#include "core/services/auth/auth_service.h"
#include "core/services/auth/auth_state_store.h"
#include "core/services/auth/session_reconcile_provider.h"
#include "core/services/cache/app_cache_service.h"
#include "core/services/locale/locale_provider.h"
#include "core/services/location/location_service.h"
#include "core/services/vpn/unified_vpn_service.h"
#include "core/state/loading_state_manager.h"
#include "core/utils/async_utils.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"

namespace velmo {

namespace {

// Set only by makeCurrent. A later context's makeCurrent replaces it without touching the earlier
// context.
AppContext* g_current = nullptr;

// Every type passed here must offer a static instance() returning a reference, since that is the
// fallback for a null pointer.
template <typename T>
T& orProcessWide(T* given)
{
    return given ? *given : T::instance();
}

// A custom factory wins; otherwise the provider is built over the process-wide cache service.
std::unique_ptr<LocaleProvider> makeLocaleProvider(const AppContextSources& sources)
{
    if (sources.makeLocaleProvider)
        return sources.makeLocaleProvider();
    return std::make_unique<LocaleProvider>(AppCacheService::instance());
}

// Order of choice: the given service, then the registry's, then the one bootstrap returns.
UnifiedVpnService& vpnServiceFrom(UnifiedVpnService* given)
{
    if (given)
        return *given;
    // Without a registry the screens still get the one service, without collaborators.
    if (auto* registered = AppServiceRegistry::instance().tryGetService<UnifiedVpnService>())
        return *registered;
    return UnifiedVpnService::bootstrap();
}

// Catches any throw so the detached task only logs it; the success line is written only after the
// awaited initialization completes.
QCoro::Task<void> initializeLocale(QCoro::Task<void> initialization)
{
    try {
        co_await std::move(initialization);
        AppLogger::system(QStringLiteral("LocaleProvider initialized"));
    } catch (...) {
        AppLogger::error(QStringLiteral("LocaleProvider initialization failed"),
                         QStringLiteral("system"), describeException(std::current_exception()));
    }
}

} // namespace

// Members initialize in declaration order, which matches this list: the locale provider must exist
// before LocalizationHost reads its locale, and the loading state before makeMainScreenState
// receives it.
AppContext::AppContext(AppContextSources sources)
    : m_localeProvider(makeLocaleProvider(sources)),
      m_localization(std::make_unique<LocalizationHost>(m_localeProvider->locale())),
      m_authService(orProcessWide(sources.authService)),
      m_locationService(orProcessWide(sources.locationService)),
      m_lockService(orProcessWide(sources.lockService)),
      m_sessionReconcile(std::make_unique<SessionReconcileProvider>()),
      m_loadingState(orProcessWide(sources.loadingState)),
      m_vpnService(vpnServiceFrom(sources.vpnService)),
      m_serverSwitchState(sources.makeServerSwitchState
                              ? sources.makeServerSwitchState()
                              : std::make_unique<ServerSwitchStateProvider>()),
      m_authState(orProcessWide(sources.authState)),
      m_mainScreenState(sources.makeMainScreenState ? sources.makeMainScreenState(m_loadingState)
                                                    : nullptr)
{
    startDetached(initializeLocale(m_localeProvider->initialize()),
                  QStringLiteral("LocaleProvider initialization"));
}

// The main screen state is null when no factory was given, and the server switch state when its
// factory returned null, hence the checks.
AppContext::~AppContext()
{
    // Clears the pointer only if this context is still current, so destroying an older context
    // leaves a newer current one in place.
    if (g_current == this)
        g_current = nullptr;
    if (m_mainScreenState)
        m_mainScreenState->dispose();
    if (m_serverSwitchState)
        m_serverSwitchState->dispose();
    m_sessionReconcile->dispose();
    m_localeProvider->dispose();
}

AppContext* AppContext::current()
{
    return g_current;
}

void AppContext::makeCurrent()
{
    g_current = this;
}

} // namespace velmo
