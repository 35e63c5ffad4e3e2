// The sign-out from the settings' About section: the question, the progress card while the
// tunnel and the session end, and the sign-in page after a stop that failed.
#include "gallery.h"

#include "ui/navigation/overlay_host.h"
#include "ui/screens/auth/account_screen_services.h"
#include "ui/screens/auth/unified_login_screen.h"
#include "ui/screens/settings/logout_progress_dialog.h"
#include "ui/screens/settings/settings_screen.h"
#include "ui/screens/settings/settings_sign_out.h"
#include "ui/settings_kit/settings_rows.h"

#include "core/utils/async_utils.h"

#include <QPointer>
#include <QScrollArea>

#include <memory>

namespace velmo::gallery {

namespace {

// The real settings screen of a signed-in owner with the overlays over the window. Once its
// account has loaded and the Logout row is there, the list scrolls to it and `atLogout` runs
// once; the picture is taken when the overlay of `route` is open.
void overSettingsAtLogout(EntryContext& context, const char* route,
                          std::function<void(SettingsScreen&, OverlayHost&)> atLogout)
{
    SettingsScreen* screen = ownerSettingsScreen(context);
    auto* overlays = new OverlayHost(&context.window);
    overlays->makeCurrent();
    overlays->raise();
    const QPointer<SettingsScreen> shown(screen);
    const QPointer<OverlayHost> host(overlays);
    const QString routeName = QString::fromLatin1(route);
    auto started = std::make_shared<bool>(false);
    context.ready = [shown, host, routeName, started, atLogout] {
        if (!shown || !host)
            return true;
        SettingsRow* logout = shown->logoutRow();
        if (!*started && logout && shown->adguardDnsLoaded()) {
            *started = true;
            for (QWidget* ancestor = logout; ancestor; ancestor = ancestor->parentWidget()) {
                if (auto* area = qobject_cast<QScrollArea*>(ancestor)) {
                    area->ensureWidgetVisible(logout);
                    break;
                }
            }
            atLogout(*shown, *host);
        }
        return host->isOpen(routeName);
    };
}

Entry confirmation()
{
    return Entry{QStringLiteral("settings"),
                 QStringLiteral("sign-out-confirmation"),
                 {420, 842},
                 [](EntryContext& context) {
                     // The row's own tap; nothing in the question is tapped, so the sign-out's
                     // services are never reached.
                     overSettingsAtLogout(context, kLogoutConfirmRoute,
                                          [](SettingsScreen& screen, OverlayHost&) {
                                              screen.logoutRow()->config().onTap();
                                          });
                 }};
}

Entry progress()
{
    return Entry{QStringLiteral("settings"),
                 QStringLiteral("sign-out-progress"),
                 {420, 842},
                 [](EntryContext& context) {
                     LocalizationHost& texts = hostFor(context);
                     // What the sign-out shows first, before it reaches any service.
                     overSettingsAtLogout(context, LogoutProgressDialog::route,
                                          [&texts](SettingsScreen&, OverlayHost& overlays) {
                                              startDetached(
                                                  LogoutProgressDialog::show(overlays, texts),
                                                  QStringLiteral("gallery sign-out progress"));
                                          });
                 }};
}

// The page a sign-out opens when the tunnel's stop failed, with its notice.
Entry stopFailed()
{
    return Entry{QStringLiteral("settings"),
                 QStringLiteral("sign-out-stop-failed"),
                 {420, 842},
                 [](EntryContext& context) {
                     auto* screen = new UnifiedLoginScreen(hostFor(context), signInServices());
                     screen->showNotice(&signOutStopFailedNotice);
                     fill(context.window, screen);
                 }};
}

} // namespace

std::vector<Entry> signOutEntries()
{
    return {confirmation(), progress(), stopFailed()};
}

} // namespace velmo::gallery
