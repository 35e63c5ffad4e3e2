#include "core/services/catalog/server_list_store.h"
#include "core/services/vpn/catalog_feedback_api_service.h"
#include "core/services/vpn/session_lease_connect_exception.h"
#include "core/services/vpn/session_lease_fixture.h"
#include "platform/json_file_preferences_store.h"

#include <QTemporaryDir>

namespace velmo {
namespace {

using namespace std::chrono_literals;
using test::errorEnvelope;
using test::kDeviceId;
using test::kLeaseBearer;
using test::runTask;
using test::SessionLeaseStandIn;
using test::successEnvelope;

// Remembered failures last for the run, so every test takes ids of its own.
QString freshServerId()
{
    static int next = 3400;
    return QString::number(++next);
}

class CatalogFeedbackTest : public test::SessionLeaseFixture {
protected:
    CatalogFeedbackTest()
        : feedback(
              &account, [this]() -> QCoro::Task<QString> { co_return copyOf(deviceId); }, nullptr,
              clock)
    {
        CatalogFeedbackApiService::localDemotion = [this](const QString& id) { demoted << id; };
    }
    ~CatalogFeedbackTest() override
    {
        CatalogFeedbackApiService::localDemotion = nullptr;
        CatalogFeedbackApiService::serverRemovedNotifier = nullptr;
        CatalogFeedbackApiService::serverRemovedNoticePending = false;
    }

    QList<test::RecordedRequest> sent() const
    {
        return standIn.requestsTo("POST", SessionLeaseStandIn::feedbackPath());
    }

    CatalogFeedbackApiService feedback;
    QStringList demoted;
};

TEST_F(CatalogFeedbackTest, ASuccessfulReportIsNotRepeatedWithinThirtySeconds)
{
    EXPECT_TRUE(
        runTask(feedback.reportFailure("timeout", QStringLiteral("12"), QStringLiteral("k"))));
    EXPECT_FALSE(
        runTask(feedback.reportFailure("timeout", QStringLiteral("12"), QStringLiteral("k"))));
    EXPECT_TRUE(
        runTask(feedback.reportFailure("unreachable", QStringLiteral("12"), QStringLiteral("k"))));
    clock.advance(30s);
    EXPECT_TRUE(
        runTask(feedback.reportFailure("timeout", QStringLiteral("12"), QStringLiteral("k"))));

    const auto requests = sent();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].body, QByteArray(R"({"reason":"timeout","device_id":"device-0123456789",)"
                                           R"("server_id":12,"stable_key":"k"})"));
    EXPECT_EQ(requests[0].header("Authorization"), QStringLiteral("Bearer ") + kLeaseBearer);
}

TEST_F(CatalogFeedbackTest, AFailedReportIsSentAgain)
{
    standIn.route("POST", SessionLeaseStandIn::feedbackPath(),
                  test::StandInAnswer::json(503, errorEnvelope("busy", "Busy")));
    EXPECT_FALSE(runTask(feedback.reportFailure("timeout", QStringLiteral("12"))));
    EXPECT_FALSE(runTask(feedback.reportFailure("timeout", QStringLiteral("12"))));
    EXPECT_EQ(sent().size(), 2);
    EXPECT_TRUE(logs.contains("Catalog feedback HTTP 503"));
}

TEST_F(CatalogFeedbackTest, TheBodyKeepsOnlyWhatTheServerCanBeFoundBy)
{
    account.token.reset();
    EXPECT_FALSE(runTask(feedback.reportFailure("timeout", QStringLiteral("uuid-1"), QString())));
    EXPECT_TRUE(sent().isEmpty());

    EXPECT_TRUE(runTask(feedback.reportFailure("unreachable", QStringLiteral("de|1.2.3.4"))));
    ASSERT_EQ(sent().size(), 1);
    EXPECT_EQ(sent()[0].body, QByteArray(R"({"reason":"unreachable","device_id":)"
                                         R"("device-0123456789","stable_key":"de|1.2.3.4"})"));
    EXPECT_FALSE(sent()[0].header("Authorization"));
}

