/*
 * Checks that, on this build, the Play review coordinator always reports notAndroid, whichever
 * switching flag it is given, and that the notification permission always reports granted.
 */
#include "core/services/review/play_in_app_review_coordinator.h"
#include "core/utils/android_post_notifications_permission.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(PlatformPrompts, ReviewIsAlwaysSkippedAndNotificationsAlwaysGranted)
{
    auto& review = PlayInAppReviewCoordinator::instance();
    for (bool switching : {false, true})
        EXPECT_EQ(test::runTask(review.evaluateAutoPromptEligibility(switching)),
                  PlayReviewSkipReason::notAndroid);
    EXPECT_TRUE(test::runTask(AndroidPostNotificationsPermission::isGranted()));
}

} // namespace
} // namespace velmo
