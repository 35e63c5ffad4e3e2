#pragma once

#include <QCoroTask>

#include <optional>

namespace velmo {

// Why the store-review prompt is not offered. This platform has no store review.
enum class PlayReviewSkipReason { notAndroid };

// The store-review prompt after good sessions; without effect on this platform.
class PlayInAppReviewCoordinator {
public:
    static PlayInAppReviewCoordinator& instance();

    QCoro::Task<void> noteUnhappySignal();
    QCoro::Task<void> recordSuccessfulConnectDay();
    QCoro::Task<void> maybeRequestAfterCleanDisconnect(bool serverSwitchInProgress);

    // The reason to skip the automatic prompt, none when it may be shown.
    QCoro::Task<std::optional<PlayReviewSkipReason>>
    evaluateAutoPromptEligibility(bool serverSwitchInProgress);

private:
    PlayInAppReviewCoordinator() = default;
};

} // namespace velmo
