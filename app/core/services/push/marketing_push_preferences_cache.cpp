/*
 * Reads the marketing push opt-in from the preferences store that the source opens, or from the
 * shared store when the source is empty.
 */
#include "core/services/push/marketing_push_preferences_cache.h"

#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"
#include "platform/preferences_store.h"

namespace velmo {

bool MarketingPushPreferencesCache::isOptedIn(const StoreSource& store)
{
    try {
        const std::shared_ptr<PreferencesStore> preferences =
            store ? store() : PreferencesStore::shared();
        // A null store or an unset key both count as opted in, so only a stored false gives false.
        return !preferences || preferences->getBool(QString::fromLatin1(optInKey)).value_or(true);
    } catch (...) {
        AppLogger::warning(QStringLiteral("Marketing push preference unreadable; opted in: ") +
                               describeException(std::current_exception()),
                           QStringLiteral("push"));
        return true;
    }
}

} // namespace velmo
