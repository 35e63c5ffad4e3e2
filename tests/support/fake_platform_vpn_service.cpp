/*
 * Implements the scripted tunnel declared with it: most calls append their name to `calls` and
 * answer from the public fields, while requestBatteryOptimizationExemption records nothing. The
 * stage, stage error and status streams are backed by private broadcast streams that the emit
 * methods feed.
 */
#include "support/fake_platform_vpn_service.h"

#include <stdexcept>

namespace velmo::test {

QCoro::Task<void> FakePlatformVpnService::startVpn(VpnConfig config)
{
    calls << QStringLiteral("startVpn");
    started << config;
    if (onStart)
        onStart();
    co_return;
}

QCoro::Task<void> FakePlatformVpnService::stopVpn()
{
    calls << QStringLiteral("stopVpn");
    // The failure is thrown after the call is recorded, so a stop that will not happen still
    // appears in `calls`.
    if (stopFailure)
        throw std::runtime_error(stopFailure->toStdString());
    co_return;
}

QCoro::Task<void> FakePlatformVpnService::forceKillVpn()
{
    calls << QStringLiteral("forceKillVpn");
    if (forceKillGate) {
        // The wait holds its own copy rather than a reference into `forceKillGate`, which the test
        // may reset or replace while this call is waiting.
        const Completer<void> gate = *forceKillGate;
        co_await gate.wait();
    }
}

QCoro::Task<bool> FakePlatformVpnService::isConnected()
{
    calls << QStringLiteral("isConnected");
    co_return bool(connected);
}

QCoro::Task<QString> FakePlatformVpnService::getCurrentState()
{
    calls << QStringLiteral("getCurrentState");
    if (stateGate) {
        // Same as in forceKillVpn: the copy keeps the wait independent of later changes to
        // `stateGate`.
        const Completer<void> gate = *stateGate;
        co_await gate.wait();
    }
    co_return QString(currentState);
}

Subscription FakePlatformVpnService::vpnStageStream(StageListener onStage,
                                                    StageErrorListener onError)
{
    // Both subscriptions live behind shared pointers so the returned subscription's cancel
    // callback can cancel the same two; without an error listener an empty Subscription takes the
    // second place, so the callback needs no check.
    auto stages = std::make_shared<Subscription>(m_stages.listen(std::move(onStage)));
    auto errors = std::make_shared<Subscription>(onError ? m_stageErrors.listen(std::move(onError))
                                                         : Subscription());
    return Subscription([stages, errors] {
        stages->cancel();
        errors->cancel();
    });
}

Subscription FakePlatformVpnService::vpnStatusStream(StatusListener onStatus)
{
    return m_status.listen(std::move(onStatus));
}

QCoro::Task<void> FakePlatformVpnService::refreshConnectionMetrics()
{
    calls << QStringLiteral("refreshConnectionMetrics");
    co_return;
}

QCoro::Task<void> FakePlatformVpnService::restartUsageTrackingIfNeeded()
{
    calls << QStringLiteral("restartUsageTrackingIfNeeded");
    co_return;
}

QCoro::Task<void> FakePlatformVpnService::requestBatteryOptimizationExemption()
{
    co_return;
}

void FakePlatformVpnService::dispose()
{
    calls << QStringLiteral("dispose");
}

} // namespace velmo::test
