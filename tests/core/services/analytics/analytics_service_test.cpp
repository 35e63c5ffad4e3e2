/*
 * Tests AnalyticsService's error categorizers as plain functions, and tests its event helpers
 * through a RecordingAnalyticsSink that keeps every event and breadcrumb it receives. The
 * categorizers map free text, or an auth code plus a message, to fixed category names by ordered,
 * case-insensitive matching. The event tests install a fresh sink per test, unset it in TearDown,
 * and read the parameters of the last event through text(). A ThrowingSink shows that sink errors
 * stay inside the service and leave nothing in the log.
 */
#include "core/services/analytics/analytics_service.h"
#include "support/recording_analytics_sink.h"
#include "support/capture.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

using test::RecordingAnalyticsSink;

// std::get throws if the stored value is not a QString, so a parameter of the wrong type fails the
// test.
QString text(const AnalyticsParameters& parameters, const QString& key)
{
    return std::get<QString>(parameters.at(key));
}

TEST(AnalyticsCategories, ConnectAndSwitchErrors)
{
    // Case is ignored ("Bad CREDENTIALS", "TAP") and the first matching rule wins. Empty text is
    // unknown, and text matching no rule is other.
    const std::pair<QString, QString> cases[] = {
        {"", "unknown"},
        {"Authentication failed", "auth"},
        {"Bad CREDENTIALS", "auth"},
        {"TAP adapter missing", "tap"},
        {"Connection timed out", "timeout"},
        {"handshake timeout", "timeout"},
        {"Stale profile", "stale_config"},
        {"config download failed", "stale_config"},
        {"Cancelled by user", "cancelled"},
        {"route add failed", "other"},
        // The first rule wins: "auth" before "timeout".
        {"auth timeout", "auth"},
    };
    for (const auto& [errorText, category] : cases)
        EXPECT_EQ(AnalyticsService::categorizeErrorMessage(errorText), category)
            << errorText.toStdString();
}

