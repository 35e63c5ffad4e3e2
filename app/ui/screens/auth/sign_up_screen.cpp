/*
 * Runs the account-creation screen: name, e-mail, VPN user name, password and confirmation fields,
 * a social sign-in section and a create button. All of these are built once in the constructor and
 * refreshed by render() from member state. While the user name is not customized, typing a name
 * restarts a debounce timer whose timeout (nameSettled) derives a user name, writes it without
 * firing the user-name listeners and starts checkAvailability(). checkAvailability() numbers each
 * run so that only the newest may write state, and it can try the service's suggestions in turn.
 * submit() starts runSubmit(), which makes sure the user name is known to be free, validates,
 * registers, and hands any failure to registerFailed().
 */
#include "ui/screens/auth/sign_up_screen.h"

#include "ui/navigation/named_page_route.h"
#include "ui/navigation/root_navigator.h"
#include "ui/navigation/snack_host.h"
#include "ui/screens/auth/auth_back_navigation.h"
#include "ui/screens/auth/auth_buttons.h"
#include "ui/screens/auth/auth_form_parts.h"
#include "ui/screens/auth/auth_icons.h"
#include "ui/screens/auth/auth_layout.h"
#include "ui/screens/auth/auth_social_sign_in_section.h"
#include "ui/screens/auth/auth_text_field.h"
#include "ui/screens/auth/vpn_username_suggestions.h"
#include "ui/screens/entry/app_entry_gate.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/settings_kit/premium_settings_scaffold.h"
#include "ui/theme/premium_ui_tokens.h"

#include "core/error_handling/user_facing_errors.h"
#include "core/providers/localization_host.h"
#include "core/services/account/account_auth_service.h"
#include "core/services/analytics/analytics_service.h"
#include "core/utils/async_utils.h"
#include "l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

