/*
 * Combines bootstrap state and the desktop updater into one blocking flag, and notifies its own
 * listeners whenever either source changes. bind subscribes to both once, and repeated calls do
 * nothing; listeners hear nothing before it runs.
 */
#include "core/services/update/app_update_block_coordinator.h"

#include "core/services/bootstrap/bootstrap_state_store.h"
#include "core/services/update/desktop_update_service.h"
#include "core/utils/application_scope.h"

namespace velmo {

AppUpdateBlockCoordinator::AppUpdateBlockCoordinator(BootstrapStateStore* bootstrap,
                                                     DesktopUpdateService* desktop)
    : ChangeNotifier(QStringLiteral("AppUpdateBlockCoordinator")), m_bootstrap(bootstrap),
      m_desktop(desktop)
{
}

AppUpdateBlockCoordinator& AppUpdateBlockCoordinator::instance()
{
    return ApplicationScope::single<AppUpdateBlockCoordinator>(
        [] { return std::make_unique<AppUpdateBlockCoordinator>(); });
}

BootstrapStateStore& AppUpdateBlockCoordinator::bootstrap() const
{
    // A null pointer falls back to the process-wide store, and desktop() does the same; injected
    // sources serve in their place.
    return m_bootstrap ? *m_bootstrap : BootstrapStateStore::instance();
}

DesktopUpdateService& AppUpdateBlockCoordinator::desktop() const
{
    return m_desktop ? *m_desktop : DesktopUpdateService::instance();
}

void AppUpdateBlockCoordinator::bind()
{
    if (m_bound)
        return;
    m_bound = true;
    // Both sources live for the process, as this coordinator does: nothing to remove.
    bootstrap().addListener([this] { notifyListeners(); });
    desktop().addListener([this] { notifyListeners(); });
}

bool AppUpdateBlockCoordinator::isBlocking() const
{
    // Either a forced update from bootstrap or a pending mandatory desktop update blocks.
    return bootstrap().mustForceUpdate() || desktop().mandatoryUpdate().has_value();
}

bool AppUpdateBlockCoordinator::blocksVpn() const
{
    // Maintenance also holds the VPN, though on its own it does not block the app.
    return isBlocking() || bootstrap().isMaintenance();
}

} // namespace velmo
