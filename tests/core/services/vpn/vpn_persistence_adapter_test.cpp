/*
 * Tests how VpnPersistenceAdapter stores the connection state, service configuration, metrics,
 * history and has-ever-connected flag in a JSON preferences file inside a temporary folder. Reads
 * go through a store opened afresh on that file, as a restart does, and storedState() flushes the
 * coalesced state save first. applyConnectionState copies a loaded snapshot into a
 * VpnRuntimeState. LogCapture checks that load and save failures are logged rather than thrown.
 */
#include "core/services/vpn/vpn_persistence_adapter.h"

#include "core/services/vpn/vpn_runtime_state.h"
#include "platform/json_file_preferences_store.h"
#include "support/capture.h"
#include "support/event_loop_waits.h"
#include "support/fake_clock.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/json.h"

using namespace std::chrono_literals;

namespace velmo {
namespace {

using State = VpnConnectionState;
using nlohmann::json;

// Fills every field, hostname included, so the tests can show which fields the stored state keeps.
Server frankfurt()
{
    Server server;
    server.id = QStringLiteral("de-1");
    server.name = QStringLiteral("Frankfurt 1");
    server.country = QStringLiteral("Germany");
    server.city = QStringLiteral("Frankfurt");
    server.countryCode = QStringLiteral("DE");
    server.alias = QStringLiteral("de-fra-1");
    server.flag = QStringLiteral("🇩🇪");
    server.flagUrl = QStringLiteral("https://flags.example/de.svg");
    server.hostname = QStringLiteral("de1.example");
    return server;
}

// Every test reads back through a store opened afresh on the same file, as a restart does.
class VpnPersistenceAdapterTest : public ::testing::Test {
protected:
    VpnPersistenceAdapterTest() { PreferencesStore::setShared(openFile()); }
    ~VpnPersistenceAdapterTest() override { PreferencesStore::setShared(nullptr); }

    std::shared_ptr<JsonFilePreferencesStore> openFile() const
    {
        return JsonFilePreferencesStore::open(folder.filePath("preferences.json"));
    }

    // Reopens the file, as the next start of the program does.
    void restart() { PreferencesStore::setShared(openFile()); }

    json storedState() const
    {
        // The state's saves are coalesced: what waits lands first.
        PreferencesStore::shared()->flush();
        // A second store reads what actually reached the file; value() throws, failing the test,
        // if nothing was stored.
        return json::parse(openFile()->getString("unified_vpn_state").value().toStdString());
    }

    void storeState(const json& state) const
    {
        // Writes raw text under the state key, so loads can be fed any shape.
        PreferencesStore::shared()->setString("unified_vpn_state",
                                              QString::fromStdString(state.dump()));
    }

