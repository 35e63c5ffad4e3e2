/*
 * Passes reports of created and deleted tunnel devices to hooks kept in one function-local static.
 * install replaces both hooks, and a report with no hook set does nothing.
 */
#include "core/services/vpn/tap/tap_device_tracking.h"

namespace velmo {

TapDeviceTracking::Hooks& TapDeviceTracking::hooks()
{
    // Function-local static, so the hooks exist on first use whether or not install ever ran.
    static Hooks installed;
    return installed;
}

void TapDeviceTracking::install(Hooks hooks)
{
    TapDeviceTracking::hooks() = std::move(hooks);
}

void TapDeviceTracking::deviceCreated(const QString& device)
{
    if (hooks().created)
        hooks().created(device);
}

void TapDeviceTracking::deviceDeleted(const QString& device)
{
    if (hooks().deleted)
        hooks().deleted(device);
}

} // namespace velmo
