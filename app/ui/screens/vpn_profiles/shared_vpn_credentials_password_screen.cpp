/*
 * Lets a shared-access user change their VPN password with the current password, or ask for a
 * reset link, with the account named by the VPN user name in the secure store.
 * SharedVpnCredentialsScreenServices bundles every async call as a replaceable callback: over()
 * binds them to a credential store and a tunnel-invalidation callback, and process() binds them to
 * the process-wide instances. The screen first reads the user name and shows a spinner until that
 * read settles. After that, submit() and forgot() check their input, set a busy flag and start a
 * tracked coroutine whose outcome becomes a success or error banner. Banner and field-error state
 * is kept as AppLocalizations member pointers, so render() can rebuild every text in the current
 * language.
 */
#include "ui/screens/vpn_profiles/shared_vpn_credentials_password_screen.h"

#include "ui/screens/auth/auth_form_parts.h"
#include "ui/screens/obscured_text_field.h"
#include "ui/screens/profile_icons.h"
#include "ui/screens/vpn_profiles/vpn_profile_sheet.h"
#include "ui/settings_kit/premium_settings_scaffold.h"
#include "ui/settings_kit/settings_buttons.h"
#include "ui/settings_kit/settings_notes.h"
#include "ui/settings_kit/settings_sections.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/widgets/clear_scroll_area.h"

#include "core/error_handling/user_facing_errors.h"
#include "core/network/http_client.h"
#include "core/services/auth/secure_credential_store.h"
#include "core/services/vpn/vpn_auth_coordinator.h"
#include "core/services/vpn/vpn_credentials_api_service.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"
#include "l10n/app_localizations.h"

#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmo {

namespace {

using T = PremiumUiTokens;
using profile_layout::column;
using profile_layout::text;

// Margin in pixels on all four sides of the scrolled list.
constexpr int kInset = 20;
// The fewest characters a new password may have: 7 characters are refused and 8 are accepted.
constexpr int kMinPasswordLength = 8;

// The client is a coroutine parameter, so it lives in the coroutine frame until the request
// settles, even though the lambda in over() that created it has already returned.
QCoro::Task<PasswordOperationResult> changeWith(std::shared_ptr<VpnCredentialsApiService> client,
                                                QString current, QString password,
                                                QString confirmation, QString username)
{
    co_return co_await client->changePassword(current, password, confirmation, username);
}

// Holds the client in the frame for the whole request, as changeWith does.
QCoro::Task<PasswordOperationResult> forgotWith(std::shared_ptr<VpnCredentialsApiService> client,
                                                QString username)
{
    co_return co_await client->forgotPassword(username);
}

// Builds a new API service over a new HttpClient on every call, so no client or connection state
// is shared between requests.
std::shared_ptr<VpnCredentialsApiService> credentialsClient()
{
    return std::make_shared<VpnCredentialsApiService>(std::make_shared<HttpClient>());
}

// The device's side of an accepted change: the new password stored and the tunnel session
// dropped and, while no tunnel runs, taken again. Runs on copies, so it ends whatever happens
// to the screen.
QCoro::Task<void> keepNewPassword(SharedVpnCredentialsScreenServices services, QString password,
                                  QString username)
{
    // The save and the tunnel step each have their own try, so a failed save still lets the tunnel
    // be invalidated.
    try {
        // When storedEmail is unset or yields nullopt, an empty e-mail is saved along with the
        // password.
        std::optional<QString> email;
        if (services.storedEmail)
            email = co_await services.storedEmail();
        // Unset callbacks are skipped rather than called.
        if (services.saveVpnCredentials)
            co_await services.saveVpnCredentials(email.value_or(QString()), password, username);
    } catch (...) {
        AppLogger::warning(QStringLiteral("Shared VPN password not stored: ") +
                               describeException(std::current_exception()),
                           QStringLiteral("vpn"));
    }
    // The service took the new password: a failed renewal of the tunnel is logged, and the
    // change is still shown as done.
    try {
        if (services.invalidateTunnel)
            co_await services.invalidateTunnel(std::nullopt, true);
    } catch (...) {
        AppLogger::warning(QStringLiteral("Tunnel not renewed after the VPN password change: ") +
                               describeException(std::current_exception()),
                           QStringLiteral("vpn"));
    }
}

} // namespace