TEST(AnalyticsCategories, AuthErrorsByCodeThenMessage)
{
    struct Case {
        std::optional<QString> message;
        std::optional<QString> code;
        QString category;
    };
    // A code is trimmed, matched before the message and wins over it: HTTP_429 beats "incorrect
    // password". An unknown or blank code falls through to the message. With no usable message the
    // result is unknown.
    const Case cases[] = {
        {QString("incorrect password"), QString("HTTP_429"), "rate_limited"},
        {std::nullopt, QString(" INVALID_LOGIN "), "invalid_credentials"},
        {std::nullopt, QString("network_down"), "network"},
        {std::nullopt, QString("email_unverified"), "email_unverified"},
        {std::nullopt, QString("user_cancelled"), "cancelled"},
        {std::nullopt, QString("session_expired"), "session"},
        {std::nullopt, QString("403"), "forbidden"},
        {std::nullopt, QString("server_error"), "server"},
        // A code that says nothing leaves the decision to the message.
        {QString("Incorrect password"), QString("E_UNKNOWN"), "invalid_credentials"},
        {QString("Incorrect password"), std::nullopt, "invalid_credentials"},
        {QString("Socket closed"), QString("   "), "network"},
        {QString("Please verify your e-mail"), std::nullopt, "email_unverified"},
        {QString("Session ended"), std::nullopt, "session"},
        {QString("Too many attempts"), std::nullopt, "rate_limited"},
        {QString("Sign-in cancelled"), std::nullopt, "cancelled"},
        {QString("Something odd"), std::nullopt, "other"},
        {std::nullopt, QString("E_UNKNOWN"), "unknown"},
        {QString(""), std::nullopt, "unknown"},
        {std::nullopt, std::nullopt, "unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AnalyticsService::categorizeAuthError(c.message, c.code), c.category)
            << c.message.value_or("-").toStdString() << " / " << c.code.value_or("-").toStdString();
}

class AnalyticsEvents : public ::testing::Test {
protected:
    void TearDown() override { AnalyticsService::setSink(nullptr); }
    // Each test gets its own recording sink; TearDown unsets it so later tests start with none.
    std::shared_ptr<RecordingAnalyticsSink> sink = RecordingAnalyticsSink::install();
};

TEST_F(AnalyticsEvents, SupportInboxCountsAreBucketed)
{
    // Buckets are 0, 1–2, 3–5, 6–10 and 11 or more; for example 10 lands in 6_10 and 250 in
    // 11_plus.
    const std::pair<int, QString> cases[] = {{0, "0"},     {1, "1_2"},      {2, "1_2"},
                                             {3, "3_5"},   {5, "3_5"},      {6, "6_10"},
                                             {10, "6_10"}, {11, "11_plus"}, {250, "11_plus"}};
    for (const auto& [count, bucket] : cases) {
        test::runTask(AnalyticsService::supportInboxOpen(count));
        EXPECT_EQ(text(sink->last().parameters, "ticket_count"), bucket) << count;
    }
}

TEST_F(AnalyticsEvents, AbsentValuesAreLeftOut)
{
    // Absent optionals are left out entirely: only the two given server fields appear, an empty
    // ticket id leaves no parameters, and from_signup appears only when the first argument is
    // true.
    test::runTask(AnalyticsService::vpnConnected(std::nullopt, std::nullopt, QString("DE"),
                                                 QString("de-1"), std::nullopt));
    const auto& connected = sink->last().parameters;
    EXPECT_EQ(connected.size(), 2u);
    EXPECT_EQ(text(connected, "server_country"), "DE");
    EXPECT_EQ(text(connected, "server_id"), "de-1");

    test::runTask(AnalyticsService::supportTicketOpen(""));
    EXPECT_TRUE(sink->last().parameters.empty());

    test::runTask(AnalyticsService::authSocialSuccess(false, true));
    EXPECT_FALSE(sink->last().parameters.contains("from_signup"));
    test::runTask(AnalyticsService::authSocialSuccess(true, false));
    EXPECT_EQ(std::get<bool>(sink->last().parameters.at("from_signup")), true);
}

TEST_F(AnalyticsEvents, FailuresCarryTheirCategory)
{
    // The category comes from the failure text (tap), from code 429 over the message
    // (rate_limited), or from the message when there is no code (network). An absent code adds no
    // error_code key.
    test::runTask(
        AnalyticsService::vpnConnectFailed(12, "TAP adapter not found", "user", QString("nl-2")));
    EXPECT_EQ(text(sink->last().parameters, "error_category"), "tap");
    EXPECT_EQ(std::get<qint64>(sink->last().parameters.at("duration_sec")), 12);

    test::runTask(AnalyticsService::authSocialFailure(QString("429"), "exchange",
                                                      QString("Incorrect password"), 429));
    EXPECT_EQ(text(sink->last().parameters, "error_category"), "rate_limited");
    EXPECT_EQ(std::get<qint64>(sink->last().parameters.at("http_status")), 429);

    test::runTask(AnalyticsService::authRegisterFailure(std::nullopt, QString("Network error")));
    EXPECT_EQ(text(sink->last().parameters, "error_category"), "network");
    EXPECT_FALSE(sink->last().parameters.contains("error_code"));
}

TEST_F(AnalyticsEvents, DeepLinksReportOnlyTheirTarget)
{
    // Query and fragment are cut off, so the token in the link is not reported.
    test::runTask(AnalyticsService::deepLinkOpen("velmo://verify?token=secret#done"));
    EXPECT_EQ(sink->last().name, "deep_link_open");
    EXPECT_EQ(text(sink->last().parameters, "target"), "velmo://verify");
}

TEST_F(AnalyticsEvents, ConnectResultsSyncTheCrashContextFirst)
{
    // Three events in order: the phase, the server, then the completion itself. The phase also
    // goes out as a single breadcrumb.
    test::runTask(AnalyticsService::vpnServerSwitchCompleted(std::nullopt, QString("timeout"),
                                                             false, "fr-3"));
    ASSERT_EQ(sink->events.size(), 3u);
    EXPECT_EQ(text(sink->events[0].parameters, "phase"), "switch_failed");
    EXPECT_EQ(text(sink->events[1].parameters, "server_id"), "fr-3");
    EXPECT_EQ(sink->events[2].name, "vpn_server_switch_completed");
    EXPECT_EQ(sink->breadcrumbs, QStringList{"vpn_phase=switch_failed"});
}

TEST_F(AnalyticsEvents, CrashContextSendsOnlyWhatIsGiven)
{
    // An empty server id sends only the phase event. Adding a server, a source and a flag gives
    // four events. The breadcrumbs were not cleared in between, so both phases appear.
    test::runTask(AnalyticsService::syncVpnCrashContext("connecting", QString("")));
    EXPECT_EQ(sink->events.size(), 1u);

    sink->events.clear();
    test::runTask(AnalyticsService::syncVpnCrashContext("disconnected", QString("us-1"),
                                                        QString("tray"), false));
    EXPECT_EQ(sink->events.size(), 4u);
    EXPECT_EQ(sink->breadcrumbs, (QStringList{"vpn_phase=connecting", "vpn_phase=disconnected"}));
}

// Both hooks throw, to show that AnalyticsService keeps sink errors from reaching its caller.
class ThrowingSink : public AnalyticsSink {
public:
    void logEvent(const QString&, const AnalyticsParameters&) override
    {
        throw std::runtime_error("sink down");
    }
    void logBreadcrumb(const QString&) override { throw std::runtime_error("sink down"); }
};

TEST(AnalyticsService, NeverFailsItsCallerAndLogsNothing)
{
    test::LogCapture log;
    // The first call runs without a sink set by this test and the second with ThrowingSink.
    // Neither throws, and LogCapture sees no entry from either.
    EXPECT_NO_THROW(test::runTask(AnalyticsService::vpnConnected(1, {}, {}, QString("x"), {})));

    AnalyticsService::setSink(std::make_shared<ThrowingSink>());
    EXPECT_NO_THROW(test::runTask(AnalyticsService::vpnConnectFailed({}, "x", "user", {})));
    AnalyticsService::setSink(nullptr);
    EXPECT_TRUE(log.entries().empty());
}

} // namespace
} // namespace velmo
