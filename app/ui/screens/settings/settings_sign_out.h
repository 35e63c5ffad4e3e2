#pragma once

#include "core/services/account/user_mode_store.h"
#include "core/services/vpn/vpn_disconnect_coordinator.h"
#include "core/utils/clock.h"
#include "core/utils/long_deadline_timer.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QWidget;

namespace velmo {

class AppLocalizations;
class LocalizationHost;
class TapAdapterDialogView;

struct SignOutTimings {
    // The lease end and the disconnect through the VPN service.
    std::chrono::milliseconds disconnectLimit = std::chrono::seconds(10);
    // The platform's stop of the tunnel after it.
    std::chrono::milliseconds stopLimit = std::chrono::seconds(5);
    // How long Qt's timer runs before the limits look at the clock again.
    std::chrono::milliseconds clockCheck = LongDeadlineTimer::kLongestArm;
};

// What the sign-out works with; `process()` gives the application's own.
struct SignOutServices {
    // Ends the lease and disconnects the app-wide VPN service; empty when there is none.
    std::function<QCoro::Task<DisconnectResult>()> disconnectForUser;
    std::function<QCoro::Task<void>()> stopVpn;
    std::function<QCoro::Task<std::optional<UserMode>>()> userMode;
    // Clears every secret on this device even when a remote step fails, then raises that.
    std::function<QCoro::Task<void>()> performFullLogout;
    std::function<void()> resetSettings;
    // The page the root stack is replaced with: the screen of the post-logout destination.
    std::function<QWidget*()> signInPage;
    const Clock* clock = &Clock::system();
    SignOutTimings timings;

    static SignOutServices process();
};

// The settings screen's Logout row: asks first, then ends the tunnel and the session on this
// device and opens the sign-in page.
QCoro::Task<void> showLogoutConfirmation(QWidget& screen, LocalizationHost& texts);
QCoro::Task<void> showLogoutConfirmation(QWidget& screen, LocalizationHost& texts,
                                         SignOutServices services);

// The sign-out itself, under the progress dialog. The tunnel goes down first, while the
// account's bearer can still end the lease, and within the two limits; then the session is
// cleared and the root stack replaced by the sign-in page, which tells of a stop that failed
// or ran out of time. Nothing happens when `screen` is gone already.
QCoro::Task<void> performLogout(QWidget& screen, LocalizationHost& texts, SignOutServices services);

// The question: a red logout icon, "Sign out?", what it means, Cancel and a red Logout. A
// button's tap runs the view's `onButton` with "cancel" or "logout".
TapAdapterDialogView* makeLogoutConfirmation(const AppLocalizations& l10n);

// What the sign-in page says after a sign-out whose stop of the tunnel failed or ran out of
// time, with its code.
QString signOutStopFailedNotice(const AppLocalizations& l10n);

inline constexpr char kLogoutConfirmRoute[] = "logout_confirm";

} // namespace velmo