// The store is captured by reference, so it must outlive every copy of the returned services. The
// change and forgot callbacks capture nothing and build a new client on each call.
SharedVpnCredentialsScreenServices
SharedVpnCredentialsScreenServices::over(SecureCredentialStore& store,
                                         InvalidateTunnelAfterCredentialChange invalidateTunnel)
{
    SharedVpnCredentialsScreenServices services;
    services.changePassword = [](QString current, QString password, QString confirmation,
                                 QString username) {
        return changeWith(credentialsClient(), std::move(current), std::move(password),
                          std::move(confirmation), std::move(username));
    };
    services.forgotPassword = [](QString username) {
        return forgotWith(credentialsClient(), std::move(username));
    };
    // Both reads go to the store on each call, so they see whatever it holds at that moment, not a
    // value cached when the services were built.
    services.storedVpnUsername = [&store] { return store.getVpnUsername(); };
    services.storedEmail = [&store] { return store.getUserEmail(); };
    services.saveVpnCredentials = [&store](QString email, QString password, QString username) {
        return store.saveVpnCredentials(std::move(email), std::move(password), std::move(username));
    };
    services.invalidateTunnel = std::move(invalidateTunnel);
    return services;
}

// The coordinator singleton is looked up inside the lambda, so each call reaches it at call time
// and not when the services are built.
SharedVpnCredentialsScreenServices SharedVpnCredentialsScreenServices::process()
{
    return over(SecureCredentialStore::instance(), [](std::optional<qint64> profileId,
                                                      bool remint) {
        return VpnAuthCoordinator::instance().invalidateLocalTunnelAfterCredentialChange(profileId,
                                                                                         remint);
    });
}

// Every widget starts with an empty config. render() gives them their texts, icons, handlers and
// visibility, and retranslate() calls render().
SharedVpnCredentialsPasswordScreen::SharedVpnCredentialsPasswordScreen(
    LocalizationHost& localization, SharedVpnCredentialsScreenServices services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services))
{
    setObjectName(QStringLiteral("sharedVpnCredentialsPasswordScreen"));
    // Banners start empty and get their text, icon and colour only when render() applies them.
    auto banner = [](const char* name) {
        auto* made = new SettingsInfoBanner({});
        made->setObjectName(QString::fromLatin1(name));
        return made;
    };
    // Shown only while the user name is being read. m_content is shown in the opposite case, so
    // the two never show together.
    m_spinnerBox = new QWidget;
    column(m_spinnerBox, 0)->addWidget(new AuthFieldSpinner(T::yellowAccent), 0, Qt::AlignHCenter);

    m_hint = banner("sharedVpnPasswordHint");
    auto* usernameTexts = new QWidget;
    auto* usernameColumn = column(usernameTexts, 4);
    m_usernameCaption = text(QStringLiteral("sharedVpnUsernameCaption"), T::rowSubtitle(this));
    m_usernameValue =
        text(QStringLiteral("sharedVpnUsername"), TextStyle(T::textPrimary(this), 15, 600));
    usernameColumn->addWidget(m_usernameCaption);
    usernameColumn->addWidget(m_usernameValue);
    m_usernamePanel = new SettingsPanel({usernameTexts, QMargins(16, 14, 16, 14)});
    m_errorBanner = banner("sharedVpnPasswordError");
    m_successBanner = banner("sharedVpnPasswordSuccess");

    m_current = new ObscuredTextField(profile_icons::key());
    m_current->setObjectName(QStringLiteral("sharedCurrentPassword"));
    m_new = new ObscuredTextField(profile_icons::key());
    m_new->setObjectName(QStringLiteral("sharedNewPassword"));
    m_confirmation = new AuthTextField({});
    m_confirmation->setObjectName(QStringLiteral("sharedConfirmPassword"));
    // Unlike the other two fields, this is a plain AuthTextField and is masked by setting its echo
    // mode.
    m_confirmation->input()->setEchoMode(QLineEdit::Password);
    // Return moves focus from the current field to the new field, then to the confirmation field,
    // and Return there submits through the same path as the button.
    QObject::connect(m_current->input(), &QLineEdit::returnPressed, this,
                     [this] { m_new->input()->setFocus(); });
    QObject::connect(m_new->input(), &QLineEdit::returnPressed, this,
                     [this] { m_confirmation->input()->setFocus(); });
    QObject::connect(m_confirmation->input(), &QLineEdit::returnPressed, this,
                     [this] { submit(); });
    m_change = new SettingsPrimaryButton({});
    m_change->setObjectName(QStringLiteral("sharedChangePassword"));
    auto* form = new QWidget;
    auto* formColumn = column(form, 12);
    formColumn->addWidget(m_current);
    formColumn->addWidget(m_new);
    formColumn->addWidget(m_confirmation);
    formColumn->addSpacing(4);
    formColumn->addWidget(m_change);

    m_forgot = new SettingsOutlinedButton({});
    m_forgot->setObjectName(QStringLiteral("sharedForgotPassword"));
    m_linkSpinner = new AuthFieldSpinner(T::yellowAccent);
    // Shown under the forgot button only while a reset-link request runs.
    m_linkSpinner->setFixedSize(22, 22);

    m_content = new QWidget;
    auto* content = column(m_content, 14);
    content->addWidget(m_hint);
    content->addWidget(m_usernamePanel);
    content->addWidget(m_errorBanner);
    content->addWidget(m_successBanner);
    content->addWidget(new SettingsPanel({form, QMargins(12, 12, 12, 12)}));
    content->addWidget(m_forgot);
    content->addWidget(m_linkSpinner, 0, Qt::AlignHCenter);

    auto* list = new QWidget;
    auto* listColumn = column(list, 0);
    listColumn->setContentsMargins(kInset, kInset, kInset, kInset);
    listColumn->addWidget(m_spinnerBox);
    listColumn->addWidget(m_content);
    listColumn->addStretch(1);

    m_scaffold = new PremiumSettingsScaffold({.body = clearScrollArea(list), .showBack = true},
                                             localization);
    column(this, 0)->addWidget(m_scaffold);
    bindLocalization(*this, localization);
    // Runs as a tracked task, so whenIdle() also waits for it. m_loadingUsername starts true, so
    // submit() and forgot() do nothing until this read settles.
    m_tasks.start(readUsername(), QStringLiteral("Shared VPN user name read"));
}

