/*
 * Implements the store-review coordinator for a platform without store review. Its single shared
 * instance has hooks that finish at once without effect, and its eligibility check always gives
 * notAndroid as the skip reason.
 */
#include "core/services/review/play_in_app_review_coordinator.h"

namespace velmo {

PlayInAppReviewCoordinator& PlayInAppReviewCoordinator::instance()
{
    static PlayInAppReviewCoordinator coordinator;
    return coordinator;
}

QCoro::Task<void> PlayInAppReviewCoordinator::noteUnhappySignal()
{
    co_return;
}

QCoro::Task<void> PlayInAppReviewCoordinator::recordSuccessfulConnectDay()
{
    co_return;
}

QCoro::Task<void> PlayInAppReviewCoordinator::maybeRequestAfterCleanDisconnect(bool)
{
    co_return;
}

QCoro::Task<std::optional<PlayReviewSkipReason>>
PlayInAppReviewCoordinator::evaluateAutoPromptEligibility(bool)
{
    co_return PlayReviewSkipReason::notAndroid;
}

} // namespace velmo