    // A file where the preferences' folder should be makes every write fail.
    void breakWrites()
    {
        // The QFile only needs to exist; the store opened below points to a path inside it.
        QFile blocker(folder.filePath("blocked"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        PreferencesStore::setShared(JsonFilePreferencesStore::open(
            folder.filePath("blocked/preferences.json"), {.coalescedWriteWindow = 0ms}));
    }

    QTemporaryDir folder;
    test::FakeClock clock;
    VpnPersistenceAdapter adapter{clock};
    test::LogCapture logs;
};

TEST_F(VpnPersistenceAdapterTest, AConnectedStateRoundTripsWithItsServer)
{
    VpnRuntimeState runtime;
    runtime.connectionState = State::connected;
    runtime.vpnState = "connected";
    runtime.previousVpnState = "connecting";
    runtime.connectedServer = frankfurt();
    // Sixty seconds before the clock's now, so the stored connectedAt is one minute earlier than
    // the stored timestamp.
    runtime.connectedAt = clock.now().addSecs(-60);
    runtime.accumulatedConnectionTime = 1999ms;
    runtime.lastError = QStringLiteral("earlier hiccup");
    adapter.saveConnectionState(runtime);

    const json stored = storedState();
    // Parsed here with sorted keys; the stored text keeps the written order.
    EXPECT_TRUE(
        openFile()
            ->getString("unified_vpn_state")
            ->startsWith(QStringLiteral(
                R"({"connectionState":5,"vpnState":"connected","previousVpnState":"connecting",)"
                R"("accumulatedConnectionTime":1999,"connectedAt":)")));
    // The duration is stored as whole milliseconds and the connection state as its index, 5 for
    // connected.
    EXPECT_EQ(stored["accumulatedConnectionTime"], 1999);
    EXPECT_EQ(stored["connectedAt"], "2026-03-14T09:04:03.042");
    EXPECT_EQ(stored["timestamp"], "2026-03-14T09:05:03.042");
    EXPECT_EQ(stored["connectedServer"]["countryCode"], "DE");
    // hostname is left out of the stored server, so it comes back empty after the restore.
    EXPECT_FALSE(stored["connectedServer"].contains("hostname"));

    restart();
    const auto snapshot = adapter.loadConnectionState();
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(logs.contains("Persisted state loaded"));
    VpnRuntimeState restored;
    VpnPersistenceAdapter::applyConnectionState(restored, *snapshot);
    EXPECT_EQ(restored.connectionState, State::connected);
    EXPECT_EQ(restored.vpnState, "connected");
    EXPECT_EQ(restored.previousVpnState, "connecting");
    EXPECT_EQ(restored.accumulatedConnectionTime, 1999ms);
    EXPECT_EQ(restored.connectedAt, runtime.connectedAt);
    EXPECT_EQ(restored.lastError, runtime.lastError);
    ASSERT_TRUE(restored.connectedServer);
    const Server& server = *restored.connectedServer;
    EXPECT_EQ(server.id, "de-1");
    EXPECT_EQ(server.name, "Frankfurt 1");
    EXPECT_EQ(server.city, "Frankfurt");
    EXPECT_EQ(server.countryCode, "DE");
    EXPECT_EQ(server.alias, "de-fra-1");
    EXPECT_EQ(server.flag, "🇩🇪");
    EXPECT_EQ(server.flagUrl, "https://flags.example/de.svg");
    EXPECT_TRUE(server.isActive);
    EXPECT_EQ(server.hostname, std::nullopt);
}

TEST_F(VpnPersistenceAdapterTest, OnlyAConnectedStateCarriesTheServer)
{
    VpnRuntimeState runtime;
    runtime.connectedServer = frankfurt();
    adapter.saveConnectionState(runtime);
    // A default runtime is not connected, so the server is dropped and connectedAt and lastError
    // are written as null.
    EXPECT_FALSE(storedState().contains("connectedServer"));
    EXPECT_EQ(storedState()["connectedAt"], nullptr);
    EXPECT_EQ(storedState()["lastError"], nullptr);

    // Only the vpnState text changes while connectionState keeps its default, and the server is
    // now stored: the text decides.
    runtime.vpnState = "connected";
    adapter.saveConnectionState(runtime);
    EXPECT_TRUE(storedState().contains("connectedServer"));
}

TEST_F(VpnPersistenceAdapterTest, TheLastSaveOfTheStateWins)
{
    VpnRuntimeState runtime;
    const std::vector<std::pair<State, QString>> steps{{State::connecting, "connecting"},
                                                       {State::connected, "connected"},
                                                       {State::disconnecting, "disconnecting"},
                                                       {State::disconnected, "disconnected"}};
    for (const auto& [state, stage] : steps) {
        // Four saves in a row. The flushed file holds only the last one, with the stage before it
        // as previousVpnState.
        runtime.previousVpnState = runtime.vpnState;
        runtime.connectionState = state;
        runtime.vpnState = stage;
        adapter.saveConnectionState(runtime);
    }
    EXPECT_EQ(storedState()["vpnState"], "disconnected");
    EXPECT_EQ(storedState()["previousVpnState"], "disconnecting");
}

TEST_F(VpnPersistenceAdapterTest, RestoresStatesByTheRules)
{
    struct Case {
        int index;
        const char* stage;
        State state;
        const char* restoredStage;
        bool keepsError;
    };
    // The stored index decides, not the stage text. wait_connection under index 2 restores as
    // waitingConnection, but under 3 it becomes disconnected, as do 6 and 8, and those three also
    // drop lastError. The other indices keep their state, stage and error, and 9 restores as
    // unknown while keeping its stage.
    const std::vector<Case> cases{
        {3, "wait_connection", State::disconnected, "disconnected", false},
        {6, "disconnecting", State::disconnected, "disconnected", false},
        {8, "error", State::disconnected, "disconnected", false},
        {7, "paused", State::paused, "paused", true},
        {1, "prepare", State::preparing, "prepare", true},
        {2, "wait_connection", State::waitingConnection, "wait_connection", true},
        {4, "authenticating", State::authenticating, "authenticating", true},
        {9, "denied", State::unknown, "denied", true},
    };
    for (const auto& c : cases) {
        storeState({{"connectionState", c.index},
                    {"vpnState", c.stage},
                    {"lastError", "Server unreachable"}});
        const auto snapshot = adapter.loadConnectionState();
        ASSERT_TRUE(snapshot) << c.index;
        EXPECT_EQ(snapshot->connectionState, c.state) << c.index;
        EXPECT_EQ(snapshot->vpnState, c.restoredStage) << c.index;
        EXPECT_EQ(snapshot->lastError.has_value(), c.keepsError) << c.index;
    }

    // An empty object is readable and restores every default: disconnected stages, zero time and
    // no connectedAt.
    storeState(json::object());
    const auto empty = adapter.loadConnectionState();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->connectionState, State::disconnected);
    EXPECT_EQ(empty->vpnState, "disconnected");
    EXPECT_EQ(empty->previousVpnState, "disconnected");
    EXPECT_EQ(empty->accumulatedConnectionTime, 0ms);
    EXPECT_EQ(empty->connectedAt, std::nullopt);
}

TEST_F(VpnPersistenceAdapterTest, AnUnreadableStateRestoresNothing)
{
    // With nothing stored, the load returns nullopt and logs no success.
    EXPECT_EQ(adapter.loadConnectionState(), std::nullopt);
    EXPECT_FALSE(logs.contains("Persisted state loaded"));

    // Each text fails one check: an index of 10 or -1, an index given as text or as 5.0, a numeric
    // vpnState, a duration given as text, a top-level array, or text that is not JSON.
    const std::vector<std::string> broken{
        R"({"connectionState":10})",
        R"({"connectionState":-1})",
        R"({"connectionState":"5"})",
        R"({"connectionState":5.0})",
        R"({"vpnState":7})",
        R"({"accumulatedConnectionTime":"1s"})",
        R"([1,2])",
        "not json",
    };
    for (const std::string& text : broken) {
        PreferencesStore::shared()->setString("unified_vpn_state", QString::fromStdString(text));
        EXPECT_EQ(adapter.loadConnectionState(), std::nullopt) << text;
        // Every rejected text must leave a warning with the load-failure prefix as the newest log
        // entry.
        ASSERT_FALSE(logs.entries().empty());
        EXPECT_EQ(logs.entries().back().level, LogLevel::warning);
        EXPECT_TRUE(logs.entries().back().message.startsWith(
            QLatin1String("Failed to load persisted VPN state: ")))
            << text;
    }

    VpnRuntimeState untouched;
    // A default VpnRuntimeState is disconnected, the same state an empty stored object restores
    // to.
    EXPECT_EQ(untouched.connectionState, State::disconnected);
}

TEST_F(VpnPersistenceAdapterTest, ReadsStoredServersLeniently)
{
    // The snake_case keys country_code and flag_url are accepted, and an unparseable connectedAt
    // becomes nullopt. A null city stays nullopt, a missing country reads as empty text, and an
    // empty flag makes toServer() fall back to the globe flag.
    storeState({{"connectionState", 5},
                {"vpnState", "connected"},
                {"connectedAt", "not a time"},
                {"connectedServer",
                 {{"id", "nl-2"},
                  {"name", "Amsterdam"},
                  {"country_code", "NL"},
                  {"flag_url", "https://flags.example/nl.svg"},
                  {"flag", ""},
                  {"city", nullptr}}}});
    auto snapshot = adapter.loadConnectionState();
    ASSERT_TRUE(snapshot && snapshot->connectedServer);
    EXPECT_EQ(snapshot->connectedAt, std::nullopt);
    EXPECT_EQ(snapshot->connectedServer->countryCode, "NL");
    EXPECT_EQ(snapshot->connectedServer->flagUrl, "https://flags.example/nl.svg");
    EXPECT_EQ(snapshot->connectedServer->city, std::nullopt);
    EXPECT_EQ(snapshot->connectedServer->country, "");
    EXPECT_EQ(snapshot->connectedServer->toServer().flag, "🌍");

    // A server with an empty id is dropped. The six-digit fraction parses, with the extra digits
    // lost below millisecond precision, so the time equals the whole minute.
    storeState({{"connectionState", 5},
                {"connectedAt", "2026-03-14T08:00:00.000123"},
                {"connectedServer", {{"id", ""}, {"name", "Nowhere"}}}});
    snapshot = adapter.loadConnectionState();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->connectedServer, std::nullopt);
    EXPECT_EQ(snapshot->connectedAt, QDateTime(QDate(2026, 3, 14), QTime(8, 0)));

