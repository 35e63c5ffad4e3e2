#include "core/constants/server_list_cache_envelope.h"
#include "core/constants/server_list_sync_policy.h"
#include "core/services/auth/server_list_answer.h"
#include "core/services/cache/base_cache_service.h"
#include "core/models/vpn_server.h"
#include "core/models/vpn_server_mapper.h"
#include "core/preview/preview_vpn_servers.h"
#include "support/server_catalog.h"

#include "platform/json_file_preferences_store.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include "platform/bounded_json.h"
#include "platform/json.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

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

// The way the catalog fetch reads an answer.
QList<VpnServer> readFleet(const std::string& body)
{
    return ServerListAnswer::decode(QByteArray::fromRawData(body.data(), qsizetype(body.size())))
        .takeRows();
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

// The floor of the catalog read: the same answer parsed into a JSON tree, as other answers are.
void BM_PlainParse(benchmark::State& state)
{
    const std::string& body = catalogBody();
    for (auto _ : state)
        benchmark::DoNotOptimize(parseBoundedJson<nlohmann::json>(body));
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(body.size()));
}
BENCHMARK(BM_PlainParse)->Unit(benchmark::kMillisecond);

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

// Where the cached fleet is kept: inside the preferences file, as earlier versions kept it, or
// in a file of its own in the cache's folder.
enum class FleetPlace { preferences, ownFile };

// A cache over a real preferences file in a temporary folder that already holds the fleet, as
// after a first fetch.
class StoredFleet {
public:
    explicit StoredFleet(FleetPlace place)
        : m_place(place),
          m_preferences(JsonFilePreferencesStore::open(m_folder.filePath("prefs.json")))
    {
        CacheEnvironment environment;
        environment.cacheRoot = m_folder.filePath("cache");
        environment.preferences = [this] { return m_preferences; };
        m_cache = std::make_unique<BaseCacheService>(environment);
        m_cache->initialize({std::chrono::hours(6), 10, 10485760, std::chrono::hours(2)},
                            QStringLiteral("server_list_cache"));
        m_envelope.servers = readFleet(catalogBody());
        m_envelope.timestamp = QDateTime::currentDateTime();
        m_envelope.etag = QStringLiteral("\"etag-1\"");
        write();
    }

    // What a changed catalog costs: the whole fleet encoded and written.
    void write()
    {
        const auto toJson = [](const ServerListCacheEnvelope& envelope) {
            return envelope.toJsonMap();
        };
        if (m_place == FleetPlace::preferences)
            QCoro::waitFor(
                m_cache->setCachedJson<ServerListCacheEnvelope>(key(), m_envelope, toJson));
        else
            QCoro::waitFor(
                m_cache->setCachedJsonFile<ServerListCacheEnvelope>(key(), m_envelope, toJson));
    }

    // What an unchanged one (304) costs: the entry's record renewed.
    void renew()
    {
        m_cache->renewEntry(key(),
                            {{"renewedAt", "2026-12-14T18:00:00.000"}, {"etag", "\"etag-1\""}});
    }

    // Any other preference, such as a setting the user changed.
    void writePreference(int round)
    {
        m_preferences->setString(QStringLiteral("last_tab"), QString::number(round));
    }

private:
    QString key() const
    {
        return m_place == FleetPlace::preferences ? QStringLiteral("server_list")
                                                  : QStringLiteral("server_list.json");
    }

    FleetPlace m_place;
    QTemporaryDir m_folder;
    std::shared_ptr<JsonFilePreferencesStore> m_preferences;
    std::unique_ptr<BaseCacheService> m_cache;
    ServerListCacheEnvelope m_envelope;
};

FleetPlace placeOf(const benchmark::State& state)
{
    return state.range(0) == 0 ? FleetPlace::preferences : FleetPlace::ownFile;
}

// Argument 0: the fleet inside the preferences file (before); 1: in a file of its own.
void BM_StoreChangedFleet(benchmark::State& state)
{
    StoredFleet stored(placeOf(state));
    for (auto _ : state)
        stored.write();
}
BENCHMARK(BM_StoreChangedFleet)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RenewUnchangedFleet(benchmark::State& state)
{
    StoredFleet stored(placeOf(state));
    for (auto _ : state)
        stored.renew();
}
BENCHMARK(BM_RenewUnchangedFleet)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_WritePreferenceWithFleetCached(benchmark::State& state)
{
    StoredFleet stored(placeOf(state));
    int round = 0;
    for (auto _ : state)
        stored.writePreference(++round);
}
BENCHMARK(BM_WritePreferenceWithFleetCached)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Where a preference write's time goes: a file of about the preferences file's size (the fleet
// kept apart) replaced as the store replaces it (written beside it, flushed to the disk, renamed
// over it), and the same without the flush, which a crash of the machine could leave empty.
void BM_ReplaceSmallFileDurably(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("prefs.json");
    const QByteArray bytes(qsizetype(state.range(0)), 'x');
    for (auto _ : state) {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            state.SkipWithError("write failed");
    }
}
BENCHMARK(BM_ReplaceSmallFileDurably)->Arg(4096)->Unit(benchmark::kMicrosecond);

void BM_ReplaceSmallFileWithoutFlush(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("prefs.json");
    const QString part = path + QStringLiteral(".part");
    const QByteArray bytes(qsizetype(state.range(0)), 'x');
    for (auto _ : state) {
        QFile file(part);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bytes) != bytes.size())
            state.SkipWithError("write failed");
        file.close();
        if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()))
            state.SkipWithError("rename failed");
    }
}
BENCHMARK(BM_ReplaceSmallFileWithoutFlush)->Arg(4096)->Unit(benchmark::kMicrosecond);

// The console's report, then the catalog read as a multiple of the plain parse of its answer.
class CatalogReadReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.iterations > 0 && !run.error_occurred)
                m_times[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }

    void Finalize() override
    {
        benchmark::ConsoleReporter::Finalize();
        constexpr double kGoal = 1.1;
        const auto parse = m_times.find("BM_PlainParse");
        if (parse == m_times.end() || parse->second <= 0)
            return;
        for (const char* name : {"BM_ReadCatalog", "BM_ReadDecodedRows"}) {
            const auto found = m_times.find(name);
            if (found == m_times.end())
                continue;
            std::printf("%s / BM_PlainParse: %.2fx (CPU time)\n", name,
                        found->second / parse->second);
        }
        if (const auto read = m_times.find("BM_ReadCatalog"); read != m_times.end())
            std::printf("catalog read <= %.2fx a plain parse: %s\n", kGoal,
                        read->second / parse->second <= kGoal ? "met" : "NOT met");
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    CatalogReadReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
