#include "core/events/app_event_bus.h"
#include "core/events/app_events.h"
#include "core/exceptions/app_exceptions.h"
#include "core/managers/unified_lock_service.h"
#include "core/services/vpn/catalog_feedback_api_service.h"
#include "core/services/vpn/connect_event_publisher.h"
#include "core/services/vpn/connect_facade.h"
#include "core/services/vpn/session_lease_connect_exception.h"
#include "core/services/vpn/session_lease_fixture.h"
#include "core/services/vpn/vpn_lock_holder.h"
#include "core/services/vpn/vpn_lock_operations.h"

namespace velmo {
namespace {

using namespace std::chrono_literals;
using test::errorEnvelope;
using test::kDeviceId;
using test::kLeaseBearer;
using test::runTask;
using test::SessionLeaseStandIn;
using test::StandInAnswer;
using test::successEnvelope;

class ConnectFacadeTest : public test::SessionLeaseFixture {
protected:
    ConnectFacadeTest()
        : locks(clock), holder(locks),
          feedback(
              &account, [this]() -> QCoro::Task<QString> { co_return copyOf(deviceId); }, nullptr,
              clock),
          publisher(&bus, clock, &feedback)
    {
        CatalogFeedbackApiService::localDemotion = [](const QString&) {};
        bus.subscribeToTypeCallback<VpnConnectionStartedEvent>(
            [this](const auto& event) { started.push_back(event); });
        bus.subscribeToTypeCallback<VpnConnectionCompletedEvent>(
            [this](const auto& event) { completed.push_back(event); });
    }
    ~ConnectFacadeTest() override { CatalogFeedbackApiService::localDemotion = nullptr; }

    ConnectFacade& facade()
    {
        if (!m_facade)
            m_facade = std::make_unique<ConnectFacade>(ConnectFacadeParts{
                &publisher, &coordinator(), [this] { return signedIn; }, &clock});
        return *m_facade;
    }

    static VpnServer target(const QString& id)
    {
        VpnServer made;
        made.id = id;
        made.name = QStringLiteral("Server ") + id;
        made.country = QStringLiteral("Germany");
        made.alias = QStringLiteral("de-") + id;
        return made;
    }

    ConnectResult standard(std::optional<VpnServer> server)
    {
        return runTask(facade().connectStandard(locks, std::move(server), vpn));
    }

    ConnectResult seamless(const QString& targetId, std::optional<VpnServer> fallback = {})
    {
        return runTask(facade().connectSeamless(std::move(fallback), locks,
                                                {target("7"), target("8")},
                                                SessionStartIntent::switch_, targetId, vpn));
    }

    static QString textOf(const std::exception_ptr& error)
    {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
    }

    UnifiedLockService locks;
    test::VpnLockHolder holder;
    AppEventBus bus;
    CatalogFeedbackApiService feedback;
    ConnectEventPublisher publisher;
    bool signedIn = true;
    std::vector<VpnConnectionStartedEvent> started;
    std::vector<VpnConnectionCompletedEvent> completed;

private:
    std::unique_ptr<ConnectFacade> m_facade;
};

TEST_F(ConnectFacadeTest, AStandardConnectTakesALeaseAnnouncesItAndStartsUsageReports)
{
    const ConnectResult result = standard(target("7"));

    ASSERT_TRUE(result.success);
    ASSERT_EQ(vpn->connects.size(), 1u);
    EXPECT_EQ(vpn->connects[0].id, "7");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].flowType(), "user");
    EXPECT_EQ(started[0].serverId(), "7");
    EXPECT_EQ(started[0].serverName(), "Server 7");
    EXPECT_TRUE(completed.empty());
    ASSERT_TRUE(coordinator().activeLease());
    EXPECT_TRUE(coordinator().isUsageTimerActive());
    EXPECT_TRUE(test::waitUntil([&] {
        return standIn.hits("POST",
                            SessionLeaseStandIn::usagePath(coordinator().activeLease()->id)) == 1;
    }));
}

TEST_F(ConnectFacadeTest, LocksSuppressTheConnectWithoutTouchingTheLease)
{
    holder.hold(VpnLockOperations::switchServer);
    const ConnectResult standardResult = standard(target("7"));
    EXPECT_TRUE(standardResult.suppressed);
    EXPECT_FALSE(standardResult.error);
    EXPECT_TRUE(standIn.requests().isEmpty());

    // A switch's own lock does not hold up its seamless reconnect; a connect's does.
    EXPECT_TRUE(seamless("8").success);
    holder.hold(VpnLockOperations::connectVpn);
    EXPECT_TRUE(seamless("8").suppressed);
    EXPECT_EQ(vpn->connects.size(), 1u);
}

