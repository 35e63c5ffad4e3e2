/*
 * Builds and shows the contact-support dialog, then acts on the chosen button. `show()` takes the
 * overlay host, sign-in check, event bus and URL launcher from `Parts`, falling back to the
 * process-wide ones for any left unset. After awaiting the overlay's answer, it either publishes a
 * navigation request to the in-app support inbox or opens the web site's contact page. OK, or any
 * answer that is not a string, ends it with no further action.
 */
#include "ui/screens/support/billing_contact_support.h"

#include "ui/home/main_screen_tap_dialogs.h"
#include "ui/navigation/overlay_host.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/theme/premium_ui_tokens.h"

#include "core/events/app_event_bus.h"
#include "core/events/app_events.h"
#include "core/http/service_endpoints.h"
#include "core/providers/localization_host.h"
#include "core/services/account/account_auth_service.h"
#include "core/utils/logging/app_logger.h"
#include "l10n/app_localizations.h"
#include "platform/desktop_url_launcher.h"

#include <QPointer>

namespace velmo {

namespace {

const QString kOk = QStringLiteral("ok");
const QString kSupport = QStringLiteral("support");
const QString kWebsite = QStringLiteral("website");

void openContactPage(UrlLauncher& launcher)
{
    // A page that does not open is not reported.
    try {
        launcher.launch(BillingContactSupport::contactPage(), UrlLaunchMode::externalApplication);
    } catch (...) {
        AppLogger::warning(QStringLiteral("Contact page could not be opened"),
                           QStringLiteral("ui"));
    }
}

} // namespace

QUrl BillingContactSupport::contactPage()
{
    return QUrl(ServiceEndpoints::webOrigin() + QStringLiteral("/contact"));
}

QCoro::Task<void> BillingContactSupport::show(LocalizationHost& localization, QString message,
                                              Parts parts)
{
    // Returns without showing anything when neither `Parts` nor the process provides an overlay
    // host.
    OverlayHost* overlays = parts.overlays ? parts.overlays : OverlayHost::current();
    if (!overlays)
        co_return;
    const AppLocalizations& texts = localization.l10n();
    // Trimmed only to choose the body: a blank or whitespace-only message shows the
    // administrator-revoked notice instead.
    const QString trimmed = message.trimmed();
    const bool signedIn =
        parts.isSignedIn ? parts.isSignedIn() : AccountAuthService::instance().isAuthenticated();

    TapAdapterDialogView::Config config;
    config.name = QStringLiteral("contactSupportDialog");
    config.title = texts.contactSupportTitle();
    config.body = {tapDialogText(
        QStringLiteral("body"), trimmed.isEmpty() ? texts.billingNoticeAdminRevokedBody() : trimmed,
        14, PremiumUiTokens::secondaryText)};
    // The buttons run in this order: OK, Support only for a signed-in account, then the website
    // button.
    config.buttons.append({kOk, texts.ok(), false});
    if (signedIn)
        config.buttons.append({kSupport, texts.support(), false});
    // A signed-in account sees the website labelled as a fallback; everyone else sees it as the
    // main contact action.
    config.buttons.append(
        {kWebsite, signedIn ? texts.contactSupportWebsiteFallback() : texts.contactSupportAction(),
         true});
    auto* dialog = new TapAdapterDialogView(std::move(config));
    QPointer<OverlayHost> host(overlays);
    QPointer<TapAdapterDialogView> shown(dialog);
    // Closes with the button id as the answer; once the host or the view is gone, a tap does
    // nothing.
    dialog->onButton = [host, shown](const QString& button) {
        if (host && shown)
            host->close(shown, button);
    };
    OverlayOptions options;
    options.route = QString::fromLatin1(route);
    const QVariant answer = co_await overlays->open(dialog, options);
    // An answer that is not a string counts as no choice, like OK.
    const QString chosen = answer.typeId() == QMetaType::QString ? answer.toString() : QString();

    if (chosen == kSupport) {
        // The message goes on as given; the inbox decides whether it is blank.
        QVariantMap parameters;
        // An empty message adds no "message" parameter at all.
        if (!message.isEmpty())
            parameters.insert(QStringLiteral("message"), message);
        (parts.bus ? *parts.bus : AppEventBus::instance())
            .publish(NavigationRequestEvent(QStringLiteral("support_tickets"), parameters));
    } else if (chosen == kWebsite) {
        // When `Parts` gives no launcher, a new `DesktopUrlLauncher` is made for this tap only.
        const std::shared_ptr<UrlLauncher> launcher =
            parts.launcher ? parts.launcher : std::make_shared<DesktopUrlLauncher>();
        openContactPage(*launcher);
    }
}

} // namespace velmo