namespace velmo {

namespace {

// Upper bound shared with the 3 to 32 pattern in hasValidForm; derived names are cut to this
// length.
constexpr int kMaxUsernameLength = 32;

// Accepts 3 to 32 ASCII letters, digits, underscores or hyphens and nothing else; "ab" and "a.b"
// both fail.
bool hasValidForm(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-zA-Z0-9_-]{3,32}$"));
    return pattern.match(name).hasMatch();
}

bool allDigits(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^\\d+$"));
    return pattern.match(name).hasMatch();
}

// A name is sent to the service only if it has the valid form and is not made of digits alone:
// "123" fails, "a12" passes.
bool checkable(const QString& name)
{
    return hasValidForm(name) && !allDigits(name);
}

// Keeps only lowercase ASCII letters and digits, plus '_' and '-' when withMarks is set; uppercase
// and accented letters are dropped, so callers lowercase first.
QString keepOnly(const QString& text, bool withMarks)
{
    QString kept;
    for (const QChar c : text) {
        const bool letterOrDigit = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                                   (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        if (letterOrDigit || (withMarks && (c == QLatin1Char('_') || c == QLatin1Char('-'))))
            kept.append(c);
    }
    return kept;
}

// The service names the field "vpn_username".
QStringList usernameFieldErrors(const std::optional<ValidationErrors>& errors)
{
    // Returns the messages of the vpn_username entry, or an empty list when there are no errors or
    // no such entry.
    if (errors)
        for (const auto& [field, messages] : *errors)
            if (field == QLatin1String("vpn_username"))
                return messages;
    return {};
}

// Treats an answer as a user-name problem if its error code is vpn_username_taken in any case, if
// it carries vpn_username field errors, or if its lowercased message mentions both "vpn username"
// and "taken".
bool concernsUsername(const RegisterResult& answer)
{
    const QString message = answer.message.value_or(QString()).toLower();
    return answer.errorCode.value_or(QString()).toLower() == QLatin1String("vpn_username_taken") ||
           !usernameFieldErrors(answer.validationErrors).isEmpty() ||
           (message.contains(QLatin1String("vpn username")) &&
            message.contains(QLatin1String("taken")));
}

// Vertical layout with no margins, used for the screen and for the user-name section.
QVBoxLayout* column(QWidget* owner, int spacing)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

// Proposes a user name from the first word of the name, lowercased and stripped to letters,
// digits, '_' and '-'. Worked cases: for "Jo Smith" the first word gives "jo", which is too short,
// so the whole name without spaces, "josmith", is used. "Al" gives "alvpn". "!!!" strips to
// nothing and yields none.
std::optional<QString> deriveVpnUsernameFromName(const QString& fullName)
{
    const QString trimmed = fullName.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QString result = keepOnly(trimmed.split(space, Qt::SkipEmptyParts).value(0).toLower(), true);
    if (result.isEmpty())
        return std::nullopt;
    if (result.size() < 3) {
        const QString whole = keepOnly(trimmed.toLower(), false);
        result = whole.size() >= 3 ? whole : result + QStringLiteral("vpn");
    }
    // Caps the result at kMaxUsernameLength; the next step turns an all-digit result such as
    // "1234" into "1234x".
    result = result.left(kMaxUsernameLength);
    // The "x" replaces the last digit of a full-length name, or it would be cut off again.
    if (allDigits(result))
        result = result.left(kMaxUsernameLength - 1) + QLatin1Char('x');
    return result;
}

SignUpScreen::SignUpScreen(LocalizationHost& localization, AccountScreenServices services,
                           SignUpTimings timings, QWidget* parent)
    : QWidget(parent), m_localization(localization), m_services(std::move(services))
{
    setObjectName(QStringLiteral("signUpScreen"));
    // Both timers are single-shot and restarted by every change, so a check runs only after input
    // pauses for the configured interval.
    m_nameDebounce = new QTimer(this);
    m_usernameDebounce = new QTimer(this);
    for (auto [timer, interval] : {std::pair{m_nameDebounce, timings.nameDebounce},
                                   std::pair{m_usernameDebounce, timings.usernameDebounce}}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(interval);
    }
    // The name timer leads to nameSettled, while the user-name timer runs a check directly.
    QObject::connect(m_nameDebounce, &QTimer::timeout, this, [this] { nameSettled(); });
    QObject::connect(m_usernameDebounce, &QTimer::timeout, this, [this] {
        startDetached(checkAvailability(), QStringLiteral("user name check"));
    });

    m_header = new AuthScreenHeader({});
    m_formErrorLabel = new settings_kit::KitText;
    m_formErrorLabel->setObjectName(QStringLiteral("signUpError"));
    m_formErrorLabel->setStyle(TextStyle(PremiumUiTokens::destructiveRed, 13, 600));
    m_formErrorLabel->setAlign(settings_kit::KitText::Align::centre);

    SocialSignInCallbacks callbacks;
    // The social section's busy state reuses m_busy, so it disables the whole form; starting it
    // clears earlier registration and social errors.
    callbacks.onBusy = [this](bool busy) {
        m_busy = busy;
        if (busy) {
            m_registerFailure.reset();
            m_socialError.reset();
        }
        render();
    };
    // A social error replaces any registration failure, because formError() would otherwise show
    // the registration failure first.
    callbacks.onError = [this](std::optional<QString> error) {
        m_registerFailure.reset();
        m_socialError = std::move(error);
        render();
    };
    m_social = new AuthSocialSignInSection(
        {.callbacks = std::move(callbacks), .entry = SocialAuthEntryContext::signUp}, localization,
        m_services.socialSources, m_services.social);

    m_name = new AuthTextField({.icon = auth_icons::badge()});
    m_name->setObjectName(QStringLiteral("signUpName"));
    m_email = new AuthTextField({.icon = auth_icons::mail()});
    m_email->setObjectName(QStringLiteral("signUpEmail"));
    m_email->input()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText |
                                          Qt::ImhNoAutoUppercase);

    // The marker is the user-name field's suffix and holds four views: spinner, free mark, taken
    // mark and customize button, each shown by render() according to the check state.
    m_marker = new QWidget;
    auto* markerRow = new QHBoxLayout(m_marker);
    markerRow->setContentsMargins(0, 0, 0, 0);
    markerRow->setSpacing(0);
    m_spinner = new AuthFieldSpinner(PremiumUiTokens::amber);
    m_freeMark = new settings_kit::KitIcon(auth_icons::checkCircle(), 20, PremiumUiTokens::amber);
    m_freeMark->setFixedSize(28, AuthIconButton::side);
    m_takenMark =
        new settings_kit::KitIcon(auth_icons::error(), 20, PremiumUiTokens::destructiveRed);
    m_takenMark->setFixedSize(28, AuthIconButton::side);
    m_customize = new AuthIconButton({});
    m_customize->setObjectName(QStringLiteral("customizeVpnUsername"));
    for (QWidget* part : {static_cast<QWidget*>(m_spinner), static_cast<QWidget*>(m_freeMark),
                          static_cast<QWidget*>(m_takenMark), static_cast<QWidget*>(m_customize)})
        markerRow->addWidget(part);
    m_username = new AuthTextField({.icon = auth_icons::alternateEmail(), .suffix = m_marker});
    m_username->setObjectName(QStringLiteral("signUpVpnUsername"));
    m_suggestions = new VpnUsernameSuggestions({});
    auto* usernameSection = new QWidget;
    auto* usernameColumn = column(usernameSection, 10);
    usernameColumn->addWidget(m_username);
    usernameColumn->addWidget(m_suggestions);

    m_passwordToggle = new AuthIconButton({});
    m_password = new AuthTextField({.icon = auth_icons::lock(), .suffix = m_passwordToggle});
    m_password->setObjectName(QStringLiteral("signUpPassword"));
    m_confirmationToggle = new AuthIconButton({});
    m_confirmation =
        new AuthTextField({.icon = auth_icons::lock(), .suffix = m_confirmationToggle});
    m_confirmation->setObjectName(QStringLiteral("signUpConfirmation"));
    auto* fields = new AuthFormFieldsPanel(
        {.fields = {m_name, m_email, usernameSection, m_password, m_confirmation}});

    // "Next" walks the fields; done on the confirmation submits.
    const std::vector<AuthTextField*> order{m_name, m_email, m_username, m_password,
                                            m_confirmation};
    // Enter moves focus to the next field in order; the last field submits instead.
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        AuthTextField* next = order[i + 1];
        QObject::connect(order[i]->input(), &QLineEdit::returnPressed, this,
                         [next] { next->input()->setFocus(); });
    }
    QObject::connect(m_confirmation->input(), &QLineEdit::returnPressed, this,
                     [this] { submit(); });