TEST_F(ConnectFacadeTest, WithoutAnAccountOnlyTheSeamlessConnectPublishesAFailure)
{
    signedIn = false;
    const ConnectResult standardResult = standard(target("7"));
    ASSERT_FALSE(standardResult.success);
    EXPECT_EQ(textOf(standardResult.error), "sign_in_required");
    EXPECT_TRUE(completed.empty());

    const ConnectResult seamlessResult = seamless("8");
    EXPECT_EQ(textOf(seamlessResult.error), "sign_in_required");
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_FALSE(completed[0].success());
    EXPECT_EQ(completed[0].serverId(), "8");
    EXPECT_TRUE(standIn.requests().isEmpty());
    EXPECT_TRUE(started.empty());
}

TEST_F(ConnectFacadeTest, MissingServersAreFailuresAndAFallbackStandsIn)
{
    EXPECT_EQ(textOf(standard(std::nullopt).error), "No server selected");
    EXPECT_EQ(textOf(seamless("99").error), "Target server not found");
    ASSERT_EQ(completed.size(), 1u);

    EXPECT_TRUE(seamless("99", target("5")).success);
    ASSERT_EQ(vpn->connects.size(), 1u);
    EXPECT_EQ(vpn->connects[0].id, "5");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].flowType(), "seamless_switch");
    const auto start = standIn.requestsTo("POST", SessionLeaseStandIn::startPath());
    ASSERT_EQ(start.size(), 1);
    EXPECT_EQ(start[0].json()["start_intent"], "switch");
    // The settle before a seamless lease start.
    EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>{400ms});
}

TEST_F(ConnectFacadeTest, ARefusedLeaseCarriesItsResultAndAnnouncesNothing)
{
    standIn.route("POST", SessionLeaseStandIn::startPath(),
                  StandInAnswer::json(409, {{"error_code", "session_limit_reached"}}));
    const ConnectResult result = standard(target("7"));

    ASSERT_FALSE(result.success);
    try {
        std::rethrow_exception(result.error);
    } catch (const SessionLeaseConnectException& e) {
        EXPECT_TRUE(e.result.isSessionLimitReached());
        EXPECT_STREQ(e.what(), "SessionLeaseConnectException(session_limit_reached)");
    }
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(completed.empty());
    EXPECT_TRUE(vpn->connects.empty());
}

TEST_F(ConnectFacadeTest, AFailedConnectEndsTheLeaseAndPublishesOneCompletedEventPerWindow)
{
    vpn->connectFailure = std::make_exception_ptr(std::runtime_error("Connection timeout"));
    const ConnectResult result = standard(target("7"));

    ASSERT_FALSE(result.success);
    EXPECT_EQ(textOf(result.error), "Connection timeout");
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_FALSE(completed[0].success());
    EXPECT_EQ(completed[0].error(), "Connection timeout");
    EXPECT_TRUE(completed[0].duration());
    ASSERT_TRUE(test::waitUntil([&] { return leases.openLeases().isEmpty(); }));
    EXPECT_FALSE(coordinator().activeLease());
    ASSERT_TRUE(test::waitUntil(
        [&] { return standIn.hits("POST", SessionLeaseStandIn::feedbackPath()) == 1; }));
    EXPECT_EQ(standIn.requestsTo("POST", SessionLeaseStandIn::feedbackPath())[0].json()["reason"],
              "timeout");

    // Any user of the publisher within 2 s is a duplicate; a success or a later one is not.
    EXPECT_FALSE(
        publisher.publishCompleted("vpn_state_phase_handlers", QStringLiteral("7"), false));
    EXPECT_TRUE(
        logs.contains("Skipping duplicate VpnConnectionCompletedEvent (success=false serverId=7)"));
    EXPECT_TRUE(publisher.publishCompleted("vpn_state_phase_handlers", QStringLiteral("7"), true));
    clock.advance(2s);
    EXPECT_TRUE(publisher.publishCompleted("switch_connect_facade", QStringLiteral("7"), true));
    EXPECT_EQ(completed.size(), 3u);
}

TEST_F(ConnectFacadeTest, ASeamlessConnectThatFindsAConnectRunningIsSuppressed)
{
    vpn->connectFailure = std::make_exception_ptr(
        OperationAlreadyActiveException(QStringLiteral("Operation connect_vpn is already active")));
    const ConnectResult result = seamless("7");

    EXPECT_TRUE(result.suppressed);
    EXPECT_TRUE(completed.empty());
    ASSERT_TRUE(test::waitUntil([&] { return leases.openLeases().isEmpty(); }));
}

} // namespace
} // namespace velmo
