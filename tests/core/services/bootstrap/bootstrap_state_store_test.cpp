#include "core/http/account_token_source.h"
#include "core/http/service_endpoints.h"
#include "core/services/bootstrap/bootstrap_api_service.h"
#include "core/services/bootstrap/bootstrap_state_store.h"
#include "support/api_stand_in.h"
#include "support/capture.h"
#include "support/run_task.h"
#include "support/update_service_stand_in.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

using nlohmann::json;
using test::runTask;
using test::StandInAnswer;
using test::UpdateServiceStandIn;

// An account token source whose token each test sets directly.
class TokenOfTest final : public AccountTokenSource {
public:
    std::optional<QString> token;
    std::optional<QString> accountToken() const override { return token; }
    QCoro::Task<void> initialize() override { co_return; }
};

class BootstrapStateStoreTest : public ::testing::Test {
protected:
    BootstrapStateStoreTest() { ServiceEndpoints::setApiBaseOverride(standIn.apiBase()); }
    ~BootstrapStateStoreTest() override
    {
        test::drainEvents();
        ServiceEndpoints::setApiBaseOverride(std::nullopt);
    }

    // Built on first use, so a test can change timings before the store and its service exist.
    BootstrapStateStore& store()
    {
        if (!m_store)
            m_store = std::make_unique<BootstrapStateStore>(std::make_shared<BootstrapApiService>(
                &account, nullptr, [] { return QStringLiteral("1.0.1+29"); }, timings));
        return *m_store;
    }

    std::optional<VelmoBootstrapResult> refreshWith(const StandInAnswer& answer)
    {
        standIn.route("GET", UpdateServiceStandIn::bootstrapPath(), answer);
        return runTask(store().refreshOnColdStart());
    }

    // A match needs the level, the exact text and the bootstrap category.
    bool logged(LogLevel level, const QString& message) const
    {
        for (const LogEntry& entry : logs.entries())
            if (entry.level == level && entry.message == message && entry.category == "bootstrap")
                return true;
        return false;
    }

    test::ApiStandIn standIn;
    UpdateServiceStandIn service{standIn};
    TokenOfTest account;
    BootstrapApiTimings timings;
    test::LogCapture logs;

private:
    std::unique_ptr<BootstrapStateStore> m_store;
};

TEST_F(BootstrapStateStoreTest, SendsTheVersionWithTheAccountTokenWhenOneIsHeld)
{
    // Three calls: no token, a token, then an empty token, which sends no Authorization header
    // just like none.
    runTask(store().refreshOnColdStart());
    account.token = QStringLiteral("account-token-1");
    runTask(store().refreshOnColdStart());
    account.token = QString();
    runTask(store().refreshOnColdStart());

    const auto sent = standIn.requestsTo("GET", UpdateServiceStandIn::bootstrapPath());
    ASSERT_EQ(sent.size(), 3);
    for (const auto& request : sent) {
        EXPECT_EQ(request.query.queryItemValue("current_version", QUrl::FullyDecoded), "1.0.1+29");
        EXPECT_EQ(request.header("Accept"), "application/json");
    }
    EXPECT_FALSE(sent[0].header("Authorization"));
    EXPECT_EQ(sent[1].header("Authorization"), "Bearer account-token-1");
    EXPECT_FALSE(sent[2].header("Authorization"));
    EXPECT_TRUE(logged(LogLevel::info, "Bootstrap ok (maintenance=false, mandatory=false)"));
}

TEST_F(BootstrapStateStoreTest, AMandatoryUpdateAloneForcesTheUpdateAndKeepsTheDefaults)
{
    // Only an update is given, so the config must stay at its defaults while the mandatory flag
    // alone forces the update.
    service.bootstrapData = {{"update", {{"is_mandatory", true}, {"store_url", "https://x.test"}}}};
    const auto result = runTask(store().refreshOnColdStart());
    ASSERT_TRUE(result);
    EXPECT_TRUE(store().mustForceUpdate());
    EXPECT_FALSE(store().isMaintenance());
    EXPECT_EQ(result->config, VelmoBootstrapConfig{});
    EXPECT_EQ(result->update->storeUrl, "https://x.test");
    EXPECT_TRUE(logged(LogLevel::info, "Bootstrap ok (maintenance=false, mandatory=true)"));

    // Texts "true" count for nothing; the document is the root when `data` is no object.
    refreshWith(
        StandInAnswer::json(200, {{"data", "x"},
                                  {"config", {{"maintenance", "true"}, {"catalog_source", 5}}},
                                  {"update", {{"is_mandatory", "true"}}}}));
    EXPECT_FALSE(store().mustForceUpdate());
    EXPECT_FALSE(store().isMaintenance());
    // The number 5 is kept as the text "5", and the attribution falls back to the default notice.
    EXPECT_EQ(store().result()->config.catalogSource, "5");
    EXPECT_EQ(store().result()->config.attribution, VelmoAttribution::withDefaultNotice());
}

