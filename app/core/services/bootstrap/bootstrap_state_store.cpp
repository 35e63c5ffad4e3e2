/*
 * Holds the process-wide bootstrap result and refreshes it through BootstrapApiService, notifying
 * listeners when a load starts and when it ends. refreshOnColdStart keeps the earlier result when
 * a fetch yields nothing, and the loading flag stops refreshes from overlapping.
 */
#include "core/services/bootstrap/bootstrap_state_store.h"

#include "core/events/event_text.h"
#include "core/services/bootstrap/bootstrap_api_service.h"
#include "core/utils/application_scope.h"
#include "core/utils/logging/app_logger.h"
#include "platform/copy_of.h"

namespace velmo {

namespace {

const QString kCategory = QStringLiteral("bootstrap");

} // namespace

BootstrapStateStore::BootstrapStateStore(std::shared_ptr<BootstrapApiService> api)
    : ChangeNotifier(QStringLiteral("BootstrapStateStore")),
      m_api(api ? std::move(api) : std::make_shared<BootstrapApiService>())
{
}

BootstrapStateStore& BootstrapStateStore::instance()
{
    return ApplicationScope::single<BootstrapStateStore>(
        [] { return std::make_unique<BootstrapStateStore>(); });
}

bool BootstrapStateStore::mustForceUpdate() const
{
    return m_result && m_result->update && m_result->update->isMandatory;
}

bool BootstrapStateStore::isMaintenance() const
{
    return m_result && m_result->config.maintenance;
}

QCoro::Task<std::optional<VelmoBootstrapResult>> BootstrapStateStore::refreshOnColdStart()
{
    // A second caller gets a copy of the current result without waiting for the load in progress.
    if (m_loading)
        co_return copyOf(m_result);
    m_loading = true;
    // Listeners are notified once at the start and once at the end, including when the fetch
    // throws.
    notifyListeners();
    try {
        const std::optional<VelmoBootstrapResult> fetched = co_await m_api->fetchBootstrap();
        if (fetched) {
            // A failed fetch leaves the earlier result in place.
            m_result = fetched;
            AppLogger::info(QStringLiteral("Bootstrap ok (maintenance=%1, mandatory=%2)")
                                .arg(boolText(isMaintenance()), boolText(mustForceUpdate())),
                            kCategory);
        } else {
            AppLogger::warning(
                QStringLiteral("Bootstrap unreachable — continuing with cached/defaults"),
                kCategory);
        }
    } catch (...) {
        // The flag is reset before rethrowing; otherwise every later refresh would return at once.
        m_loading = false;
        notifyListeners();
        throw;
    }
    m_loading = false;
    notifyListeners();
    co_return copyOf(m_result);
}

} // namespace velmo