    // A server given as a plain string is dropped, yet the rest of the state still loads.
    storeState({{"connectionState", 5}, {"connectedServer", "de-1"}});
    snapshot = adapter.loadConnectionState();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->connectedServer, std::nullopt);
}

TEST_F(VpnPersistenceAdapterTest, ARestoreKeepsTheSelectedServerUnlessConnected)
{
    VpnRuntimeState runtime;
    runtime.connectedServer = frankfurt();
    runtime.connectedServer->name = QStringLiteral("Selected");
    VpnPersistedStateSnapshot snapshot;
    snapshot.connectionState = State::paused;
    snapshot.vpnState = "paused";
    snapshot.connectedServer = VpnPersistedConnectedServer::fromServer(frankfurt());
    // applyConnectionState keeps the runtime's own server for a paused snapshot and replaces it
    // once the snapshot's vpnState is connected.
    VpnPersistenceAdapter::applyConnectionState(runtime, snapshot);
    EXPECT_EQ(runtime.connectedServer->name, "Selected");

    snapshot.vpnState = "connected";
    VpnPersistenceAdapter::applyConnectionState(runtime, snapshot);
    EXPECT_EQ(runtime.connectedServer->name, "Frankfurt 1");
}

TEST_F(VpnPersistenceAdapterTest, TheFirstStartStoresTheDefaultConfiguration)
{
    // The first load writes the defaults to the file in this key order, which the raw text read
    // after restart() confirms.
    const auto defaults = adapter.loadServiceConfig();
    EXPECT_EQ(defaults.dump(),
              R"({"sync_interval_seconds":30,"health_check_interval_minutes":5,)"
              R"("metrics_save_interval_minutes":10,"connection_timeout_seconds":120,)"
              R"("max_recent_errors":10,"enable_detailed_logging":true})");
    restart();
    EXPECT_EQ(openFile()->getString("unified_vpn_config"), QString::fromStdString(defaults.dump()));

    auto changed = defaults;
    changed["health_check_interval_minutes"] = 1;
    // A saved change survives a restart and replaces the defaults.
    adapter.saveServiceConfig(changed);
    restart();
    EXPECT_EQ(adapter.loadServiceConfig(), changed);
}

TEST_F(VpnPersistenceAdapterTest, MetricsHistoryAndTheFlagRoundTrip)
{
    // Before any save, the flag reads false and both JSON loads return nullopt.
    EXPECT_FALSE(adapter.loadHasEverConnectedVpn());
    EXPECT_EQ(adapter.loadMetricsJson(), std::nullopt);
    EXPECT_EQ(adapter.loadHistoryJson(), std::nullopt);

    adapter.saveHasEverConnectedVpn();
    adapter.saveMetricsJson({{"total_connections", 3}});
    adapter.saveHistoryJson({{"recent_connections", nlohmann::ordered_json::array()}});
    restart();
    EXPECT_TRUE(adapter.loadHasEverConnectedVpn());
    EXPECT_EQ(adapter.loadMetricsJson(), (nlohmann::ordered_json{{"total_connections", 3}}));
    EXPECT_EQ(adapter.loadHistoryJson()->dump(), R"({"recent_connections":[]})");

    // These raw values have the wrong shape: yes is not read as true, history must be an object
    // rather than an array, and an unfinished metrics object does not parse.
    PreferencesStore::shared()->setString("vpn_has_ever_connected", "yes");
    PreferencesStore::shared()->setString("unified_vpn_history", "[]");
    PreferencesStore::shared()->setString("unified_vpn_metrics", "{");
    EXPECT_FALSE(adapter.loadHasEverConnectedVpn());
    EXPECT_EQ(adapter.loadMetricsJson(), std::nullopt);
    EXPECT_EQ(adapter.loadHistoryJson(), std::nullopt);
    // History is loaded last, so its failure is the newest log line.
    EXPECT_TRUE(logs.messages().last().startsWith("Failed to load connection history: "));
}

TEST_F(VpnPersistenceAdapterTest, FailedWritesAreLoggedAndNeverThrown)
{
    breakWrites();
    VpnRuntimeState runtime;
    adapter.saveConnectionState(runtime);
    // Its write waits for the burst's end, and its failure is logged then.
    ASSERT_TRUE(test::waitUntil([&] { return logs.messages().size() == 1; }));
    // The remaining calls log in the order listed below.
    adapter.saveHasEverConnectedVpn();
    adapter.saveServiceConfig(nlohmann::ordered_json::object());
    adapter.saveHistoryJson(nlohmann::ordered_json::object());
    adapter.saveMetricsJson(nlohmann::ordered_json::object());
    // Even though storing the defaults fails, the load still returns them, here with
    // max_recent_errors at 10.
    const auto defaults = adapter.loadServiceConfig();
    EXPECT_EQ(defaults["max_recent_errors"], 10);

    const QStringList messages = logs.messages();
    // Six calls give exactly these five messages in call order; the flag save's message is the one
    // about persisting connection history.
    const QStringList prefixes{
        "Failed to persist VPN state: ", "Failed to persist VPN connection history: ",
        "Failed to save service configuration: ", "Failed to save connection history: ",
        "Failed to load service configuration: "};
    ASSERT_EQ(messages.size(), prefixes.size()) << messages.join('\n').toStdString();
    for (int i = 0; i < prefixes.size(); ++i)
        EXPECT_TRUE(messages[i].startsWith(prefixes[i])) << messages[i].toStdString();
}

} // namespace
} // namespace velmo