TEST_F(CatalogFeedbackTest, ReasonsComeFromTheErrorText)
{
    const auto reason = [](std::exception_ptr error) {
        return CatalogFeedbackApiService::reasonFromError(error);
    };
    const auto failure = [](const char* text) {
        return std::make_exception_ptr(std::runtime_error(text));
    };
    EXPECT_EQ(reason(failure("Connection timeout")), "timeout");
    EXPECT_EQ(reason(failure("Server unreachable")), "unreachable");
    EXPECT_EQ(reason(failure("AUTH_FAILED")), "auth_failed");
    EXPECT_EQ(reason(failure("Something else")), std::nullopt);
    EXPECT_EQ(reason(nullptr), std::nullopt);
    EXPECT_EQ(reason(std::make_exception_ptr(SessionLeaseConnectException(
                  VelmoSessionActionResult::failure("config_not_found", 409)))),
              "unreachable");
}

TEST_F(CatalogFeedbackTest, AFireAndForgetReportRemembersTheServer)
{
    const QString id = freshServerId();
    feedback.reportFailureFireAndForget(std::make_exception_ptr(std::runtime_error("timeout")),
                                        QStringLiteral(" %1 ").arg(id), std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return sent().size() == 1; }));
    EXPECT_TRUE(CatalogFeedbackApiService::isSessionFailed(id));
    EXPECT_EQ(demoted, QStringList{id});
    EXPECT_TRUE(ServerListStore::instance().isLocallyDemoted(id));

    feedback.reportFailureFireAndForget(std::make_exception_ptr(std::runtime_error("boom")), id);
    test::drainEvents();
    EXPECT_EQ(sent().size(), 1);
}

TEST_F(CatalogFeedbackTest, TheRemovedNoticeIsShownOncePerPendingNotice)
{
    QStringList notices;
    CatalogFeedbackApiService::serverRemovedNotifier =
        [&](const QString& id, const std::optional<QString>&) { notices << id; };
    const QString id = freshServerId();

    EXPECT_FALSE(CatalogFeedbackApiService::rememberSessionFailure(QStringLiteral("  ")));
    EXPECT_TRUE(CatalogFeedbackApiService::rememberSessionFailure(id, false));
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_FALSE(CatalogFeedbackApiService::rememberSessionFailure(id, true));
    EXPECT_FALSE(CatalogFeedbackApiService::rememberSessionFailure(id, true));
    EXPECT_EQ(notices, QStringList{id});
    EXPECT_TRUE(CatalogFeedbackApiService::serverRemovedNoticePending);
    EXPECT_EQ(demoted, QStringList{id});
}

TEST(CatalogStableKey, PrefersAPipedAliasThenHostAndAddress)
{
    EXPECT_EQ(CatalogFeedbackApiService::catalogStableKey(" a|b ", "h", "1.2.3.4"), "a|b");
    EXPECT_EQ(CatalogFeedbackApiService::catalogStableKey("fra", " FRA1.Example.NET ", " 1.2.3.4 "),
              "fra1.example.net|1.2.3.4");
    EXPECT_EQ(CatalogFeedbackApiService::catalogStableKey("fra", "host", " "), std::nullopt);
}

TEST(AdguardDnsSettings, TheLegacyKeyIsMovedToTheNewOne)
{
    QTemporaryDir folder;
    auto preferences = JsonFilePreferencesStore::open(folder.filePath("preferences.json"));
    PreferencesStore::setShared(preferences);
    preferences->setBool(AdguardDnsSettings::legacyKey, true);

    EXPECT_TRUE(test::runTask(AdguardDnsSettings::isEnabled()));
    EXPECT_EQ(preferences->keys(), QStringList{AdguardDnsSettings::enabledKey});
    EXPECT_EQ(preferences->getBool(AdguardDnsSettings::enabledKey), true);
    EXPECT_TRUE(test::runTask(AdguardDnsSettings::activeVpnDnsOverride()));

    preferences->setBool(AdguardDnsSettings::legacyKey, true);
    AdguardDnsSettings::setEnabled(false);
    EXPECT_EQ(preferences->keys(), QStringList{AdguardDnsSettings::enabledKey});
    EXPECT_FALSE(test::runTask(AdguardDnsSettings::isEnabled()));
    EXPECT_FALSE(test::runTask(AdguardDnsSettings::activeVpnDnsOverride()));
    PreferencesStore::setShared(nullptr);
}

} // namespace
} // namespace velmo