    // Name edits drive the derived user name only while it is not customized; caret moves also
    // restart the wait.
    const auto nameChanged = [this] {
        if (!m_usernameCustom)
            m_nameDebounce->start();
    };
    QObject::connect(m_name->input(), &QLineEdit::textChanged, this, nameChanged);
    QObject::connect(m_name->input(), &QLineEdit::cursorPositionChanged, this, nameChanged);
    // Any edit hides the user-name problem set by validate(). Writes through writeUsername stop
    // here, while user edits restart the check timer and drop the form errors, since those may
    // have been about this name.
    QObject::connect(m_username->input(), &QLineEdit::textChanged, this, [this] {
        m_shownUsernameProblem = UsernameProblem::none;
        if (m_suppressUsernameListener)
            return;
        m_usernameDebounce->start();
        m_registerFailure.reset();
        m_socialError.reset();
        render();
    });
    // Caret moves by the user also postpone the check; the caret move made by writeUsername is
    // ignored.
    QObject::connect(m_username->input(), &QLineEdit::cursorPositionChanged, this, [this] {
        if (!m_suppressUsernameListener)
            m_usernameDebounce->start();
    });
    const std::vector<std::pair<AuthTextField*, std::optional<TextOf>*>> problems{
        {m_name, &m_nameProblem},
        {m_email, &m_emailProblem},
        {m_password, &m_passwordProblem},
        {m_confirmation, &m_confirmationProblem}};
    // Editing a field clears its own validation text; render is skipped when there was none to
    // clear.
    for (auto [field, problem] : problems) {
        QObject::connect(field->input(), &QLineEdit::textChanged, this, [this, problem] {
            if (!*problem)
                return;
            problem->reset();
            render();
        });
    }

    m_create = new AuthPrimaryCtaButton({});
    m_create->setObjectName(QStringLiteral("createAccount"));

    m_footer = authScreenBackFooter(QString());
    auto* body = new AuthScreenBody(
        {{m_header, m_formErrorLabel, m_social, fields, m_create}, m_footer, 12});
    m_scaffold = new PremiumSettingsScaffold(
        {.body = body, .showBack = true, .onBack = [this] { authScreenGoBack(this); }},
        localization);
    column(this, 0)->addWidget(m_scaffold);
    bindLocalization(*this, localization);
}

