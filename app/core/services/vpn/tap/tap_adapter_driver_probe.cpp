/*
 * Asks the injected adapter check whether the fixed-name tunnel device exists and the injected
 * finder where OpenVPN is, then reports both flags, the path and their conjunction as one
 * DriverStatus.
 */
#include "core/services/vpn/tap/tap_adapter_driver_probe.h"

#include "core/services/vpn/tap/tap_service_direct.h"
#include "core/utils/debug_trace.h"
#include "core/utils/uncaught_errors.h"

namespace velmo {

QCoro::Task<DriverStatus> TapAdapterDriverProbe::checkDriverStatus(VerifyAdapter verifyAdapter,
                                                                   FindOpenVpn findOpenVpn)
{
    DriverStatus status;
    try {
        const TapAdapterStatus adapter = co_await verifyAdapter(TapServiceDirect::adapterName());
        status.hasTapAdapter = adapter.exists;
        status.openVpnPath = findOpenVpn();
        status.hasOpenVpn = status.openVpnPath.has_value();
        status.isFullyInstalled = status.hasTapAdapter && status.hasOpenVpn;
    } catch (...) {
        const QString error = describeException(std::current_exception());
        debugTrace(QStringLiteral("Error checking driver status: ") + error,
                   QStringLiteral("TapAdapterDriverProbe"));
        // Reset before recording the error, so that a throw from findOpenVpn after hasTapAdapter
        // was set cannot leave a true flag beside the error.
        status = DriverStatus{};
        status.error = error;
    }
    co_return status;
}

} // namespace velmo
