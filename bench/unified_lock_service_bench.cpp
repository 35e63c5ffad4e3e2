/*
 * Measures how long UnifiedLockService::isOperationActive takes for one identifier in three
 * states: no lock held, a lock held under a different identifier, and a lock held under that same
 * identifier. The held locks come from holdLock, whose operation waits on a Completer that each
 * benchmark completes after its timed loop.
 */
#include "core/managers/unified_lock_service.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace velmo {
namespace {

// Holds the identifier's lock for as long as the service lives.
void holdLock(UnifiedLockService& service, const QString& operationId, Completer<void> release)
{
    // The operation's body does nothing but wait on release, so it stays running until the caller
    // completes that Completer.
    startDetached(
        service.executeOperation<void>(
            operationId, [release]() -> QCoro::Task<void> { co_await release.wait(); }, true),
        QStringLiteral("benchmark holder"));
}

void BM_IsOperationActive_NoLocks(benchmark::State& state)
{
    UnifiedLockService service;
    const QString operationId = QStringLiteral("connect_vpn");
    for (auto _ : state)
        benchmark::DoNotOptimize(service.isOperationActive(operationId));
}
BENCHMARK(BM_IsOperationActive_NoLocks);

void BM_IsOperationActive_OtherLockHeld(benchmark::State& state)
{
    UnifiedLockService service;
    Completer<void> release;
    holdLock(service, QStringLiteral("switch_server"), release);
    const QString operationId = QStringLiteral("connect_vpn");
    for (auto _ : state)
        benchmark::DoNotOptimize(service.isOperationActive(operationId));
    // Completed after the timed loop so the holder's operation is not left waiting when the
    // service goes out of scope.
    release.complete();
}
BENCHMARK(BM_IsOperationActive_OtherLockHeld);

void BM_IsOperationActive_LiveLock(benchmark::State& state)
{
    UnifiedLockService service;
    Completer<void> release;
    holdLock(service, QStringLiteral("connect_vpn"), release);
    const QString operationId = QStringLiteral("connect_vpn");
    for (auto _ : state)
        benchmark::DoNotOptimize(service.isOperationActive(operationId));
    release.complete();
}
BENCHMARK(BM_IsOperationActive_LiveLock);

} // namespace
} // namespace velmo

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Unknown flags end the run with exit code 1 instead of being ignored.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
