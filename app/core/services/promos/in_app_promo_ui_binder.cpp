/*
 * Schedules and runs in-app promotion checks with process-wide state: the bound and presenting
 * flags, one pending-check timer and the tracked dismissal requests. `arm` hands the timer a check
 * that calls `present`. `present` passes through busy, authentication, campaign, trigger,
 * local-history and mount checks, re-arming itself when busy or not mounted. It then shows the
 * dialog, records it, and sends the dismissal without awaiting it.
 */
#include "core/services/promos/in_app_promo_ui_binder.h"

#include "core/ads/ad_prompt_gate.h"
#include "core/services/account/account_auth_service.h"
#include "core/services/promos/in_app_promo_api_service.h"
#include "core/services/promos/in_app_promo_local_store.h"
#include "core/services/vpn/catalog_feedback_api_service.h"
#include "core/utils/application_scope.h"
#include "core/utils/async_utils.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/tracked_tasks.h"

#include <QTimer>

namespace velmo {

namespace {

// A single-shot precise Qt timer that runs at most one stored check per firing.
class QtInAppPromoTimer final : public InAppPromoTimer {
public:
    QtInAppPromoTimer()
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // Taken first: the check may arm the next one.
            if (const Check check = std::exchange(m_check, nullptr))
                startDetached(check(), QStringLiteral("in-app promotion check"));
        });
    }
    // Restarting an active QTimer resets its interval, so the new check replaces the old one with
    // a fresh delay.
    void start(std::chrono::milliseconds after, Check check) override
    {
        m_check = std::move(check);
        m_timer.start(after);
    }
    void stop() override
    {
        // Clearing the check as well means a timeout already queued runs nothing.
        m_timer.stop();
        m_check = nullptr;
    }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    Check m_check;
};

bool g_bound = false;
// Set while a dialog is being shown, so overlapping checks end at once.
bool g_presenting = false;
std::shared_ptr<InAppPromoTimer> g_timer;
// The dismissals are kept here so `whenDismissalsSent` can await them; `resetForTests` leaves them
// alone.
TrackedTasks g_dismissals;

InAppPromoTimer& pendingTimer()
{
    // Created lazily; a timer installed through `useTimer` is used instead.
    if (!g_timer) {
        g_timer = std::make_shared<QtInAppPromoTimer>();
        // The Qt timer must go before the application object does.
        ApplicationScope::atEnd([] { g_timer.reset(); });
    }
    return *g_timer;
}

void arm(std::chrono::milliseconds after, const QString& trigger,
         const std::optional<InAppPromoCampaign>& fromPush)
{
    // The trigger and campaign are captured by value for the later check.
    pendingTimer().start(
        after, [trigger, fromPush] { return InAppPromoUiBinder::present(trigger, fromPush); });
}

bool anotherPromptIsUp()
{
    return AdPromptGate::activeCount() >= 1;
}

// A campaign in hand only keeps an after-connect campaign to its own trigger.
bool fitsTrigger(const InAppPromoCampaign& campaign, const QString& trigger, bool fromPush)
{
    // With a campaign in hand, only an after-connect campaign needs the after-connect trigger. A
    // fetched campaign must match exactly: after-connect for after-connect, anything else for
    // immediate. Any other trigger matches nothing.
    const bool afterConnect = campaign.inAppTrigger == InAppPromoTrigger::afterVpnConnect;
    if (fromPush)
        return !afterConnect || trigger == InAppPromoTrigger::afterVpnConnect;
    if (trigger == InAppPromoTrigger::afterVpnConnect)
        return afterConnect;
    if (trigger == InAppPromoTrigger::immediate)
        return !afterConnect;
    return false;
}

bool rootIsMounted()
{
    const InAppPromoSurface& surface = InAppPromoUiBinder::surface;
    // A surface without an `isMounted` callback counts as not mounted.
    return surface.isMounted && surface.isMounted();
}

AccountAuthService& account()
{
    return InAppPromoUiBinder::accountSource ? InAppPromoUiBinder::accountSource()
                                             : AccountAuthService::instance();
}

} // namespace

InAppPromoSurface InAppPromoUiBinder::surface;
std::function<AccountAuthService&()> InAppPromoUiBinder::accountSource;
InAppPromoTimings InAppPromoUiBinder::timings;

void InAppPromoUiBinder::bind()
{
    // Later calls do nothing, so the start check is scheduled once per process until
    // `resetForTests`.
    if (g_bound)
        return;
    g_bound = true;
    scheduleCheck();
}

