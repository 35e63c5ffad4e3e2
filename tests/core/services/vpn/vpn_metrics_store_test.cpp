/*
 * Tests VpnMetricsStore against a VpnPersistenceAdapter that writes to a JSON preferences file in
 * a temporary folder, with a FakeClock so stamps are fixed. restart() reopens that file as the
 * shared store, as a new run of the program would. storeConfig() edits one key of the service
 * configuration and then reloads the store, which is how the tests change limits and intervals
 * partway through.
 */
#include "core/services/vpn/vpn_metrics_store.h"

#include "core/services/vpn/vpn_persistence_adapter.h"
#include "platform/json_file_preferences_store.h"
#include "support/fake_clock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velmo {
namespace {

class VpnMetricsStoreTest : public ::testing::Test {
protected:
    VpnMetricsStoreTest() { restart(); }
    // Clears the shared store, which would otherwise still point at a file inside this fixture's
    // temporary folder.
    ~VpnMetricsStoreTest() override { PreferencesStore::setShared(nullptr); }

    void restart()
    {
        PreferencesStore::setShared(
            JsonFilePreferencesStore::open(folder.filePath("preferences.json")));
    }

    void storeConfig(const char* key, const nlohmann::ordered_json& value)
    {
        auto config = adapter.loadServiceConfig();
        config[key] = value;
        adapter.saveServiceConfig(config);
        // Reloading applies the edited configuration before the test adds errors or reads
        // intervals.
        store.loadFromPersistence(adapter);
    }

    QTemporaryDir folder;
    test::FakeClock clock;
    VpnPersistenceAdapter adapter{clock};
    VpnMetricsStore store{clock};
};

TEST_F(VpnMetricsStoreTest, StartsFromTheDefaults)
{
    EXPECT_EQ(store.metrics().dump(),
              R"({"total_connections":0,"successful_connections":0,"failed_connections":0,)"
              R"("total_connection_time":0,"average_connection_duration":0,)"
              R"("last_connection_attempt":null,"last_successful_connection":null,)"
              R"("most_used_server":null,"server_usage":{},"connection_errors":{},)"
              R"("daily_usage":{}})");
    EXPECT_EQ(store.history().dump(),
              R"({"recent_connections":[],"connection_patterns":{},"peak_usage_hours":{}})");
    EXPECT_EQ(store.performance().dump(),
              R"({"initialization_time":0,"average_connection_time":0,"sync_operations":0,)"
              R"("health_checks":0,"state_changes":0})");
    EXPECT_TRUE(store.recentErrors().empty());
    EXPECT_EQ(store.healthCheckInterval(), 5min);
    EXPECT_EQ(store.metricsSaveInterval(), 10min);

    // The duration is stored in milliseconds, so 1234ms becomes 1234, and the clock's current time
    // is written beside it as last_initialization.
    store.recordInitialization(1234ms);
    EXPECT_EQ(store.performance()["initialization_time"], 1234);
    EXPECT_EQ(store.performance()["last_initialization"], "2026-03-14T09:05:03.042");
}

TEST_F(VpnMetricsStoreTest, MetricsAndHistoryComeBackAsTheyWereSaved)
{
    store.loadFromPersistence(adapter);
    store.persistMetrics(adapter);
    store.persistHistory(adapter);
    restart();

    VpnMetricsStore reloaded{clock};
    // Only the metrics are overwritten before loading. They come back exactly as saved, with no
    // defaults merged in, while the history matches what the first store persisted.
    adapter.saveMetricsJson({{"total_connections", 7}});
    reloaded.loadFromPersistence(adapter);
    EXPECT_EQ(reloaded.metrics().dump(), R"({"total_connections":7})");
    EXPECT_EQ(reloaded.history(), store.history());

    // initializeDefaults replaces the loaded metrics with the same defaults that a fresh store
    // starts from.
    reloaded.initializeDefaults();
    EXPECT_EQ(reloaded.metrics(), store.metrics());
}

TEST_F(VpnMetricsStoreTest, KeepsTheNewestRecentErrorsUpToTheLimit)
{
    // Twelve errors, one second apart, against the default limit of 10. The newest sits at the
    // front, so failures 1 and 2 are dropped and failure 3 is last.
    for (int i = 1; i <= 12; ++i) {
        store.addRecentError(QStringLiteral("State synchronization failed"),
                             QStringLiteral("failure %1").arg(i));
        clock.advance(1s);
    }
    const auto& errors = store.recentErrors();
    ASSERT_EQ(errors.size(), 10u);
    EXPECT_EQ(errors.front().message, "failure 12");
    EXPECT_EQ(errors.front().timestamp, "2026-03-14T09:05:14.042");
    EXPECT_EQ(errors.back().message, "failure 3");

    storeConfig("max_recent_errors", 2);
    store.addRecentError(QStringLiteral("Health check failed"), QStringLiteral("late"));
    ASSERT_EQ(store.recentErrors().size(), 2u);
    EXPECT_EQ(store.recentErrors().front().type, "Health check failed");

    // A null limit falls back to 10, and a negative one such as -3 empties the list on the next
    // add.
    storeConfig("max_recent_errors", nullptr);
    for (int i = 0; i < 12; ++i)
        store.addRecentError(QStringLiteral("Initialization failed"), QString());
    EXPECT_EQ(store.recentErrors().size(), 10u);

    storeConfig("max_recent_errors", -3);
    store.addRecentError(QStringLiteral("Initialization failed"), QString());
    EXPECT_TRUE(store.recentErrors().empty());
}

TEST_F(VpnMetricsStoreTest, StoredPeriodsAreWholeMinutesOfAtLeastOne)
{
    struct Case {
        nlohmann::ordered_json stored;
        std::chrono::minutes health;
        std::chrono::minutes metrics;
    };
    // Whole numbers are raised to at least one minute, so 0 and -5 both give 1. A fraction, a
    // string or null falls back to the defaults of 5 and 10 minutes.
    const std::vector<Case> cases{
        {1, 1min, 1min},    {30, 30min, 30min}, {0, 1min, 1min},        {-5, 1min, 1min},
        {2.5, 5min, 10min}, {"3", 5min, 10min}, {nullptr, 5min, 10min},
    };
    for (const auto& c : cases) {
        storeConfig("health_check_interval_minutes", c.stored);
        storeConfig("metrics_save_interval_minutes", c.stored);
        EXPECT_EQ(store.healthCheckInterval(), c.health) << c.stored.dump();
        EXPECT_EQ(store.metricsSaveInterval(), c.metrics) << c.stored.dump();
    }
}

} // namespace
} // namespace velmo