// An empty stored error stands for a taken name without service text and shows the localized taken
// message.
std::optional<QString> SignUpScreen::usernameError() const
{
    if (!m_usernameError)
        return std::nullopt;
    return m_usernameError->isEmpty() ? l10n().errVpnUsernameTaken() : *m_usernameError;
}

// A registration failure wins over a social error; both are cleared before each new attempt.
std::optional<QString> SignUpScreen::formError() const
{
    if (m_registerFailure) {
        return UserFacingErrors::registration(
            l10n(), m_registerFailure->errorCode, m_registerFailure->message,
            m_registerFailure->validationErrors.value_or(ValidationErrors{}));
    }
    return m_socialError;
}

// Runs after the name settles. With no derivable proposal it empties the user name and forgets the
// check; with a new proposal it writes and checks it; with the same proposal it checks again only
// when the name is not already known to be free.
void SignUpScreen::nameSettled()
{
    if (m_usernameCustom)
        return;
    const std::optional<QString> proposal = deriveVpnUsernameFromName(m_name->text());
    if (!proposal) {
        if (!m_username->text().isEmpty())
            writeUsername(QString());
        resetCheckState();
        render();
        return;
    }
    if (*proposal != m_username->text()) {
        writeUsername(*proposal);
        startDetached(checkAvailability(), QStringLiteral("user name check"));
        return;
    }
    if (m_usernameAvailable != true)
        startDetached(checkAvailability(), QStringLiteral("user name check"));
}

// Sets the flag around the write so the user-name text and caret handlers ignore it; the caret is
// placed at the end.
void SignUpScreen::writeUsername(const QString& name)
{
    m_suppressUsernameListener = true;
    m_username->input()->setText(name);
    m_username->input()->setCursorPosition(static_cast<int>(name.size()));
    m_suppressUsernameListener = false;
}

// Returns availability to unknown: no error, no suggestions, not checking.
void SignUpScreen::resetCheckState()
{
    m_usernameError.reset();
    m_usernameSuggestions.clear();
    m_usernameAvailable.reset();
    m_usernameChecking = false;
}

QCoro::Task<void> SignUpScreen::checkAvailability()
{
    QPointer<SignUpScreen> self(this);
    const QString name = m_username->text().trimmed();
    // Names that fail checkable() are never sent; the state goes back to unknown and validate()
    // reports the form problem.
    if (!checkable(name)) {
        resetCheckState();
        render();
        co_return;
    }
    // Each run takes a new number. A run whose number is no longer the latest, or whose screen is
    // gone, stops without touching state: for example, run 4 still waiting when run 5 starts
    // returns as soon as its answer arrives.
    const int sequence = ++m_usernameCheckSequence;
    m_usernameChecking = true;
    render();
    // A copy in this frame: the screen may go while the requests run.
    const AccountScreenServices services = m_services;
    const VpnUsernameCheckResult first = co_await services.checkVpnUsername(name);
    const auto stale = [&] { return !self || m_usernameCheckSequence != sequence; };
    if (stale())
        co_return;
    // A failed request leaves availability unknown rather than marking the name taken.
    if (!first.success) {
        resetCheckState();
        render();
        co_return;
    }
    if (first.available) {
        resetCheckState();
        m_usernameAvailable = true;
        render();
        co_return;
    }
    // For a derived name that is taken, the suggestions are tried one by one while the spinner
    // stays on; the first one the service reports free replaces the name.
    if (!m_usernameCustom && !first.suggestions.isEmpty()) {
        m_usernameError.reset();
        m_usernameAvailable.reset();
        m_usernameSuggestions.clear();
        render();
        for (const QString& suggestion : first.suggestions) {
            if (!checkable(suggestion))
                continue;
            const VpnUsernameCheckResult answer = co_await services.checkSuggestion(suggestion);
            if (stale())
                co_return;
            if (answer.success && answer.available) {
                writeUsername(suggestion);
                resetCheckState();
                m_usernameAvailable = true;
                render();
                co_return;
            }
        }
    }
    // Taken outcome: the first service error, if any, becomes the field's error, and the full
    // suggestion list is offered for a manual pick.
    m_usernameChecking = false;
    m_usernameAvailable = false;
    m_usernameError = first.errors.value(0);
    m_usernameSuggestions = first.suggestions;
    render();
}

