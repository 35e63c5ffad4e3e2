/*
 * Runs the password-reset request screen. The constructor builds a form (error banner, e-mail
 * field, send button) and a confirmation (sent banner, sign-in button) once, and render() decides
 * from the member flags which one is visible and what each part says. submit() validates the
 * field, marks the screen busy and starts send() detached. send() awaits the injected
 * ResetRequest, then either sets the sent flag or stores the failed answer, and renders again.
 * retranslate() sets the fixed texts and also renders, so state changes and language changes both
 * go through the one render path.
 */
#include "ui/screens/auth/forgot_account_password_screen.h"

#include "ui/navigation/named_page_route.h"
#include "ui/navigation/root_navigator.h"
#include "ui/screens/auth/auth_back_navigation.h"
#include "ui/screens/auth/auth_icons.h"
#include "ui/screens/auth/auth_layout.h"
#include "ui/screens/auth/auth_text_field.h"
#include "ui/settings_kit/premium_settings_scaffold.h"
#include "ui/settings_kit/settings_buttons.h"
#include "ui/settings_kit/settings_notes.h"
#include "ui/settings_kit/settings_sections.h"
#include "ui/theme/premium_ui_tokens.h"

#include "core/error_handling/user_facing_errors.h"
#include "core/providers/localization_host.h"
#include "core/services/account/account_auth_service.h"
#include "core/utils/async_utils.h"
#include "l10n/app_localizations.h"

#include <QPointer>
#include <QVBoxLayout>

namespace velmo {

namespace {

// Route name under which showForgotPasswordSheet pushes the page.
const QString kRoute = QStringLiteral("auth_forgot_password");

// Builds a vertical layout with no margins, installed on owner; used for the form, the
// confirmation and the screen itself.
QVBoxLayout* stack(QWidget* owner, int spacing)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

// The returned function captures accounts by reference, so it is only usable while that service
// object lives.
ForgotAccountPasswordScreen::ResetRequest
ForgotAccountPasswordScreen::through(AccountAuthService& accounts)
{
    return [&accounts](QString email) { return accounts.forgotPassword(std::move(email)); };
}

ForgotAccountPasswordScreen::ForgotAccountPasswordScreen(LocalizationHost& localization,
                                                         ResetRequest requestReset, QWidget* parent)
    : QWidget(parent), m_requestReset(std::move(requestReset))
{
    setObjectName(QStringLiteral("forgotAccountPasswordScreen"));
    m_header = new AuthScreenHeader({});

    m_form = new QWidget;
    m_errorBanner = new SettingsInfoBanner({});
    m_errorBanner->setObjectName(QStringLiteral("forgotPasswordError"));
    m_email = new AuthTextField({.icon = auth_icons::mail()});
    m_email->setObjectName(QStringLiteral("forgotPasswordEmail"));
    m_email->input()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText |
                                          Qt::ImhNoAutoUppercase);
    // Enter in the e-mail field submits, the same as the send button.
    QObject::connect(m_email->input(), &QLineEdit::returnPressed, this, [this] { submit(); });
    auto* panel = new SettingsPanel({m_email, QMargins(12, 12, 12, 12)});
    m_send = new SettingsPrimaryButton({});
    m_send->setObjectName(QStringLiteral("forgotPasswordSend"));
    auto* form = stack(m_form, 16);
    form->addWidget(m_errorBanner);
    form->addWidget(panel);
    form->addWidget(m_send);

    m_confirmation = new QWidget;
    m_sentBanner = new SettingsInfoBanner({});
    m_sentBanner->setObjectName(QStringLiteral("forgotPasswordSent"));
    m_signIn = new SettingsPrimaryButton({});
    m_signIn->setObjectName(QStringLiteral("forgotPasswordSignIn"));
    auto* confirmation = stack(m_confirmation, 16);
    confirmation->addWidget(m_sentBanner);
    confirmation->addWidget(m_signIn);

