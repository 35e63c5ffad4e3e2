/*
 * E-mail and password sign-in screen that also hosts the social sign-in section. The constructor
 * builds every widget once. After that, each change only sets member flags and calls render, which
 * rewrites texts, error markers, enabled states and click handlers from those flags. submit checks
 * the fields locally, then starts the detached signIn coroutine. That coroutine logs in through
 * AccountScreenServices and then either sets up the tunnel and navigates away or stores the
 * failure for render. m_busy is set by submit and by the social section's busy callback, and it
 * disables the fields and clears every click handler while a request runs.
 */
#include "ui/screens/auth/unified_login_screen.h"

#include "ui/navigation/snack_host.h"
#include "ui/screens/auth/auth_back_navigation.h"
#include "ui/screens/auth/auth_buttons.h"
#include "ui/screens/auth/auth_form_parts.h"
#include "ui/screens/auth/auth_icons.h"
#include "ui/screens/auth/auth_layout.h"
#include "ui/screens/auth/auth_social_sign_in_section.h"
#include "ui/screens/auth/auth_text_field.h"
#include "ui/screens/auth/forgot_account_password_screen.h"
#include "ui/screens/auth/sign_up_screen.h"
#include "ui/screens/auth/velmo_story_colors.h"
#include "ui/screens/entry/app_entry_gate.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/theme/premium_ui_tokens.h"

#include "core/error_handling/user_facing_errors.h"
#include "core/providers/localization_host.h"
#include "core/services/account/account_auth_service.h"
#include "core/services/account/user_mode_store.h"
#include "core/services/analytics/analytics_service.h"
#include "core/services/social_auth/social_auth_path_policy.h"
#include "core/utils/async_utils.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"
#include "l10n/app_localizations.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace velmo {

namespace {

// A failed sign-in whose error code equals this one shows the resend-verification button.
const QString kNotReadyCode = QStringLiteral("dashboard_not_ready");

} // namespace

bool UnifiedLoginScreen::identifierLooksValid(const QString& identifier)
{
    const QString trimmed = identifier.trimmed();
    return trimmed.contains(QLatin1Char('@')) && trimmed.contains(QLatin1Char('.')) &&
           trimmed.size() >= 5;
}

