// The sign-out from the settings' About section: the question, the progress card while the
// tunnel and the session end, and the sign-in page after a stop that failed.
#include "gallery.h"

#include "ui/navigation/named_page_route.h"
#include "ui/navigation/overlay_host.h"
#include "ui/navigation/root_navigator.h"
#include "ui/screens/auth/account_screen_services.h"
#include "ui/screens/auth/unified_login_screen.h"
#include "ui/screens/settings/logout_progress_dialog.h"
#include "ui/screens/settings/settings_sign_out.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/settings_kit/premium_settings_scaffold.h"
#include "ui/settings_kit/settings_rows.h"
#include "ui/settings_kit/settings_sections.h"
#include "ui/theme/premium_ui_tokens.h"

#include "core/utils/async_utils.h"
#include "l10n/app_localizations.h"

#include <QPointer>
#include <QVBoxLayout>

namespace velmo::gallery {

namespace {

// The About section of the settings, the Logout row last, as the sign-out starts from it.
QWidget* aboutPage(LocalizationHost& texts, const AppLocalizations& l10n)
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 8, 24, 16);
    column->addWidget(new SettingsSection(
        {l10n.about(),
         {new SettingsRow({.icon = UiIcon::infoOutline(),
                           .title = l10n.about(),
                           .subtitle = l10n.versionLabel(QStringLiteral("2.4.0+118"))}),
          new SettingsRow({.icon = settings_kit::icon("logout.svg"),
                           .title = l10n.logout(),
                           .subtitle = l10n.signOutSubtitle(),
                           .onTap = [] {},
                           .iconColor = PremiumUiTokens::destructiveRed,
                           .titleColor = PremiumUiTokens::destructiveRed})}}));
    column->addStretch(1);
    auto* page = new PremiumSettingsScaffold(
        {.title = l10n.settings(), .body = body, .showBack = true}, texts);
    page->setObjectName(QStringLiteral("settingsScreen"));
    return page;
}

// The root's page stack and overlays over the window, the About page as the home. Gives the
// overlays.
OverlayHost* rootWithAboutPage(EntryContext& context)
{
    auto* navigator = new RootNavigator;
    navigator->makeCurrent();
    fill(context.window, navigator);
    auto* overlays = new OverlayHost(&context.window);
    overlays->makeCurrent();
    overlays->raise();
    LocalizationHost& texts = hostFor(context);
    const AppLocalizations& l10n = context.l10n;
    navigator->setHome(namedPageRoute(QStringLiteral("settings"),
                                      [&texts, &l10n] { return aboutPage(texts, l10n); }));
    return overlays;
}

Entry confirmation()
{
    return Entry{QStringLiteral("settings"),
                 QStringLiteral("sign-out-confirmation"),
                 {420, 842},
                 [](EntryContext& context) {
                     OverlayHost* overlays = rootWithAboutPage(context);
                     QWidget* page = RootNavigator::current()->currentWidget();
                     // Nothing is tapped here: the services are never reached.
                     startDetached(showLogoutConfirmation(*page, hostFor(context), {}),
                                   QStringLiteral("gallery sign-out confirmation"));
                     QPointer<OverlayHost> host(overlays);
                     context.ready = [host] {
                         return host && host->isOpen(QString::fromLatin1(kLogoutConfirmRoute));
                     };
                 }};
}

Entry progress()
{
    return Entry{QStringLiteral("settings"),
                 QStringLiteral("sign-out-progress"),
                 {420, 842},
                 [](EntryContext& context) {
                     OverlayHost* overlays = rootWithAboutPage(context);
                     startDetached(LogoutProgressDialog::show(*overlays, hostFor(context)),
                                   QStringLiteral("gallery sign-out progress"));
                     QPointer<OverlayHost> host(overlays);
                     context.ready = [host] {
                         return host &&
                                host->isOpen(QString::fromLatin1(LogoutProgressDialog::route));
                     };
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