// Localization is captured by reference and must outlive the route. The services are copied into
// the factory, so each screen it builds gets its own copy.
PageRoute SharedVpnCredentialsPasswordScreen::route(LocalizationHost& localization,
                                                    SharedVpnCredentialsScreenServices services)
{
    return namedPageRoute(routeName, [&localization, services] {
        return new SharedVpnCredentialsPasswordScreen(localization, services);
    });
}

QCoro::Task<void> SharedVpnCredentialsPasswordScreen::whenIdle()
{
    // The wait uses a copy held in the coroutine frame instead of the screen's member.
    TrackedTasks tasks = m_tasks;
    co_await tasks.whenIdle();
}

QCoro::Task<void> SharedVpnCredentialsPasswordScreen::readUsername()
{
    // Before the await, the callback is copied into the frame. The QPointer shows whether the
    // screen was destroyed while the read was pending.
    const QPointer<SharedVpnCredentialsPasswordScreen> self(this);
    const auto stored = m_services.storedVpnUsername;
    std::optional<QString> username;
    try {
        if (stored)
            username = co_await stored();
    } catch (...) {
        AppLogger::warning(QStringLiteral("Stored VPN user name not read: ") +
                               describeException(std::current_exception()),
                           QStringLiteral("vpn"));
    }
    // The screen is gone, so its members must not be touched.
    if (!self)
        co_return;
    // Trimmed here, so a stored "  " becomes "" and hasUsername() is false.
    m_username = username ? std::optional<QString>(username->trimmed()) : std::nullopt;
    m_loadingUsername = false;
    render();
}

bool SharedVpnCredentialsPasswordScreen::hasUsername() const
{
    // False for nullopt and for an empty name, and both refuse a request.
    return m_username && !m_username->isEmpty();
}

