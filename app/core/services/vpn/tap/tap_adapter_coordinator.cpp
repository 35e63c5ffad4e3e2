/*
 * Recovers the TAP adapter through TapAdapterService after a one-time initialization.
 * recoverTapAdapter tries the service's readiness check, then a direct create, then a verify. Each
 * outcome becomes a result with a message, a method tag and whether elevation is needed. An
 * exception during recovery becomes a failed result tagged recovery_error, while an initialization
 * failure is rethrown.
 */
#include "core/services/vpn/tap/tap_adapter_coordinator.h"

#include "core/services/vpn/tap/tap_adapter_service.h"
#include "core/utils/debug_trace.h"
#include "core/utils/uncaught_errors.h"

namespace velmo {

namespace {

const QString kSource = QStringLiteral("TapAdapterCoordinator");

} // namespace

TapAdapterCoordinator::TapAdapterCoordinator(TapAdapterService& tapService)
    : m_tapService(tapService)
{
}

QCoro::Task<void> TapAdapterCoordinator::initialize()
{
    // The flag is set only after a successful initialize, so a failed one is tried again on the
    // next call.
    if (m_isInitialized)
        co_return;
    try {
        co_await m_tapService.initialize();
    } catch (...) {
        debugTrace(QStringLiteral("Initialization failed: ") +
                       describeException(std::current_exception()),
                   kSource);
        throw;
    }
    m_isInitialized = true;
}

QCoro::Task<TapRecoveryResult> TapAdapterCoordinator::recoverTapAdapter()
{
    // initialize runs outside the try, so its failure propagates to the caller instead of becoming
    // a result.
    co_await initialize();
    try {
        co_return co_await recover();
    } catch (...) {
        co_return TapRecoveryResult{
            false, QStringLiteral("Recovery error: ") + describeException(std::current_exception()),
            QStringLiteral("recovery_error"), false};
    }
}

QCoro::Task<TapRecoveryResult> TapAdapterCoordinator::recover()
{
    const QString name = TapServiceDirect::adapterName();
    const TapResult ready = co_await m_tapService.ensureAdapterReady();
    if (ready.success)
        co_return TapRecoveryResult{true, QStringLiteral("TAP adapter recovered successfully"),
                                    QStringLiteral("recreated_adapter"), false};
    // Also when the first attempt was refused or another recovery held the flag: one more
    // direct try.
    const TapResult created = co_await m_tapService.createAdapter(name);
    if (!created.success)
        co_return TapRecoveryResult{false, QStringLiteral("Recovery failed: ") + created.message,
                                    QStringLiteral("recovery_failed"), created.needsElevation};
    // The verify checks the adapter under the same name the create used.
    const TapAdapterStatus verified = co_await m_tapService.verifyAdapter(name);
    if (verified.exists)
        co_return TapRecoveryResult{true,
                                    QStringLiteral("TAP driver and adapter recovered successfully"),
                                    QStringLiteral("reinstalled_driver_and_adapter"), false};
    // Here the create reported success but the verify did not find the adapter. The message and
    // the elevation flag still come from the create result.
    co_return TapRecoveryResult{false,
                                QStringLiteral("Driver setup completed but adapter creation "
                                               "failed: ") +
                                    created.message,
                                QStringLiteral("partial_recovery"), created.needsElevation};
}

} // namespace velmo