UnifiedLoginScreen::UnifiedLoginScreen(LocalizationHost& localization,
                                       AccountScreenServices services, QWidget* parent)
    : QWidget(parent), m_localization(localization), m_services(std::move(services))
{
    setObjectName(QStringLiteral("unifiedLoginScreen"));
    m_intro = new AuthScreenFormIntro({.onYellow = true});

    // The error label and the "e-mail instead" button share one block, which render hides whenever
    // errorText is empty; the button therefore shows only next to an error text.
    m_errorBlock = new QWidget;
    auto* errorColumn = new QVBoxLayout(m_errorBlock);
    errorColumn->setContentsMargins(0, 0, 0, 0);
    errorColumn->setSpacing(10);
    m_errorLabel = new settings_kit::KitText;
    m_errorLabel->setObjectName(QStringLiteral("signInError"));
    m_errorLabel->setStyle(TextStyle(PremiumUiTokens::destructiveRed, 13, 600));
    m_errorLabel->setAlign(settings_kit::KitText::Align::centre);
    m_emailInstead = new AuthSecondaryButton({.icon = auth_icons::signIn(), .compact = true});
    m_emailInstead->setObjectName(QStringLiteral("signInWithEmailInstead"));
    errorColumn->addWidget(m_errorLabel);
    errorColumn->addWidget(m_emailInstead);

    SocialSignInCallbacks callbacks;
    callbacks.onBusy = [this](bool busy) { socialBusy(busy); };
    // A social error replaces any stored e-mail failure and drops the red field markers, so only
    // the social text is shown.
    callbacks.onError = [this](std::optional<QString> error) {
        m_failure.reset();
        m_socialError = std::move(error);
        m_credentialsRejected = false;
        m_identifierFormatInvalid = false;
        render();
    };
    // Only a password-collision conflict, as the policy judges the code, offers to switch to
    // e-mail sign-in.
    callbacks.onErrorCode = [this](std::optional<QString> code) {
        m_showEmailInstead = SocialAuthPathPolicy::isPasswordCollisionConflict(code);
        render();
    };
    m_social =
        new AuthSocialSignInSection({.callbacks = std::move(callbacks),
                                     .entry = SocialAuthEntryContext::signIn,
                                     .onYellow = true},
                                    localization, m_services.socialSources, m_services.social);

    m_identifier = new AuthTextField({.icon = auth_icons::mail(), .onYellow = true});
    m_identifier->setObjectName(QStringLiteral("signInIdentifier"));
    m_identifier->input()->setInputMethodHints(Qt::ImhEmailCharactersOnly |
                                               Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    // The screen filters the identifier input's events to catch focus-out for the format check.
    m_identifier->input()->installEventFilter(this);
    m_identifierHint = new settings_kit::KitText;
    m_identifierHint->setObjectName(QStringLiteral("signInIdentifierHint"));
    m_passwordToggle = new AuthIconButton({});
    m_passwordToggle->setObjectName(QStringLiteral("signInPasswordToggle"));
    m_password = new AuthTextField({.icon = auth_icons::lock(), .onYellow = true});
    m_password->setObjectName(QStringLiteral("signInPassword"));
    auto* fields = new AuthFormFieldsPanel(
        {.fields = {m_identifier, m_identifierHint, m_password}, .spacing = 8, .onYellow = true});

    // Enter in the identifier moves to the password, and Enter in the password submits.
    QObject::connect(m_identifier->input(), &QLineEdit::returnPressed, this,
                     [this] { m_password->input()->setFocus(); });
    QObject::connect(m_password->input(), &QLineEdit::returnPressed, this, [this] { submit(); });
    // Any edit to either field may clear the shown errors through fieldEdited.
    for (AuthTextField* field : {m_identifier, m_password})
        QObject::connect(field->input(), &QLineEdit::textChanged, this, [this] { fieldEdited(); });

    m_signIn = new AuthPrimaryCtaButton({});
    m_signIn->setObjectName(QStringLiteral("signInSubmit"));
    m_resend = new AuthTextButton({.colour = VelmoStoryColors::ink});
    m_resend->setObjectName(QStringLiteral("resendVerificationEmail"));
    m_forgot = new AuthTextButton({.colour = VelmoStoryColors::ink});
    m_forgot->setObjectName(QStringLiteral("forgotPassword"));
    m_signUp = new AuthSecondaryButton({.icon = auth_icons::mail()});
    m_signUp->setObjectName(QStringLiteral("signUpWithEmail"));

    auto* body = new AuthStoryYellowBody(
        {{m_intro, m_errorBlock, m_social, fields, m_signIn, m_resend, m_forgot, m_signUp},
         nullptr,
         14});
    auto* back = new AuthStoryBackButton({[this] { authLaunchGoBack(this); }});
    m_scaffold = new AuthStorySplitScaffold({body, back, 3, 5});
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(m_scaffold);
    bindLocalization(*this, localization);

    // The stored address arrives after the first frame.
    QTimer::singleShot(0, this,
                       [this] { startDetached(prefill(), QStringLiteral("sign-in prefill")); });
}

// Priority: a refused e-mail sign-in, then a social error, then a notice. The notice is a function
// so its text follows the current language.
std::optional<QString> UnifiedLoginScreen::errorText() const
{
    if (m_failure) {
        return UserFacingErrors::auth(
            l10n(), l10n().signInFailed(), m_failure->message,
            {.errorCode = m_failure->errorCode,
             .validationErrors = m_failure->validationErrors.value_or(ValidationErrors{}),
             .loginContext = true});
    }
    if (m_socialError)
        return m_socialError;
    if (m_notice)
        return m_notice(l10n());
    return std::nullopt;
}

// The notice stays until submit or a starting social sign-in clears it; field edits leave it in
// place.
void UnifiedLoginScreen::showNotice(std::function<QString(const AppLocalizations&)> notice)
{
    m_notice = std::move(notice);
    render();
}

void UnifiedLoginScreen::submit()
{
    if (m_busy)
        return;
    const QString identifier = m_identifier->text().trimmed();
    const QString password = m_password->text();
    // Stored as pointers to AppLocalizations members, not as text, so render reads them in the
    // current language. Example: an empty field gives enterEmail, and "ab" gives enterValidEmail.
    // These problems stay until the next submit, because fieldEdited does not clear them.
    m_identifierProblem = identifier.isEmpty() ? std::optional(&AppLocalizations::enterEmail)
                          : !identifierLooksValid(identifier)
                              ? std::optional(&AppLocalizations::enterValidEmail)
                              : std::nullopt;
    m_passwordProblem =
        password.isEmpty() ? std::optional(&AppLocalizations::pleaseEnterPassword) : std::nullopt;
    // A local problem only re-renders; no request is sent and busy stays clear.
    if (m_identifierProblem || m_passwordProblem) {
        render();
        return;
    }
    // Busy before the first wait: a second Enter or click meanwhile sends nothing.
    m_busy = true;
    m_failure.reset();
    m_socialError.reset();
    m_notice = nullptr;
    m_showResendVerification = false;
    m_identifierFormatInvalid = false;
    m_credentialsRejected = false;
    render();
    startDetached(signIn(identifier, password), QStringLiteral("e-mail sign-in"));
}

QCoro::Task<void> UnifiedLoginScreen::signIn(QString identifier, QString password)
{
    QPointer<UnifiedLoginScreen> self(this);
    // A copy in this frame: the screen may go while the requests run.
    const AccountScreenServices services = m_services;
    std::optional<AccountAuthResult> answer;
    std::exception_ptr thrown;
    try {
        const QString choice = QStringLiteral("unified_email");
        co_await AnalyticsService::authLaunchChoice(choice);
        co_await UserModeStore::setMode(UserMode::owner);
        // Skips the login request when the screen went away during the first awaits.
        if (!self)
            co_return;
        answer = co_await services.login(identifier, password);
    } catch (...) {
        thrown = std::current_exception();
    }
    if (!self)
        co_return;
    if (thrown) {
        // Only the user mode's store can fail here; the sign-in answers with results.
        AppLogger::error(QStringLiteral("E-mail sign-in could not start"), QStringLiteral("auth"),
                         describeException(thrown));
        // A thrown exception is turned into a failure with no message, so the failure branch below
        // shows the generic sign-in text.
        answer = AccountAuthResult::failure(QString(), std::nullopt);
    }

    // answer always holds a value here: either the login returned one or the catch path built one.
    if (answer->success) {
        bool tunnelReady = false;
        try {
            tunnelReady = co_await services.establishTunnel(answer->vpn);
        } catch (...) {
            // The home screen is reached all the same, as without a session.
            AppLogger::warning(QStringLiteral("Owner tunnel set-up failed after sign-in: ") +
                                   describeException(std::current_exception()),
                               QStringLiteral("auth"));
        }
        if (!self)
            co_return;
        // Busy stays set while the screen is left.
        if (tunnelReady)
            DashboardSignInNavigation::completeToMain(this);
        else
            DashboardSignInNavigation::completeToVpnLogin(this);
        co_return;
    }

    // Busy is cleared only on failure; both fields get a red border and the resend button depends
    // on the error code.
    m_busy = false;
    m_failure = answer;
    m_showResendVerification = answer->errorCode == kNotReadyCode;
    m_credentialsRejected = true;
    m_identifierFormatInvalid = false;
    render();
}

// Runs detached from the resend button. The snack is shown only if a snack host exists and the
// screen still exists when the answer comes.
QCoro::Task<void> UnifiedLoginScreen::resendVerification()
{
    QPointer<UnifiedLoginScreen> self(this);
    const AccountScreenServices services = m_services;
    const AccountAuthResult answer = co_await services.resendVerification();
    if (!self)
        co_return;
    const QString text =
        answer.success
            ? l10n().verificationEmailSent()
            : UserFacingErrors::auth(
                  l10n(), l10n().couldNotResendEmail(), answer.message,
                  {.errorCode = answer.errorCode,
                   .validationErrors = answer.validationErrors.value_or(ValidationErrors{})});
    if (SnackHost* snacks = SnackHost::current())
        snacks->showSnackBar({.message = text, .duration = {}, .actionLabel = {}, .onAction = {}});
}

QCoro::Task<void> UnifiedLoginScreen::openSignUp()
{
    QPointer<UnifiedLoginScreen> self(this);
    // The owner mode is stored before the sign-up screen opens, and the screen opens only if the
    // login screen still exists; the same services are passed on.
    co_await UserModeStore::setMode(UserMode::owner);
    if (self)
        showSignUpScreen(m_localization, m_services);
}

QCoro::Task<void> UnifiedLoginScreen::prefill()
{
    QPointer<UnifiedLoginScreen> self(this);
    const AccountScreenServices services = m_services;
    // An empty storedEmail function means there is no stored address to read.
    if (!services.storedEmail)
        co_return;
    const std::optional<QString> email = co_await services.storedEmail();
    // What the user typed meanwhile stays.
    if (self && email && !email->isEmpty() && m_identifier->text().isEmpty())
        m_identifier->input()->setText(*email);
}

// Clearing both fields also leaves the button hidden, since the flags are reset before the clears
// trigger fieldEdited.
void UnifiedLoginScreen::useEmailInstead()
{
    m_showEmailInstead = false;
    m_failure.reset();
    m_socialError.reset();
    m_identifierFormatInvalid = false;
    m_credentialsRejected = false;
    m_identifier->input()->clear();
    m_password->input()->clear();
    render();
}

void UnifiedLoginScreen::fieldEdited()
{
    // Returns early when nothing is shown, so ordinary typing does not re-render at every
    // keystroke.
    if (!m_identifierFormatInvalid && !m_credentialsRejected && !errorText() &&
        !m_showResendVerification && !m_showEmailInstead)
        return;
    m_identifierFormatInvalid = false;
    m_credentialsRejected = false;
    m_failure.reset();
    m_socialError.reset();
    m_showResendVerification = false;
    m_showEmailInstead = false;
    render();
}

void UnifiedLoginScreen::identifierLostFocus()
{
    const QString trimmed = m_identifier->text().trimmed();
    // An empty field is never marked; render runs only when the marked state actually changes.
    const bool invalid = !trimmed.isEmpty() && !identifierLooksValid(trimmed);
    if (invalid == m_identifierFormatInvalid)
        return;
    m_identifierFormatInvalid = invalid;
    render();
}

void UnifiedLoginScreen::socialBusy(bool busy)
{
    // A starting social sign-in clears every message and marker; when it ends, only busy changes
    // and the section's error callback supplies any text.
    m_busy = busy;
    if (busy) {
        m_failure.reset();
        m_socialError.reset();
        m_notice = nullptr;
        m_showResendVerification = false;
        m_showEmailInstead = false;
        m_identifierFormatInvalid = false;
        m_credentialsRejected = false;
    }
    render();
}

bool UnifiedLoginScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_identifier->input() && event->type() == QEvent::FocusOut)
        identifierLostFocus();
    // Passes the event on to the base handler, so the input still gets its normal focus-out
    // handling.
    return QWidget::eventFilter(watched, event);
}

