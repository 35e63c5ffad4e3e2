#include "core/constants/server_list_sync_policy.h"
#include "core/models/vpn_server.h"
#include "core/models/vpn_server_mapper.h"
#include "core/preview/preview_vpn_servers.h"
#include "support/server_catalog.h"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

namespace {

using namespace velmo;

constexpr int kCatalogSize = 5000;

// The answer body of a 5,000-server catalog with a few display-only rows, as bytes.
const std::string& catalogBody()
{
    static const std::string body =
        test::serverCatalogBody(test::realisticServerRows({kCatalogSize, 10, 20, 20}),
                                QStringLiteral("rev-1"))
            .dump();
    return body;
}

QList<VpnServer> readRows(const nlohmann::json& rows)
{
    QList<VpnServer> fleet;
    fleet.reserve(qsizetype(rows.size()));
    for (const auto& row : rows)
        fleet.append(VpnServer::fromJson(row));
    return fleet;
}

QList<VpnServer> readFleet(const std::string& body)
{
    return readRows(nlohmann::json::parse(body).at("data").at("servers"));
}

QList<Server> displayList(const QList<VpnServer>& fleet)
{
    QList<Server> servers;
    servers.reserve(fleet.size());
    for (const auto& server : fleet)
        if (server.isPublicAudience())
            servers.append(VpnServerMapper::toServer(server));
    return withPreviewCatalogServers(servers);
}

// From the body's bytes to the fleet of catalog models.
void BM_ReadCatalog(benchmark::State& state)
{
    const std::string& body = catalogBody();
    for (auto _ : state)
        benchmark::DoNotOptimize(readFleet(body));
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(body.size()));
}
BENCHMARK(BM_ReadCatalog)->Unit(benchmark::kMillisecond);

// The models alone, from rows already decoded.
void BM_ReadDecodedRows(benchmark::State& state)
{
    const auto rows = nlohmann::json::parse(catalogBody()).at("data").at("servers");
    for (auto _ : state)
        benchmark::DoNotOptimize(readRows(rows));
}
BENCHMARK(BM_ReadDecodedRows)->Unit(benchmark::kMillisecond);

// The same, then the server picker's list of screen models.
void BM_ReadCatalogAndBuildDisplayList(benchmark::State& state)
{
    const std::string& body = catalogBody();
    for (auto _ : state)
        benchmark::DoNotOptimize(displayList(readFleet(body)));
}
BENCHMARK(BM_ReadCatalogAndBuildDisplayList)->Unit(benchmark::kMillisecond);

// Comparing a fetched fleet with an unchanged previous one.
void BM_DiffOfUnchangedFleet(benchmark::State& state)
{
    const QList<VpnServer> previous = readFleet(catalogBody());
    const QList<VpnServer> fetched = readFleet(catalogBody());
    for (auto _ : state)
        benchmark::DoNotOptimize(ServerListSyncPolicy::computeDiff(previous, fetched));
}
BENCHMARK(BM_DiffOfUnchangedFleet)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