bool SharedVpnCredentialsPasswordScreen::refusedWithoutUsername()
{
    if (hasUsername())
        return false;
    // Any success banner is dropped, so only the missing-name error shows.
    m_success.reset();
    m_error = Banner{&AppLocalizations::vpnCredentialsUsernameMissing, std::nullopt, nullptr};
    render();
    return true;
}

void SharedVpnCredentialsPasswordScreen::clearBanners()
{
    m_error.reset();
    m_success.reset();
}

// Every Banner built in this file sets either text alone, or failure together with fallback. This
// method reads only the set parts. The text is rebuilt on each render, so it follows a change of
// language.
std::optional<QString> SharedVpnCredentialsPasswordScreen::errorText() const
{
    if (!m_error)
        return std::nullopt;
    const AppLocalizations& texts = l10n();
    if (m_error->text)
        return (texts.*(*m_error->text))();
    const PasswordOperationResult& failure = *m_error->failure;
    // UserFacingErrors::auth gets the fallback text, the service message and the error code, and
    // picks the text shown.
    return UserFacingErrors::auth(texts, (texts.*(m_error->fallback))(), failure.message,
                                  {.errorCode = failure.errorCode});
}

std::optional<QString> SharedVpnCredentialsPasswordScreen::successText() const
{
    if (!m_success)
        return std::nullopt;
    return (l10n().*(*m_success))();
}

// Field checks come before the user-name check, so the field errors show even when no name is
// stored. For example, an empty current password with "abc1234" typed twice sets requiredField on
// the current field and the minimum-length text on the new field, and sends nothing.
void SharedVpnCredentialsPasswordScreen::submit()
{
    if (m_submitting || m_loadingUsername)
        return;
    const QString current = m_current->text();
    const QString password = m_new->text();
    const QString confirmation = m_confirmation->text();
    m_currentProblem =
        current.isEmpty() ? std::optional<Text>(&AppLocalizations::requiredField) : std::nullopt;
    if (password.isEmpty())
        m_newProblem = &AppLocalizations::requiredField;
    else if (password.size() < kMinPasswordLength)
        m_newProblem = &AppLocalizations::vpnProfilesPasswordMinLength;
    else
        m_newProblem.reset();
    // The comparison is exact and case-sensitive. Two empty values pass here, but then the new
    // field fails as required.
    m_confirmationProblem = confirmation != password
                                ? std::optional<Text>(&AppLocalizations::passwordsDoNotMatch)
                                : std::nullopt;
    if (m_currentProblem || m_newProblem || m_confirmationProblem) {
        render();
        return;
    }
    // Reached only when all three fields are valid.
    if (refusedWithoutUsername())
        return;
    // The flag is set before render(), so the button is drawn busy and without a handler.
    m_submitting = true;
    clearBanners();
    render();
    // m_username holds a non-empty value here, since refusedWithoutUsername() returned false.
    m_tasks.start(change(current, password, confirmation, *m_username),
                  QStringLiteral("Shared VPN password change"));
}

QCoro::Task<void> SharedVpnCredentialsPasswordScreen::change(QString current, QString password,
                                                             QString confirmation, QString username)
{
    // The QPointer is checked only after all awaits, so a closed screen still lets the request and
    // its follow-up finish.
    const QPointer<SharedVpnCredentialsPasswordScreen> self(this);
    // A copy: what follows an accepted change must not depend on the screen.
    const SharedVpnCredentialsScreenServices services = m_services;
    PasswordOperationResult result;
    try {
        result = co_await services.changePassword(current, password, confirmation, username);
    } catch (...) {
        // A thrown request becomes a result with this code, which is shown through the
        // change-failed fallback text.
        result.errorCode = QStringLiteral("connection_failed");
    }
    // Awaited before the success banner shows, so the banner appears only after the store and
    // tunnel steps end. Failures in those steps are logged and do not change the outcome.
    if (result.success)
        co_await keepNewPassword(services, password, username);
    if (!self)
        co_return;
    m_submitting = false;
    if (result.success) {
        m_success = &AppLocalizations::vpnCredentialsChangeSuccess;
        // Fields are cleared only after success. After a failure the typed values stay for another
        // try.
        m_current->input()->clear();
        m_new->input()->clear();
        m_confirmation->input()->clear();
    } else {
        m_error = Banner{std::nullopt, result, &AppLocalizations::vpnCredentialsChangeFailed};
    }
    render();
}