TEST_F(BootstrapStateStoreTest, FailuresKeepThePreviousResultAndLogTheirWarnings)
{
    // A 503 gives no result and logs both the HTTP failure and the fallback notice.
    EXPECT_FALSE(refreshWith(StandInAnswer::json(503, test::errorEnvelope({}, "down"))));
    EXPECT_FALSE(store().mustForceUpdate());
    EXPECT_FALSE(store().isMaintenance());
    EXPECT_TRUE(logged(LogLevel::warning, "Bootstrap failed HTTP 503"));
    EXPECT_TRUE(
        logged(LogLevel::warning, "Bootstrap unreachable — continuing with cached/defaults"));

    service.bootstrapData = {{"config", {{"maintenance", true}}}};
    // A routed function reads bootstrapData when the request arrives, not when the route is set.
    standIn.route("GET", UpdateServiceStandIn::bootstrapPath(), [this](const auto&) {
        return StandInAnswer::json(200, test::successEnvelope(service.bootstrapData));
    });
    runTask(store().refreshOnColdStart());
    ASSERT_TRUE(store().isMaintenance());

    const int before = int(logs.entries().size());
    // A top-level array is taken as a successful refresh, not as a request error.
    EXPECT_TRUE(refreshWith(StandInAnswer::json(200, json::array({1, 2}))));
    bool requestErrorLogged = false;
    for (std::size_t i = before; i < logs.entries().size(); ++i)
        requestErrorLogged |= logs.entries()[i].message.startsWith("Bootstrap request error");
    EXPECT_FALSE(requestErrorLogged) << "a list body is no document, not an error";

    // An HTML page, a cut-off JSON body and a dropped connection each keep the maintenance result
    // and log one request error, three in all.
    const QList<StandInAnswer> broken{
        StandInAnswer::text(200, "<html>502 Bad Gateway</html>", "text/html"),
        StandInAnswer::text(200, "{\"data\":"), StandInAnswer::drop()};
    for (const auto& answer : broken) {
        const auto kept = refreshWith(answer);
        ASSERT_TRUE(kept);
        EXPECT_TRUE(store().isMaintenance());
    }
    int requestErrors = 0;
    for (const auto& entry : logs.entries())
        requestErrors += entry.message.startsWith("Bootstrap request error: ");
    EXPECT_EQ(requestErrors, 3);
}

TEST_F(BootstrapStateStoreTest, AStalledRequestEndsAtItsLimit)
{
    // With a 50 ms limit, a stalled request ends with no result, loading off and one logged
    // request error.
    timings.requestLimit = std::chrono::milliseconds(50);
    EXPECT_FALSE(refreshWith(StandInAnswer::stall()));
    EXPECT_FALSE(store().isLoading());
    EXPECT_TRUE(logs.messages().filter("Bootstrap request error: ").size() == 1);
}

TEST_F(BootstrapStateStoreTest, ASecondRefreshDuringALoadSendsNothingAndGetsTheOldResult)
{
    // The gate holds the answer back, so the first refresh stays loading until it is completed.
    Completer<void> gate;
    standIn.route(
        "GET", UpdateServiceStandIn::bootstrapPath(),
        StandInAnswer::json(200, test::successEnvelope({{"update", {{"is_mandatory", true}}}}))
            .heldUntil(gate));
    int notifications = 0;
    store().addListener([&] { ++notifications; });

    auto first = test::launch(store().refreshOnColdStart());
    EXPECT_TRUE(store().isLoading());
    // Listeners hear once when loading starts and once when it ends, hence 1 now and 2 later.
    EXPECT_EQ(notifications, 1);
    // The overlapping call returns at once with the earlier result, empty here, and adds no
    // request.
    EXPECT_FALSE(runTask(store().refreshOnColdStart()));
    ASSERT_TRUE(test::waitUntil([&] { return standIn.requests().size() == 1; }));
    gate.complete();
    ASSERT_TRUE(test::waitUntil([&] { return first.isCompleted(); }));
    EXPECT_TRUE(first.get());
    EXPECT_FALSE(store().isLoading());
    EXPECT_EQ(notifications, 2);
    EXPECT_TRUE(store().mustForceUpdate());
    // Only the first refresh reached the server.
    EXPECT_EQ(standIn.hits("GET", UpdateServiceStandIn::bootstrapPath()), 1);
}

} // namespace
} // namespace velmo
