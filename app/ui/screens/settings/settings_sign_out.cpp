/*
 * Runs the settings screen's sign-out, from a confirmation overlay to `performLogout` under a
 * progress dialog. `performLogout` reads the user mode for analytics and stops the tunnel, first
 * with the VPN-service disconnect and then with the platform stop, each bounded by its limit on
 * the services' clock. It then clears the session and replaces the root stack with the sign-in
 * page. Every outside step goes through a `SignOutServices` value: `process()` supplies the
 * application's own, and callers may pass others. The steps log their failures and go on, and a
 * failed or late platform stop reaches the sign-in page as a notice.
 */
#include "ui/screens/settings/settings_sign_out.h"

#include "ui/home/main_screen_tap_dialogs.h"
#include "ui/navigation/named_page_route.h"
#include "ui/navigation/overlay_host.h"
#include "ui/navigation/root_navigator.h"
#include "ui/root/app_context.h"
#include "ui/screens/auth/unified_login_screen.h"
#include "ui/screens/entry/entry_screens.h"
#include "ui/screens/settings/logout_progress_dialog.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/ui_motion.h"

#include "core/error_handling/error_catalog.h"
#include "core/providers/localization_host.h"
#include "core/services/analytics/analytics_service.h"
#include "core/services/auth/auth_logout_service.h"
#include "core/services/settings/settings_state_manager.h"
#include "core/services/vpn/velmo_vpn_engine.h"
#include "core/utils/async_utils.h"
#include "core/utils/clocked_wait.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"
#include "l10n/app_localizations.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QVariantAnimation>

#include <stdexcept>