void InAppPromoUiBinder::scheduleCheck()
{
    // Replaces any check already pending.
    arm(timings.startDelay, InAppPromoTrigger::immediate, std::nullopt);
}

void InAppPromoUiBinder::scheduleAfterVpnConnect()
{
    arm(timings.afterVpnConnectDelay, InAppPromoTrigger::afterVpnConnect, std::nullopt);
}

QCoro::Task<void> InAppPromoUiBinder::present(QString trigger,
                                              std::optional<InAppPromoCampaign> fromPush)
{
    // With no dialog to show on, the check ends without re-arming.
    if (g_presenting || !surface.showDialog)
        co_return;
    if (anotherPromptIsUp() || CatalogFeedbackApiService::serverRemovedNoticePending) {
        // Retries later with the same trigger and campaign.
        arm(timings.busyRetryDelay, trigger, fromPush);
        co_return;
    }
    AccountAuthService& owner = account();
    // A signed-out account ends the check without a retry.
    if (!owner.isAuthenticated())
        co_return;

    std::optional<InAppPromoCampaign> campaign = fromPush;
    if (!campaign) {
        InAppPromoApiService api(&owner);
        campaign = co_await api.fetchActive(trigger);
    }
    if (!campaign || !campaign->isValid() || !fitsTrigger(*campaign, trigger, fromPush.has_value()))
        co_return;
    const QString campaignId = campaign->campaignId();
    if (InAppPromoLocalStore::wasDismissed(campaignId))
        co_return;
    // A campaign in hand skips the shown check, but a dismissed one never shows again.
    if (!fromPush && InAppPromoLocalStore::wasShown(campaignId))
        co_return;
    // The fetch gave another prompt time to come up.
    if (g_presenting || anotherPromptIsUp())
        co_return;
    if (!rootIsMounted()) {
        // Re-arms with the campaign in hand, so the retry does not fetch again and counts as a
        // push. It therefore passes the shown check and uses the looser trigger rule.
        arm(timings.navigatorRetryDelay, trigger, campaign);
        co_return;
    }

    // Raised before the first await in the block, so another check or prompt sees it while the
    // dialog is up.
    g_presenting = true;
    AdPromptGate::raise();
    std::exception_ptr failure;
    try {
        if (surface.clearSnackBars)
            surface.clearSnackBars();
        // Marked before the dialog opens, so a failing dialog still counts as shown.
        InAppPromoLocalStore::markShown(campaignId);
        // A copy: the surface may be replaced while the dialog is up.
        const auto showDialog = surface.showDialog;
        const std::optional<bool> answer = co_await showDialog(*campaign);
        // Every close counts as dismissed, whether the action was taken or not.
        InAppPromoLocalStore::markDismissed(campaignId);
        InAppPromoApiService api(&owner);
        // Not awaited: the check finishes without waiting for the network.
        g_dismissals.start(api.dismiss(campaign->id), QStringLiteral("in-app promotion dismiss"));
        AppLogger::info(
            QStringLiteral("In-app promo closed campaign=%1 trigger=%2 accepted=%3")
                .arg(campaignId, trigger,
                     answer.value_or(false) ? QStringLiteral("true") : QStringLiteral("false")),
            QStringLiteral("promo"));
    } catch (...) {
        // Kept so the gate is lowered and the flag cleared before the failure is rethrown.
        failure = std::current_exception();
    }
    AdPromptGate::lower();
    g_presenting = false;
    if (failure)
        std::rethrow_exception(failure);
}

bool InAppPromoUiBinder::isBound()
{
    return g_bound;
}

bool InAppPromoUiBinder::isPresenting()
{
    return g_presenting;
}

bool InAppPromoUiBinder::isPending()
{
    // False when no timer was ever created.
    return g_timer && g_timer->isActive();
}

QCoro::Task<void> InAppPromoUiBinder::whenDismissalsSent()
{
    co_await g_dismissals.whenIdle();
}

void InAppPromoUiBinder::useTimer(std::shared_ptr<InAppPromoTimer> timer)
{
    // The replaced timer is stopped so its pending check cannot run.
    if (g_timer)
        g_timer->stop();
    g_timer = std::move(timer);
}

void InAppPromoUiBinder::resetForTests()
{
    if (g_timer)
        g_timer->stop();
    g_timer.reset();
    g_bound = false;
    g_presenting = false;
    surface = {};
    accountSource = nullptr;
    timings = {};
}

} // namespace velmo
