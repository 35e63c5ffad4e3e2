// The account screens' kit: the recovery screen in its states, the split story page and the
// Google section on yellow and on the settings blue.
#include "gallery.h"

#include "ui/screens/auth/auth_buttons.h"
#include "ui/screens/auth/auth_layout.h"
#include "ui/screens/auth/auth_social_sign_in_section.h"
#include "ui/screens/auth/auth_text_field.h"
#include "ui/screens/auth/forgot_account_password_screen.h"
#include "ui/theme/premium_ui_tokens.h"

#include "core/models/account_auth_results.h"
#include "core/providers/localization_host.h"
#include "core/services/social_auth/social_auth_token_source.h"
#include "l10n/app_localizations.h"

#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace velmo::gallery {

namespace {

// Never pressed in the gallery.
class IdleTokenSource : public SocialAuthTokenSource {
public:
    // Completes at once with no token, so nothing ever waits on a sign-in provider.
    QCoro::Task<std::optional<QString>> obtainIdToken() override { co_return std::nullopt; }
    QCoro::Task<void> signOut() override { co_return; }
};

} // namespace

// A single function-local static, built on first call and kept until the process ends, so every
// social section built here holds the same source and may keep referring to it after its window is
// gone.
SocialAuthTokenSource& idleSource()
{
    static IdleTokenSource source;
    return source;
}

namespace {

// The sent picture's recovery request ignores the address and completes at once with plain
// success, so no network is involved.
QCoro::Task<AccountAuthResult> answeredSent(QString)
{
    co_return AccountAuthResult::plainSuccess();
}

// Every state but sent gets this answer, which completes at once with a connection failure; the
// form state never submits, so invalid and error differ only in the address typed in.
QCoro::Task<AccountAuthResult> answeredOffline(QString)
{
    co_return AccountAuthResult::connectionFailure();
}

// Which picture of the recovery screen an entry shows; it picks the request answer, and whether
// and what is typed in and submitted.
enum class RecoveryState { form, invalid, error, sent };

Entry recoveryEntry(const char* name, RecoveryState state)
{
    return Entry{
        QStringLiteral("auth"),
        QString::fromLatin1(name),
        {420, 842},
        [state](EntryContext& context) {
            // A non-capturing coroutine function converts to the pointer the screen takes, which
            // is how the two answers above are handed in.
            auto* screen = new ForgotAccountPasswordScreen(
                hostFor(context), state == RecoveryState::sent ? &answeredSent : &answeredOffline);
            fill(context.window, screen);
            // The untouched form needs no submit and no wait, so context.ready stays unset.
            if (state == RecoveryState::form)
                return;
            // The invalid state gets an address without an at sign; error and sent both get a
            // well-formed one.
            screen->emailField()->input()->setText(state == RecoveryState::invalid
                                                       ? QStringLiteral("owner.example.com")
                                                       : QStringLiteral("owner@example.com"));
            screen->submit();
            QPointer<ForgotAccountPasswordScreen> shown(screen);
            // The picture waits until the submitted request has finished; a deleted screen keeps
            // this false, so a null pointer is never read.
            context.ready = [shown] { return shown && !shown->busy(); };
        }};
}

// One provider, the idle source; onYellow and busy come straight from the caller, giving the
// yellow page's section and the plain and busy ones on blue.
QWidget* socialSection(EntryContext& context, bool onYellow, bool busy)
{
    AuthSocialSignInSection::Config config;
    config.onYellow = onYellow;
    config.busy = busy;
    return new AuthSocialSignInSection(config, hostFor(context), {{&idleSource()}});
}

// The split story page: intro, social section, two fields with the password showing an error text,
// and the primary button in the yellow body, with a back button beside it.
QWidget* splitPage(EntryContext& context)
{
    const AppLocalizations& l10n = context.l10n;
    auto* intro =
        new AuthScreenFormIntro({l10n.signIn(), l10n.forgotAccountPasswordSubtitle(), true});
    auto* email = new AuthTextField({.icon = UiIcon(QStringLiteral(":/assets/icons/mail.svg")),
                                     .label = l10n.email(),
                                     .onYellow = true});
    auto* password = new AuthTextField({.icon = UiIcon(QStringLiteral(":/assets/icons/login.svg")),
                                        .label = l10n.password(),
                                        .errorText = l10n.enterEmail(),
                                        .onYellow = true});
    auto* fields = new AuthFormFieldsPanel({{email, password}, 14, true});
    auto* primary = new AuthPrimaryCtaButton({l10n.signIn(), {}, [] {}, false});
    auto* body = new AuthStoryYellowBody(
        {{intro, socialSection(context, true, false), fields, primary}, nullptr, 16});
    return new AuthStorySplitScaffold({body, new AuthStoryBackButton({[] {}})});
}

QWidget* darkKit(EntryContext& context)
{
    const AppLocalizations& l10n = context.l10n;
    auto* page = new QWidget;
    // Without auto-fill the Window colour set below would never be painted, and the page would
    // show the window behind it.
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, PremiumUiTokens::brandBlue);
    page->setPalette(palette);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addWidget(new AuthScreenHeader({l10n.signIn(), l10n.forgotAccountPasswordSubtitle()}));
    column->addWidget(socialSection(context, false, false));
    column->addWidget(socialSection(context, false, true));
    column->addWidget(new AuthTextField({.icon = UiIcon(QStringLiteral(":/assets/icons/mail.svg")),
                                         .label = l10n.email(),
                                         .showErrorBorder = true}));
    // The same button twice: first with an empty handler and the last flag off, then with a
    // handler and the flag on.
    column->addWidget(new AuthPrimaryCtaButton({l10n.sendResetLink(), {}, {}, false}));
    column->addWidget(new AuthPrimaryCtaButton({l10n.sendResetLink(), {}, [] {}, true}));
    column->addWidget(authScreenBackFooter(l10n.signIn()));
    column->addStretch();
    return page;
}

} // namespace

// Six entries, all in the auth group at 420 by 842: the four recovery states, then the split page
// and the kit on blue.
std::vector<Entry> authEntries()
{
    return {
        recoveryEntry("recovery_form", RecoveryState::form),
        recoveryEntry("recovery_invalid", RecoveryState::invalid),
        recoveryEntry("recovery_error", RecoveryState::error),
        recoveryEntry("recovery_sent", RecoveryState::sent),
        Entry{QStringLiteral("auth"),
              QStringLiteral("split_page"),
              {420, 842},
              [](EntryContext& context) { fill(context.window, splitPage(context)); }},
        Entry{QStringLiteral("auth"),
              QStringLiteral("kit_on_dark"),
              {420, 842},
              [](EntryContext& context) { fill(context.window, darkKit(context)); }},
    };
}

} // namespace velmo::gallery