namespace velmo {

using T = PremiumUiTokens;

namespace {

const QString kCategory = QStringLiteral("settings");
const QString kSignInRoute = QStringLiteral("auth_login");
const QString kFallbackRoute = QStringLiteral("home");
// Scaled by `UiMotion::durationMs` in `fadeIn`; a result of zero or less skips the fade entirely.
constexpr std::chrono::milliseconds kFadeIn{300};

// An empty optional gives "unknown"; any mode other than shared is reported as "owner".
QString modeName(const std::optional<UserMode>& mode)
{
    if (!mode)
        return QStringLiteral("unknown");
    return *mode == UserMode::shared ? QStringLiteral("shared") : QStringLiteral("owner");
}

// A failed read only costs the analytics event its mode: the sign-out goes on.
QCoro::Task<QString> readModeName(SignOutServices services)
{
    try {
        const std::optional<UserMode> mode = co_await services.userMode();
        co_return modeName(mode);
    } catch (...) {
        AppLogger::warning(QStringLiteral("Sign-out could not read the user mode: ") +
                               describeException(std::current_exception()),
                           kCategory);
    }
    // Reached only after the catch, so a failed read reports the same name as a store that holds
    // no mode.
    co_return QStringLiteral("unknown");
}

// Waits for one step of the tunnel's end at most `limit` on the services' clock.
template <typename R>
QCoro::Task<R> bounded(const SignOutServices& services, QCoro::Task<R> step,
                       std::chrono::milliseconds limit, QString what)
{
    // Named before co_await: g++ 12 destroys temporaries converted inside a co_await
    // expression twice.
    std::function<std::exception_ptr()> timeout = [what, limit] {
        // Built only when the limit passes; with the default `stopLimit` the text reads "VPN stop
        // did not end within 5000 ms".
        return std::make_exception_ptr(
            std::runtime_error(QStringLiteral("%1 did not end within %2 ms")
                                   .arg(what)
                                   .arg(limit.count())
                                   .toStdString()));
    };
    // `waitAtMost` looks at the clock every `clockCheck` until the step ends or `limit` is
    // reached; `stopTunnel` catches whatever it throws.
    co_return co_await waitAtMost(std::move(step), limit, std::move(timeout), *services.clock,
                                  services.timings.clockCheck, what);
}

// Takes the tunnel down while the account can still end its lease. Every failure is logged;
// false when the platform's stop, the last word on the tunnel, failed or ran out of time.
QCoro::Task<bool> stopTunnel(SignOutServices services)
{
    // Empty when `process()` found no `AppContext`; then only the platform stop runs.
    if (services.disconnectForUser) {
        try {
            QCoro::Task<DisconnectResult> disconnect = services.disconnectForUser();
            const DisconnectResult result =
                co_await bounded(services, std::move(disconnect), services.timings.disconnectLimit,
                                 QStringLiteral("VPN disconnect"));
            // A suppressed result is not logged even when it did not succeed. No disconnect
            // outcome changes the return value; only the platform stop below does.
            if (!result.success && !result.suppressed)
                AppLogger::error(QStringLiteral("Sign-out: VPN disconnect failed"), kCategory,
                                 result.error ? describeException(result.error) : QString());
        } catch (...) {
            AppLogger::error(QStringLiteral("Sign-out: VPN disconnect failed"), kCategory,
                             describeException(std::current_exception()));
        }
    }
    try {
        QCoro::Task<void> stop = services.stopVpn();
        co_await bounded(services, std::move(stop), services.timings.stopLimit,
                         QStringLiteral("VPN stop"));
        // True only when the platform stop completed within `stopLimit` without throwing.
        co_return true;
    } catch (...) {
        AppLogger::error(QStringLiteral("Sign-out: VPN stop failed"), kCategory,
                         describeException(std::current_exception()));
    }
    co_return false;
}

// A logout that throws leads to a settings reset and no analytics event, so the logout event is
// sent only after a logout that completed.
QCoro::Task<void> clearSession(SignOutServices services, QString mode)
{
    try {
        co_await services.performFullLogout();
    } catch (...) {
        AppLogger::warning(QStringLiteral("Sign-out: logout failed: ") +
                               describeException(std::current_exception()),
                           kCategory);
        try {
            // The reset's own failure is swallowed so that the sign-out still goes on to the
            // sign-in page.
            services.resetSettings();
        } catch (...) {
        }
        co_return;
    }
    // Analytics failures never reach `performLogout`.
    co_await ignoringErrors(AnalyticsService::authLogout(mode));
}

// The new page comes in with a fade, as a route's page does.
void fadeIn(QWidget* page)
{
    const int duration = UiMotion::durationMs(kFadeIn);
    if (!page || duration <= 0)
        return;
    // Parented to the page, so the animation goes with it; `setGraphicsEffect` takes ownership of
    // the effect, and setting `nullptr` later deletes it.
    auto* opacity = new QGraphicsOpacityEffect(page);
    opacity->setOpacity(0);
    page->setGraphicsEffect(opacity);
    auto* fade = new QVariantAnimation(page);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setDuration(duration);
    fade->setEasingCurve(UiMotion::easeOut());
    QObject::connect(fade, &QVariantAnimation::valueChanged, opacity,
                     [opacity](const QVariant& value) { opacity->setOpacity(value.toReal()); });
    // The effect costs every repaint of the page: it goes once the page is in.
    QObject::connect(fade, &QVariantAnimation::finished, page,
                     [page] { page->setGraphicsEffect(nullptr); });
    // `DeleteWhenStopped` frees the animation once it has finished and the effect has been
    // removed.
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// Replaces the whole root stack by the sign-in page; should that fail, by the same page under
// the home route.
void openSignIn(const SignOutServices& services, bool tunnelStopped)
{
    // Without a navigator nothing is shown and a failed stop's notice is lost.
    RootNavigator* navigator = RootNavigator::current();
    if (!navigator) {
        AppLogger::error(QStringLiteral("Sign-out: no root navigator to show the sign-in page"),
                         kCategory);
        return;
    }
    try {
        // `setHome` replaces the whole stack; the fallback keeps the same page factory and changes
        // only the route name.
        navigator->setHome(namedPageRoute(kSignInRoute, services.signInPage));
    } catch (...) {
        AppLogger::error(QStringLiteral("Sign-out: the sign-in page could not be opened"),
                         kCategory, describeException(std::current_exception()));
        try {
            navigator->setHome(namedPageRoute(kFallbackRoute, services.signInPage));
        } catch (...) {
            AppLogger::error(QStringLiteral("Sign-out: the home route could not be opened"),
                             kCategory, describeException(std::current_exception()));
            return;
        }
    }
    // Fades whatever widget is current after either route.
    fadeIn(navigator->currentWidget());
    // The notice appears only when the stop failed and the current page is a `UnifiedLoginScreen`;
    // any other page gets none.
    if (tunnelStopped)
        return;
    if (auto* signIn = dynamic_cast<UnifiedLoginScreen*>(navigator->currentWidget()))
        signIn->showNotice(&signOutStopFailedNotice);
}

// Closes the progress dialog however the sign-out ends: left open it blocks the window.
struct ProgressShown {
    // Taken from `OverlayHost::current()` when `performLogout` starts; if the host is destroyed
    // the pointer turns null and the dismiss is skipped.
    QPointer<OverlayHost> overlays;
    // Runs when `performLogout`'s frame ends, on a normal return as well as on an exception.
    ~ProgressShown()
    {
        if (overlays)
            LogoutProgressDialog::dismiss(*overlays);
    }
};

} // namespace

// The forced-disconnect text with the VPN connection code attached by `ErrorCatalog`.
QString signOutStopFailedNotice(const AppLocalizations& l10n)
{
    return ErrorCatalog::withGenericCode(l10n.forceDisconnectFailed(),
                                         ErrorCatalog::vpnConnectionCode);
}

SignOutServices SignOutServices::process()
{
    SignOutServices services;
    // Left empty without an `AppContext`, which `stopTunnel` treats as having no VPN service to
    // disconnect.
    if (AppContext* context = AppContext::current())
        services.disconnectForUser = [vpn = &context->vpnService()] {
            return DisconnectFacade::instance().disconnectForUser(*vpn);
        };
    services.stopVpn = [] { return VelmoVpn::stopVpn(); };
    services.userMode = [] { return UserModeStore::getMode(); };
    services.performFullLogout = [] { return AuthLogoutService::instance().performFullLogout(); };
    services.resetSettings = [] { SettingsStateManager::instance().reset(); };
    services.signInPage = [] { return EntryScreens::current().signIn(); };
    return services;
}

TapAdapterDialogView* makeLogoutConfirmation(const AppLocalizations& l10n)
{
    TapAdapterDialogView::Config config;
    config.name = QStringLiteral("logoutConfirmDialog");
    config.icon = settings_kit::icon("logout.svg");
    config.iconColour = T::destructiveRed;
    config.title = l10n.logoutConfirmTitle();
    config.body = {
        tapDialogText(QStringLiteral("body"),
                      l10n.logoutConfirmVpn() + QLatin1Char('\n') + l10n.logoutConfirmBody(), 14,
                      T::textSecondary(nullptr))};
    // These ids are what the overlay's answer carries; `showLogoutConfirmation` proceeds only on
    // "logout".
    config.buttons = {{QStringLiteral("cancel"), l10n.cancel(), false, false},
                      {QStringLiteral("logout"), l10n.logout(), false, true}};
    // Created without a parent and returned to the caller.
    auto* view = new TapAdapterDialogView(std::move(config));
    // The arrow leaves by the reading direction's end.
    if (auto* icon = dynamic_cast<settings_kit::KitIcon*>(
            view->findChild<QWidget*>(QStringLiteral("titleIcon"))))
        icon->setMirroredInRtl(true);
    return view;
}

QCoro::Task<void> showLogoutConfirmation(QWidget& screen, LocalizationHost& texts)
{
    co_await showLogoutConfirmation(screen, texts, SignOutServices::process());
}

QCoro::Task<void> showLogoutConfirmation(QWidget& screen, LocalizationHost& texts,
                                         SignOutServices services)
{
    // The screen may be destroyed while the dialog is awaited; the guard is checked before signing
    // out.
    const QPointer<QWidget> settings(&screen);
    const QPointer<OverlayHost> overlays = OverlayHost::current();
    if (!overlays)
        co_return;
    TapAdapterDialogView* dialog = makeLogoutConfirmation(texts.l10n());
    const QPointer<TapAdapterDialogView> shown(dialog);
    // A tap closes the overlay with the button id as its answer; once the host or the view is
    // gone, a tap does nothing.
    dialog->onButton = [overlays, shown](const QString& button) {
        if (overlays && shown)
            overlays->close(shown, button);
    };
    OverlayOptions options;
    options.route = QString::fromLatin1(kLogoutConfirmRoute);
    const QVariant answer = co_await overlays->open(dialog, options);
    // Any answer other than "logout", or a screen destroyed meanwhile, ends here without signing
    // out.
    if (!settings || answer.toString() != QLatin1String("logout"))
        co_return;
    co_await performLogout(*settings, texts, std::move(services));
}

QCoro::Task<void> performLogout(QWidget& screen, LocalizationHost& texts, SignOutServices services)
{
    const QPointer<QWidget> settings(&screen);
    // Constructed first so that its destructor dismisses the progress dialog on every exit from
    // this coroutine.
    ProgressShown progress{OverlayHost::current()};
    if (progress.overlays)
        startDetached(LogoutProgressDialog::show(*progress.overlays, texts),
                      QStringLiteral("sign-out progress"));

    // The order matters: the mode is read before the session is cleared, and the tunnel is stopped
    // before the logout, while the account can still end its lease.
    const QString mode = co_await readModeName(services);
    const bool tunnelStopped = co_await stopTunnel(services);
    co_await clearSession(services, mode);
    // Navigates only while the settings screen exists; the progress dialog is dismissed either
    // way.
    if (settings)
        openSignIn(services, tunnelStopped);
}

} // namespace velmo