void SignUpScreen::submit()
{
    // Ignored while busy or while a check runs, since runSubmit needs settled availability.
    if (m_busy || m_usernameChecking)
        return;
    startDetached(runSubmit(), QStringLiteral("sign-up"));
}

QCoro::Task<void> SignUpScreen::runSubmit()
{
    QPointer<SignUpScreen> self(this);
    // An unknown or taken name is checked once more before registering, and that check may swap in
    // a free suggestion.
    if (m_usernameAvailable != true) {
        co_await checkAvailability();
        if (!self)
            co_return;
    }
    // A newer check started meanwhile and owns the state.
    if (m_usernameChecking || m_busy)
        co_return;
    // validate() fills every field's problem text, so render shows them all at once.
    if (!validate() || m_usernameAvailable != true) {
        render();
        co_return;
    }
    m_busy = true;
    m_registerFailure.reset();
    m_socialError.reset();
    render();
    // As typed: the service trims name, e-mail and user name.
    const QString email = m_email->text();
    const QString name = m_name->text();
    const QString password = m_password->text();
    const QString confirmation = m_confirmation->text();
    const QString username = m_username->text();
    const AccountScreenServices services = m_services;
    const RegisterResult answer =
        co_await services.registerAccount(email, name, password, confirmation, username);
    if (!self)
        co_return;
    if (!answer.success) {
        co_await registerFailed(answer, username);
        co_return;
    }
    // Records the sign-up and the e-mail connect success before leaving; the screen may be gone
    // after these awaits.
    const QString method = QStringLiteral("email");
    const QString event = QStringLiteral("sign_up");
    AnalyticsParameters parameters{{QStringLiteral("method"), method}};
    co_await AnalyticsService::logEvent(event, parameters);
    co_await AnalyticsService::saveConnectSuccess(method);
    if (!self)
        co_return;
    m_busy = false;
    render();
    // Shows the check-e-mail notice only when a snack host exists, then leaves for the main page.
    if (SnackHost* snacks = SnackHost::current())
        snacks->showSnackBar({.message = l10n().checkEmailDashboard(),
                              .duration = {},
                              .actionLabel = {},
                              .onAction = {}});
    DashboardSignInNavigation::completeToMain(this);
}

// Failures that do not concern the user name are logged and shown above the form. User-name
// failures mark the name taken, using the service's field message and suggestions; when either is
// missing, a fresh check of the submitted name fills the gap.
QCoro::Task<void> SignUpScreen::registerFailed(RegisterResult answer, QString username)
{
    QPointer<SignUpScreen> self(this);
    if (!concernsUsername(answer)) {
        co_await AnalyticsService::authRegisterFailure(answer.errorCode, answer.message);
        if (!self)
            co_return;
        m_busy = false;
        m_registerFailure = answer;
        render();
        co_return;
    }
    std::optional<QString> reason;
    if (const QStringList errors = usernameFieldErrors(answer.validationErrors); !errors.isEmpty())
        reason = errors.first();
    QStringList suggestions = answer.usernameSuggestions;
    if (!reason || suggestions.isEmpty()) {
        const AccountScreenServices services = m_services;
        const QString trimmed = username.trimmed();
        const VpnUsernameCheckResult check = co_await services.checkVpnUsername(trimmed);
        if (!self)
            co_return;
        if (check.success && !check.available) {
            if (!reason)
                reason = check.errors.value(0);
            if (suggestions.isEmpty())
                suggestions = check.suggestions;
        }
    }
    m_busy = false;
    m_usernameAvailable = false;
    m_usernameChecking = false;
    // With no reason found, the empty string makes usernameError() fall back to the localized
    // taken text.
    m_usernameError = reason.value_or(QString());
    m_usernameSuggestions = suggestions;
    m_registerFailure.reset();
    m_socialError.reset();
    // Runs validation again so the field texts match the taken name at once.
    validate();
    render();
}

// Unlocks the user name for typing (render clears read-only) and stops name edits from replacing
// it; nothing here sets it back.
void SignUpScreen::customize()
{
    if (m_busy || m_usernameCustom)
        return;
    m_usernameCustom = true;
    render();
    m_username->input()->setFocus();
}

