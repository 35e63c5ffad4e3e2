/*
 * Checks that each interstitial slot on this desktop is skipped with exactly one warning in the
 * ads category and one analytics event naming its placement, both giving the reason notAndroid.
 */
#include "core/ads/ad_service.h"
#include "support/capture.h"
#include "support/recording_analytics_sink.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <functional>

namespace velmo {
namespace {

TEST(AdService, EverySlotIsSkippedWithOneWarningAndOneAdEvent)
{
    struct Case {
        std::function<QCoro::Task<void>()> show;
        QString placement;
    };
    auto& ads = AdService::instance();
    const Case cases[] = {
        {[&] { return ads.maybeShowPreConnectInterstitial(); }, "pre_connect"},
        {[&] { return ads.maybeShowPreSwitchInterstitial(); }, "pre_switch"},
        {[&] { return ads.maybeShowPostDisconnectInterstitial(QString("user")); },
         "post_disconnect"},
    };
    for (const auto& c : cases) {
        // A fresh capture and recording sink per case, so each count covers that slot alone.
        test::LogCapture log;
        auto sink = test::RecordingAnalyticsSink::install();
        test::runTask(c.show());

        ASSERT_EQ(log.entries().size(), 1u);
        EXPECT_EQ(log.entries()[0].level, LogLevel::warning);
        EXPECT_EQ(log.entries()[0].category, "ads");
        EXPECT_EQ(log.entries()[0].message, "Ad skip " + c.placement + ": notAndroid");
        ASSERT_EQ(sink->events.size(), 1u);
        EXPECT_EQ(std::get<QString>(sink->last().parameters.at("placement")), c.placement);
        EXPECT_EQ(std::get<QString>(sink->last().parameters.at("result")), "notAndroid");
    }
    // The recording sink is taken out so later tests do not send events into it.
    AnalyticsService::setSink(nullptr);
    EXPECT_EQ(adPlacementLogName(AdPlacement::settingsBanner), "settings_banner");
}

} // namespace
} // namespace velmo