    m_footer = authScreenBackFooter(QString());
    // Form and confirmation sit in the same body; render() shows exactly one of them, chosen by
    // m_sent.
    auto* body = new AuthScreenBody({{m_header, m_form, m_confirmation}, m_footer, 24});
    m_scaffold = new PremiumSettingsScaffold(
        {.body = body, .showBack = true, .onBack = [this] { authScreenGoBack(this); }},
        localization);
    stack(this, 0)->addWidget(m_scaffold);
    bindLocalization(*this, localization);
}

// Gives none while no failure is stored; otherwise the message is rebuilt on each call from the
// kept answer's message and error code, with couldNotSendResetEmail passed as the fallback text.
std::optional<QString> ForgotAccountPasswordScreen::errorText() const
{
    if (!m_failure)
        return std::nullopt;
    return UserFacingErrors::auth(l10n(), l10n().couldNotSendResetEmail(), m_failure->message,
                                  {.errorCode = m_failure->errorCode});
}

void ForgotAccountPasswordScreen::submit()
{
    // Repeated taps do nothing while a request runs or after the link was sent.
    if (m_busy || m_sent)
        return;
    const QString email = m_email->text();
    const QString trimmed = email.trimmed();
    // Only two checks are made on the trimmed text: empty, or no '@'. For example "  " is empty,
    // "name.example" is invalid, and " a@b " passes.
    if (trimmed.isEmpty())
        m_emailProblem = EmailProblem::empty;
    else if (!trimmed.contains(QLatin1Char('@')))
        m_emailProblem = EmailProblem::invalid;
    else
        m_emailProblem = EmailProblem::none;
    if (m_emailProblem != EmailProblem::none) {
        // A failed check only renders the field's error text and sends nothing; the problem stays
        // shown until the next submit recomputes it.
        render();
        return;
    }
    m_busy = true;
    m_failure.reset();
    // Disabling the field while busy takes focus from the input; this flag lets render() give
    // focus back once the request ends.
    m_refocus = m_email->input()->hasFocus();
    render();
    // The service trims the address and sends it as the request's only field.
    startDetached(send(email), QStringLiteral("password reset request"));
}

QCoro::Task<void> ForgotAccountPasswordScreen::send(QString email)
{
    // Lets the code after the await detect that the screen was destroyed while the request ran.
    QPointer<ForgotAccountPasswordScreen> self(this);
    // A copy in this frame: the screen may go while the request runs.
    const ResetRequest request = m_requestReset;
    const AccountAuthResult result = co_await request(email);
    if (!self)
        co_return;
    m_busy = false;
    // A success hides the form for good, since submit() refuses to run once m_sent is set; a
    // failure keeps the form and shows the red banner.
    if (result.success)
        m_sent = true;
    else
        m_failure = result;
    render();
}

void ForgotAccountPasswordScreen::retranslate(const AppLocalizations& l10n)
{
    m_scaffold->setTitle(l10n.forgotAccountPassword());
    m_header->apply({l10n.forgotAccountPassword(), l10n.forgotAccountPasswordSubtitle()});
    m_footer->apply({l10n.signIn(), false});
    render();
}

void ForgotAccountPasswordScreen::render()
{
    const AppLocalizations& texts = l10n();
    m_form->setVisible(!m_sent);
    m_confirmation->setVisible(m_sent);

    const std::optional<QString> error = errorText();
    m_errorBanner->setVisible(error.has_value());
    if (error)
        m_errorBanner->apply({*error, auth_icons::error(), PremiumUiTokens::destructiveRed, false});

    // Starts from the field's current config so the icon and anything else not set here are kept;
    // apply keeps the input's text, focus and caret.
    AuthTextField::Config field = m_email->config();
    field.label = texts.email();
    field.errorText = m_emailProblem == EmailProblem::empty ? std::optional(texts.enterEmail())
                      : m_emailProblem == EmailProblem::invalid
                          ? std::optional(texts.enterValidEmail())
                          : std::nullopt;
    m_email->apply(std::move(field));
    m_email->setEnabled(!m_busy);
    // Refocuses once, after the busy phase ends, and only if the input had focus when submit ran.
    if (!m_busy && m_refocus) {
        m_refocus = false;
        m_email->input()->setFocus();
    }
    m_send->apply({texts.sendResetLink(), auth_icons::send(), [this] { submit(); }, m_busy});

    // The confirmation parts are refreshed even while hidden, so their texts are current when
    // m_sent flips.
    m_sentBanner->apply({texts.forgotAccountPasswordSent(), auth_icons::mailOpened(),
                         PremiumUiTokens::amber, false});
    m_signIn->apply(
        {texts.signIn(), auth_icons::signIn(), [this] { authScreenGoBack(this); }, false});
}

void showForgotPasswordSheet(LocalizationHost& localization, AccountAuthService& accounts,
                             const QString& email)
{
    // Does nothing when no root navigator exists. The page factory copies email but holds
    // localization and accounts by reference, so both must outlive the pushed screen.
    RootNavigator* navigator = RootNavigator::current();
    if (!navigator)
        return;
    navigator->push(namedPageRoute(kRoute, [&localization, &accounts, email] {
        auto* screen = new ForgotAccountPasswordScreen(
            localization, ForgotAccountPasswordScreen::through(accounts));
        // The address the user already typed need not be typed again.
        screen->emailField()->input()->setText(email.trimmed());
        return screen;
    }));
}

} // namespace velmo