// Picking a suggestion also counts as customizing, so later name edits leave it alone; the check
// starts at once rather than after the debounce.
void SignUpScreen::chooseSuggestion(const QString& name)
{
    if (m_busy)
        return;
    m_usernameCustom = true;
    writeUsername(name);
    startDetached(checkAvailability(), QStringLiteral("user name check"));
}

// The order matters: empty, wrong form, taken (only for a customized name), then checking for any
// name not confirmed free while no check runs. An unknown or auto-derived taken name therefore
// blocks submit with the checking text.
SignUpScreen::UsernameProblem SignUpScreen::usernameProblem() const
{
    const QString name = m_username->text().trimmed();
    if (name.isEmpty())
        return UsernameProblem::empty;
    if (!checkable(name))
        return UsernameProblem::form;
    if (m_usernameAvailable == false && m_usernameCustom)
        return UsernameProblem::taken;
    if (!m_usernameChecking && m_usernameAvailable != true)
        return UsernameProblem::checking;
    return UsernameProblem::none;
}

// Fills every field's problem and returns true only when none has one; the password needs at least
// 8 characters and the confirmation must match it exactly.
bool SignUpScreen::validate()
{
    const QString email = m_email->text().trimmed();
    m_nameProblem = m_name->text().trimmed().isEmpty() ? std::optional(&AppLocalizations::enterName)
                                                       : std::nullopt;
    m_emailProblem = email.isEmpty() ? std::optional(&AppLocalizations::enterEmail)
                     : !email.contains(QLatin1Char('@'))
                         ? std::optional(&AppLocalizations::enterValidEmail)
                         : std::nullopt;
    m_shownUsernameProblem = usernameProblem();
    m_passwordProblem = m_password->text().size() < 8
                            ? std::optional(&AppLocalizations::useAtLeast8Characters)
                            : std::nullopt;
    const QString confirmation = m_confirmation->text();
    m_confirmationProblem =
        confirmation.isEmpty() ? std::optional(&AppLocalizations::confirmPasswordRequired)
        : confirmation != m_password->text() ? std::optional(&AppLocalizations::passwordsDoNotMatch)
                                             : std::nullopt;
    return !m_nameProblem && !m_emailProblem && m_shownUsernameProblem == UsernameProblem::none &&
           !m_passwordProblem && !m_confirmationProblem;
}

void SignUpScreen::retranslate(const AppLocalizations& l10n)
{
    m_scaffold->setTitle(l10n.createAccount());
    m_header->apply({l10n.createYourAccount(), l10n.createYourAccountSubtitle()});
    m_footer->apply({l10n.signIn(), false});
    render();
}

