#pragma once

#include "core/models/in_app_promo_campaign.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmo {

class AccountAuthService;

struct InAppPromoTimings {
    std::chrono::milliseconds startDelay{1800};
    std::chrono::milliseconds afterVpnConnectDelay{1100};
    // While another blocking prompt is up.
    std::chrono::milliseconds busyRetryDelay{1200};
    // While the root shows no page yet.
    std::chrono::milliseconds navigatorRetryDelay{1500};
};

// The binder's one pending check.
class InAppPromoTimer {
public:
    using Check = std::function<QCoro::Task<void>()>;

    virtual ~InAppPromoTimer() = default;
    // Replaces whatever was pending: `check` is started once, `after` from now, and not
    // awaited.
    virtual void start(std::chrono::milliseconds after, Check check) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// Where a campaign shows; the root installs its own when it binds. Without one there is
// nothing to show on, and checks end at once.
struct InAppPromoSurface {
    // The root navigator shows a page the dialog can go over.
    std::function<bool()> isMounted;
    // Clears the root's snack bars and hides the current one.
    std::function<void()> clearSnackBars;
    // True when the call to action was taken, false for "Not now", none when dismissed.
    std::function<QCoro::Task<std::optional<bool>>(InAppPromoCampaign)> showDialog;
};

// Decides when to ask the service for a campaign and whether to show it: once shortly after
// the start and once shortly after each connection. At most one check waits at a time; a
// check that finds another blocking prompt up, or no page to show over, tries again later. A
// campaign shows at most once per installation and is remembered as dismissed when its dialog
// closes.
class InAppPromoUiBinder {
public:
    // The first call schedules the start check; later calls do nothing.
    static void bind();
    static void scheduleCheck();
    // Replaces a start check still waiting.
    static void scheduleAfterVpnConnect();
    // One check. `fromPush` is a campaign already in hand: nothing is fetched and it shows
    // even when shown before. A failure of the preferences or of the dialog reaches the
    // caller, after the flags are restored.
    static QCoro::Task<void> present(QString trigger,
                                     std::optional<InAppPromoCampaign> fromPush = std::nullopt);

    static bool isBound();
    static bool isPresenting();
    static bool isPending();
    // Settles once no dismissal the binder sent is still under way.
    static QCoro::Task<void> whenDismissalsSent();

    static InAppPromoSurface surface;
    // The account the checks ask for; the process's when unset.
    static std::function<AccountAuthService&()> accountSource;
    static InAppPromoTimings timings;
    // Replaces the pending-check timer (a Qt timer when none is given).
    static void useTimer(std::shared_ptr<InAppPromoTimer> timer);
    // Stops the pending check and puts back the flags, the parts and the timings.
    static void resetForTests();
};

} // namespace velmo
