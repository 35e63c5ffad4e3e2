// The preference writes of one connect-and-disconnect cycle on the UI thread: every stage
// change saves the VPN state. Each save written at once (as every save was before) against the
// saves coalesced into one write per burst, on real files of this disk, side by side.

#include "platform/json.h"
#include "platform/json_file_preferences_store.h"

#include "run_repeated.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace velmo;

// The stages a connect and its disconnect pass through, each saved as the VPN state.
const char* const kStages[] = {"prepare",   "wait_connection", "connecting",  "authenticating",
                               "connected", "disconnecting",   "disconnected"};

// A preferences file as a signed-in user has it, the catalog kept elsewhere.
std::shared_ptr<JsonFilePreferencesStore> openFilled(const QTemporaryDir& folder)
{
    auto store = JsonFilePreferencesStore::open(QDir(folder.path()).filePath("preferences.json"),
                                                {std::chrono::hours(1)});
    for (int index = 0; index < 40; ++index)
        store->setString(QStringLiteral("setting_%1").arg(index),
                         QStringLiteral("value %1").arg(index));
    store->setStringList("recent_servers", {"de-1", "nl-2", "fr-3", "us-4", "ch-5"});
    return store;
}

std::string stateText(int round, const char* stage)
{
    return nlohmann::json{{"connectionState", 3},
                          {"vpnState", stage},
                          {"previousVpnState", "disconnected"},
                          {"accumulatedConnectionTime", round * 1000},
                          {"timestamp", std::to_string(round)}}
        .dump();
}

// A cycle's saves, each written at once or coalesced into the one write at the end of their
// burst.
void stageSaves(benchmark::State& state, bool coalesced)
{
    QTemporaryDir folder;
    const auto store = openFilled(folder);
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (const char* stage : kStages) {
            if (coalesced)
                store->setValueCoalesced("unified_vpn_state", stateText(round, stage), nullptr);
            else
                store->setValue("unified_vpn_state", stateText(round, stage));
        }
        store->flush();
    }
    state.counters["writes per cycle"] = coalesced ? 1 : double(std::size(kStages));
}

BENCHMARK_CAPTURE(stageSaves, writtenEach, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseRealTime();
BENCHMARK_CAPTURE(stageSaves, coalesced, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    return runRepeated(argc, argv);
}