void SignUpScreen::render()
{
    const AppLocalizations& texts = l10n();
    // Problems are stored as member pointers into AppLocalizations, so their texts follow the
    // current language.
    const auto textOf = [&texts](const std::optional<TextOf>& problem) {
        return problem ? std::optional((texts.*(*problem))()) : std::nullopt;
    };
    const std::optional<QString> error = formError();
    m_formErrorLabel->setVisible(error.has_value());
    m_formErrorLabel->setText(error.value_or(QString()));

    const QString typedName = m_username->text().trimmed();
    AuthSocialSignInSection::Config social = m_social->config();
    social.busy = m_busy;
    // The social section gets the user name only once it is confirmed free and not empty.
    social.vpnUsername = m_usernameAvailable == true && !typedName.isEmpty()
                             ? std::optional(typedName)
                             : std::nullopt;
    m_social->apply(std::move(social));

    const auto setUp = [this](AuthTextField* field, const QString& label,
                              std::optional<QString> fieldError) {
        AuthTextField::Config config = field->config();
        config.label = label;
        config.errorText = std::move(fieldError);
        field->apply(std::move(config));
        field->setEnabled(!m_busy);
    };
    setUp(m_name, texts.fullName(), textOf(m_nameProblem));
    setUp(m_email, texts.email(), textOf(m_emailProblem));

    std::optional<QString> usernameText;
    switch (m_shownUsernameProblem) {
    case UsernameProblem::empty:
        usernameText = texts.chooseVpnUsername();
        break;
    case UsernameProblem::form:
        usernameText = texts.vpnUsernameValidation();
        break;
    case UsernameProblem::taken:
        usernameText = usernameError().value_or(texts.errVpnUsernameTaken());
        break;
    case UsernameProblem::checking:
        usernameText = texts.vpnUsernameChecking();
        break;
    case UsernameProblem::none:
        // A customized name with no shown problem still displays the stored service error once a
        // check has finished.
        if (m_usernameCustom && !m_usernameChecking)
            usernameText = usernameError();
        break;
    }
    const bool free = m_usernameAvailable == true;
    AuthTextField::Config username = m_username->config();
    username.label = texts.vpnUsername();
    username.hintText = texts.vpnUsernameHint();
    username.errorText = usernameText;
    username.accentBorder =
        free && !m_usernameChecking ? std::optional(PremiumUiTokens::amber) : std::nullopt;
    username.suffix = m_marker;
    m_username->apply(std::move(username));
    m_username->setEnabled(!m_busy);
    // The field stays read-only until the user picks customize or a suggestion.
    m_username->input()->setReadOnly(!m_usernameCustom);

    const bool taken = m_usernameAvailable == false;
    m_spinner->setVisible(m_usernameChecking);
    m_freeMark->setVisible(!m_usernameChecking && free);
    m_takenMark->setVisible(!m_usernameChecking && !free && taken && m_usernameCustom);
    // Customize is offered for a derived name while no check runs and a name is present.
    m_customize->setVisible(!m_usernameChecking && !m_usernameCustom &&
                            (free || !m_username->text().isEmpty()));
    m_customize->apply({auth_icons::edit(), PremiumUiTokens::amber, texts.customizeVpnUsername(),
                        m_busy ? std::function<void()>() : [this] { customize(); }});
    // isVisibleTo(m_marker) reads each part's own flag whatever the marker's state, so a hidden
    // marker can be shown again.
    m_marker->setVisible(m_spinner->isVisibleTo(m_marker) || m_freeMark->isVisibleTo(m_marker) ||
                         m_takenMark->isVisibleTo(m_marker) || m_customize->isVisibleTo(m_marker));

    m_suggestions->setVisible(!m_usernameSuggestions.isEmpty());
    m_suggestions->apply({texts.vpnUsernameSuggestions(), m_usernameSuggestions,
                          m_busy ? std::function<void(QString)>()
                                 : [this](QString name) { chooseSuggestion(name); }});

    // Each toggle flips its own flag and re-renders; the echo modes below apply that flag.
    const auto toggle = [this](AuthIconButton* button, bool& obscure) {
        button->apply({obscure ? auth_icons::visibility() : auth_icons::visibilityOff(),
                       PremiumUiTokens::secondaryText, l10n().password(),
                       m_busy ? std::function<void()>() : [this, &obscure] {
                           obscure = !obscure;
                           render();
                       }});
    };
    toggle(m_passwordToggle, m_obscurePassword);
    toggle(m_confirmationToggle, m_obscureConfirmation);
    AuthTextField::Config password = m_password->config();
    // The suffix is set to the button the field already holds, so apply keeps it instead of
    // deleting it.
    password.suffix = m_passwordToggle;
    m_password->apply(std::move(password));
    AuthTextField::Config confirmation = m_confirmation->config();
    confirmation.suffix = m_confirmationToggle;
    m_confirmation->apply(std::move(confirmation));
    setUp(m_password, texts.password(), textOf(m_passwordProblem));
    setUp(m_confirmation, texts.confirmPassword(), textOf(m_confirmationProblem));
    m_password->input()->setEchoMode(m_obscurePassword ? QLineEdit::Password : QLineEdit::Normal);
    m_confirmation->input()->setEchoMode(m_obscureConfirmation ? QLineEdit::Password
                                                               : QLineEdit::Normal);

    m_create->apply({texts.createAccount(), UiIcon(),
                     m_busy ? std::function<void()>() : [this] { submit(); }, m_busy});
}

void showSignUpScreen(LocalizationHost& localization, AccountScreenServices services)
{
    // Does nothing without a root navigator; the factory copies services but holds localization by
    // reference.
    RootNavigator* navigator = RootNavigator::current();
    if (!navigator)
        return;
    navigator->push(namedPageRoute(QStringLiteral("auth_signup"),
                                   [&localization, services = std::move(services)] {
                                       return new SignUpScreen(localization, services);
                                   }));
}

} // namespace velmo