// Needs no field input, only a stored user name.
void SharedVpnCredentialsPasswordScreen::forgot()
{
    if (m_sendingLink || m_loadingUsername)
        return;
    if (refusedWithoutUsername())
        return;
    m_sendingLink = true;
    clearBanners();
    render();
    m_tasks.start(requestLink(*m_username), QStringLiteral("Shared VPN password reset link"));
}

QCoro::Task<void> SharedVpnCredentialsPasswordScreen::requestLink(QString username)
{
    const QPointer<SharedVpnCredentialsPasswordScreen> self(this);
    // Copied into the frame before the await, so the request does not read the screen's member
    // while it runs.
    const auto forgotPassword = m_services.forgotPassword;
    PasswordOperationResult result;
    try {
        result = co_await forgotPassword(username);
    } catch (...) {
        result.errorCode = QStringLiteral("connection_failed");
    }
    if (!self)
        co_return;
    // The flag is cleared only when the screen still exists, and that also brings the forgot
    // button's handler back.
    m_sendingLink = false;
    if (result.success)
        m_success = &AppLocalizations::vpnCredentialsForgotSent;
    else
        m_error = Banner{std::nullopt, result, &AppLocalizations::vpnCredentialsForgotFailed};
    render();
}

void SharedVpnCredentialsPasswordScreen::retranslate(const AppLocalizations& l10n)
{
    // The title is set here, and every other text comes from render().
    m_scaffold->setTitle(l10n.vpnPasswordSection());
    render();
}

void SharedVpnCredentialsPasswordScreen::render()
{
    const AppLocalizations& texts = l10n();
    // The spinner and the content are shown in turn, never together.
    m_spinnerBox->setVisible(m_loadingUsername);
    m_content->setVisible(!m_loadingUsername);
    // The hint banner always shows, whatever the state.
    m_hint->apply({texts.vpnCredentialsPasswordHint(), profile_icons::info(), T::amber});
    // The user-name panel is hidden when no name is stored or the name trimmed to empty.
    m_usernamePanel->setVisible(hasUsername());
    m_usernameCaption->setText(texts.vpnUsername());
    m_usernameValue->setText(m_username.value_or(QString()));
    const auto error = errorText();
    m_errorBanner->setVisible(error.has_value());
    if (error)
        m_errorBanner->apply({*error, profile_icons::error(), T::destructiveRed});
    const auto success = successText();
    m_successBanner->setVisible(success.has_value());
    if (success)
        m_successBanner->apply({*success, profile_icons::checkCircle(), T::green});

    auto problem = [&texts](const std::optional<Text>& which) -> std::optional<QString> {
        if (!which)
            return std::nullopt;
        return (texts.*(*which))();
    };
    m_current->setTexts(texts.currentPassword(), std::nullopt, problem(m_currentProblem),
                        texts.currentPassword());
    m_new->setTexts(texts.newVpnPassword(), std::nullopt, problem(m_newProblem),
                    texts.newVpnPassword());
    AuthTextField::Config confirmation = m_confirmation->config();
    confirmation.icon = profile_icons::key();
    confirmation.label = texts.confirmPassword();
    confirmation.errorText = problem(m_confirmationProblem);
    m_confirmation->apply(std::move(confirmation));
    m_confirmation->input()->setPlaceholderText(texts.confirmPassword());
    // While a change runs, the button gets no handler and the busy flag. submit() also checks
    // m_submitting, which guards the Return key path.
    m_change->apply({texts.vpnCredentialsChangePassword(), profile_icons::check(),
                     m_submitting ? std::function<void()>() : [this] { submit(); }, m_submitting});
    // This button takes no busy flag, and m_linkSpinner below shows the pending request instead.
    m_forgot->apply({texts.vpnCredentialsForgotPassword(), profile_icons::envelope(),
                     m_sendingLink ? std::function<void()>() : [this] { forgot(); }});
    m_linkSpinner->setVisible(m_sendingLink);
}

} // namespace velmo