void UnifiedLoginScreen::retranslate(const AppLocalizations& l10n)
{
    m_intro->apply({l10n.signIn(), l10n.unifiedLoginSubtitle(), true});
    render();
}

void UnifiedLoginScreen::render()
{
    const AppLocalizations& texts = l10n();
    const std::optional<QString> error = errorText();
    m_errorBlock->setVisible(error.has_value());
    m_errorLabel->setText(error.value_or(QString()));
    m_emailInstead->setVisible(m_showEmailInstead);
    // While busy every click handler is an empty function, so clicks do nothing; the closures
    // capture this and are rebuilt at every render.
    m_emailInstead->apply({texts.signInWithEmailInstead(), auth_icons::signIn(),
                           m_busy ? std::function<void()>() : [this] { useEmailInstead(); }, true});

    AuthSocialSignInSection::Config social = m_social->config();
    social.busy = m_busy;
    m_social->apply(std::move(social));

    // Format problems and rejected credentials both turn the identifier border and its hint red,
    // while only rejected credentials mark the password.
    const bool identifierMarked = m_identifierFormatInvalid || m_credentialsRejected;
    AuthTextField::Config identifier = m_identifier->config();
    identifier.label = texts.email();
    identifier.showErrorBorder = identifierMarked;
    // Calls the stored member function on the current texts; errorText shows only while a problem
    // from the last submit remains.
    identifier.errorText =
        m_identifierProblem ? std::optional((texts.*(*m_identifierProblem))()) : std::nullopt;
    m_identifier->apply(std::move(identifier));
    m_identifier->setEnabled(!m_busy);
    m_identifierHint->setText(texts.unifiedLoginModeEmail());
    m_identifierHint->setStyle(identifierMarked
                                   ? TextStyle(PremiumUiTokens::destructiveRed, 12, 600)
                                   : TextStyle(VelmoStoryColors::ink80, 12));

    m_passwordToggle->apply(
        {m_obscurePassword ? auth_icons::visibility() : auth_icons::visibilityOff(),
         VelmoStoryColors::ink80, texts.password(), m_busy ? std::function<void()>() : [this] {
             m_obscurePassword = !m_obscurePassword;
             render();
         }});
    AuthTextField::Config password = m_password->config();
    password.label = texts.password();
    password.showErrorBorder = m_credentialsRejected;
    password.errorText =
        m_passwordProblem ? std::optional((texts.*(*m_passwordProblem))()) : std::nullopt;
    password.suffix = m_passwordToggle;
    m_password->apply(std::move(password));
    // The echo mode follows the toggle, whose icon and handler were rebuilt above from the same
    // flag.
    m_password->input()->setEchoMode(m_obscurePassword ? QLineEdit::Password : QLineEdit::Normal);
    m_password->setEnabled(!m_busy);

    m_signIn->apply({texts.signIn(), auth_icons::signIn(),
                     m_busy ? std::function<void()>() : [this] { submit(); }, m_busy});
    m_resend->setVisible(m_showResendVerification);
    m_resend->apply({texts.resendVerificationEmail(), VelmoStoryColors::ink,
                     m_busy ? std::function<void()>() : [this] {
                         startDetached(resendVerification(), QStringLiteral("verification resend"));
                     }});
    m_forgot->apply(
        {texts.forgotPassword(), VelmoStoryColors::ink, m_busy ? std::function<void()>() : [this] {
             // The forgot-password sheet gets whatever the identifier field holds, checked or not.
             showForgotPasswordSheet(m_localization, m_services.accounts(),
                                     m_identifier->input()->text());
         }});
    m_signUp->apply(
        {texts.signUpWithEmail(), auth_icons::mail(), m_busy ? std::function<void()>() : [this] {
             startDetached(openSignUp(), QStringLiteral("open sign-up"));
         }});
}

} // namespace velmo
