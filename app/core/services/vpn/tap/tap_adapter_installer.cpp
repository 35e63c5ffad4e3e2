/*
 * Creates the fixed-name adapter on demand while staying out of the way of other adapter work.
 * ensureAdapterExists gives up at once during a manual reinstallation, waits in rounds while
 * another automatic recovery runs, then claims the automatic-recovery flag for itself.
 * createAndVerify does the work: it checks the status again, creates the adapter, lets it settle
 * and probes until the status reports a full install. The flag is released on every exit,
 * including an exception, which is then rethrown to the caller.
 */
#include "core/services/vpn/tap/tap_adapter_installer.h"

#include "core/services/vpn/tap/tap_adapter_global_state.h"
#include "core/services/vpn/tap/tap_service_direct.h"
#include "core/utils/async_utils.h"
#include "core/utils/debug_trace.h"

namespace velmo {

namespace {

const QString kSource = QStringLiteral("TapAdapterInstaller");

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

QCoro::Task<InstallationResult>
TapAdapterInstaller::ensureAdapterExists(CheckDriverStatus checkDriverStatus,
                                         CreateAdapter createAdapter, Timings timings)
{
    TapAdapterGlobalState& flags = TapAdapterGlobalState::instance();
    // A manual reinstallation wins outright: this call neither waits nor retries.
    if (flags.isManualReinstallationInProgress())
        co_return InstallationResult{
            false,
            QStringLiteral("TAP adapter operation skipped - manual reinstallation in progress")};
    if (flags.isAutomaticRecoveryInProgress()) {
        // With the default timings this waits up to 5 rounds of 1 s each, pausing before every
        // status check; it returns success if the other recovery left a full install, and leaves
        // early once that recovery drops its flag so this call can take over.
        for (int round = 0; round < timings.concurrentRounds; ++round) {
            co_await delayFor(timings.concurrentRoundPause);
            const DriverStatus status = co_await checkDriverStatus();
            if (status.isFullyInstalled)
                co_return InstallationResult{
                    true,
                    QStringLiteral("TAP adapter is ready (completed by concurrent recovery)")};
            if (!flags.isAutomaticRecoveryInProgress())
                break;
        }
        // Still busy after every round (or at once when concurrentRounds is 0): the call defers
        // instead of creating a second adapter alongside the other recovery.
        if (flags.isAutomaticRecoveryInProgress())
            co_return InstallationResult{false, QStringLiteral("TAP adapter operation deferred - "
                                                               "automatic recovery currently in "
                                                               "progress")};
    }
    // No await lies between the last flag check and this claim, so on the single event loop no
    // other caller can claim the flag in between.
    flags.setAutomaticRecoveryInProgress(true);
    std::exception_ptr failure;
    InstallationResult result;
    try {
        // Other callers already see the claimed flag during this pause (50 ms by default).
        co_await delayFor(timings.claimPause);
        result = co_await createAndVerify(std::move(checkDriverStatus), std::move(createAdapter),
                                          timings);
    } catch (...) {
        failure = std::current_exception();
    }
    flags.setAutomaticRecoveryInProgress(false);
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<InstallationResult>
TapAdapterInstaller::createAndVerify(CheckDriverStatus checkDriverStatus,
                                     CreateAdapter createAdapter, Timings timings)
{
    // Checked again under the claim, since the adapter may already be complete and then nothing is
    // created.
    const DriverStatus status = co_await checkDriverStatus();
    debugTrace(QStringLiteral("Driver status result: isFullyInstalled=%1, hasTapAdapter=%2, "
                              "hasDcoAdapter=%3")
                   .arg(flag(status.isFullyInstalled), flag(status.hasTapAdapter),
                        flag(status.hasDcoAdapter)),
               kSource);
    if (status.isFullyInstalled)
        co_return InstallationResult{true,
                                     QStringLiteral("TAP adapter already exists and working")};
    // A manual reinstallation may have begun during the awaited status check; creation then yields
    // to it.
    if (TapAdapterGlobalState::instance().isManualReinstallationInProgress())
        co_return InstallationResult{
            false, QStringLiteral("TAP adapter creation aborted - manual reinstallation started")};
    try {
        const TapResult created = co_await createAdapter(TapServiceDirect::adapterName());
        // A failed creation returns the creator's own message and skips the probes.
        if (!created.success)
            co_return InstallationResult{false, created.message};
        co_await delayFor(timings.settleAfterCreation);
        // Probe 0 runs right after the settle time and each later probe after probeGap; with the
        // defaults on Windows the probes run about 3, 5 and 7 s after creation, elsewhere about 0,
        // 2 and 4 s.
        for (int probe = 0; probe < timings.verificationProbes; ++probe) {
            if (probe > 0)
                co_await delayFor(timings.probeGap);
            const DriverStatus after = co_await checkDriverStatus();
            // On success the creator's message is returned, not a message of this function.
            if (after.isFullyInstalled)
                co_return InstallationResult{true, created.message};
        }
        debugTrace(QStringLiteral("TAP adapter created but verification failed after %1 attempts")
                       .arg(timings.verificationProbes),
                   kSource);
        co_return InstallationResult{
            false, QStringLiteral("TAP adapter created but not functioning properly after "
                                  "verification")};
    } catch (const std::exception& error) {
        // Only std::exception is turned into a result here; any other exception, and any throw
        // from the status check before this try block, reaches ensureAdapterExists, which releases
        // its flag and rethrows.
        co_return InstallationResult{
            false, QStringLiteral("Failed to create TAP adapter: %1").arg(error.what())};
    }
}

} // namespace velmo
