/*
 * Provides the account owner's two VPN password screens: a settings page that shows the primary
 * profile and offers a reset or a change, and a change form. VpnPasswordScreenServices bundles the
 * account, profile-list, reveal, reset and change calls as callbacks, plus the auth-state store.
 * over() builds a new client or password service per call, and process() uses the singletons. The
 * settings screen loads the account and profile list to choose a primary profile. Its reset shows
 * the newly revealed password in a sheet and then reloads, and its change row pushes
 * ChangeVpnPasswordScreen. The change form reports through a Completer: true after an accepted
 * change, and false from its destructor. Each coroutine copies its callbacks first and checks a
 * QPointer before it touches its screen again.
 */
#include "ui/screens/vpn_profiles/vpn_password_settings_screen.h"

#include "ui/navigation/root_navigator.h"
#include "ui/root/provider_locator.h"
#include "ui/screens/auth/auth_form_parts.h"
#include "ui/screens/obscured_text_field.h"
#include "ui/screens/profile_icons.h"
#include "ui/screens/vpn_profiles/vpn_profile_form_sheets.h"
#include "ui/screens/vpn_profiles/vpn_profile_sheet.h"
#include "ui/settings_kit/premium_settings_scaffold.h"
#include "ui/settings_kit/settings_buttons.h"
#include "ui/settings_kit/settings_notes.h"
#include "ui/settings_kit/settings_rows.h"
#include "ui/settings_kit/settings_sections.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/widgets/clear_scroll_area.h"

#include "core/error_handling/user_facing_errors.h"
#include "core/network/http_client.h"
#include "core/providers/localization_host.h"
#include "core/services/account/account_auth_service.h"
#include "core/services/auth/auth_state_store.h"
#include "core/services/auth/secure_credential_store.h"
#include "core/services/vpn/vpn_auth_coordinator.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"
#include "l10n/app_localizations.h"

#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace velmo {

namespace {

using T = PremiumUiTokens;
using settings_kit::KitText;

// Margin in pixels on all four sides of a scrolled page.
constexpr int kInset = 20;
// The fewest characters the change form accepts for a new password, so 7 characters are refused.
constexpr int kMinPasswordLength = 8;

using profile_layout::column;
using profile_layout::text;

SettingsInfoBanner* banner(const QString& name)
{
    // Starts empty, and showBanner() or render() fills it in.
    auto* made = new SettingsInfoBanner({});
    made->setObjectName(name);
    return made;
}

void showBanner(SettingsInfoBanner* target, const std::optional<QString>& message,
                const UiIcon& icon, QColor colour)
{
    // A nullopt message hides the banner without applying anything, so a hidden banner keeps its
    // previous text.
    target->setVisible(message.has_value());
    if (message)
        target->apply({*message, icon, colour, false});
}

// The list inset 20 on all sides that a page scrolls.
QWidget* insetList(QWidget* content)
{
    auto* inset = new QWidget;
    auto* layout = column(inset, 0);
    layout->setContentsMargins(kInset, kInset, kInset, kInset);
    layout->addWidget(content);
    // The stretch takes the extra height, so short content stays at the top of the scrolled page.
    layout->addStretch(1);
    return clearScrollArea(inset);
}

QString profileContext(const AppLocalizations& l10n, const VpnProfileListItem& profile)
{
    // Used both for the settings page's profile line and for the change form's heading.
    return l10n.vpnPasswordProfileContext(profile.name, profile.username);
}

void logFailure(const QString& what)
{
    // std::current_exception() describes the exception being handled, so this must be called from
    // inside a catch block.
    AppLogger::warning(what + QStringLiteral(": ") + describeException(std::current_exception()),
                       QStringLiteral("vpn"));
}

} // namespace

// --- Services ---

namespace {

std::shared_ptr<VpnProfilesApiService> profilesClient(AccountAuthService& accounts)
{
    // A new service over a new HttpClient on every call. accounts is held by reference and must
    // outlive every call.
    return std::make_shared<VpnProfilesApiService>(
        RoridadAvuClient(accounts, std::make_shared<HttpClient>()));
}

QCoro::Task<std::optional<VpnProfilesListResponse>>
listWith(std::shared_ptr<VpnProfilesApiService> client)
{
    // The client is a parameter, so it stays alive in the coroutine frame until the request
    // settles.
    const auto list = co_await client->listProfiles();
    co_return list;
}

QCoro::Task<VpnProfileRevealResult> revealWith(std::shared_ptr<VpnProfilesApiService> client,
                                               qint64 profileId)
{
    const auto reveal = co_await client->revealPassword(profileId);
    co_return reveal;
}

// Holds the password service in the frame for the whole reset.
QCoro::Task<PasswordOperationResult> resetWith(std::shared_ptr<VpnPasswordService> passwords)
{
    const auto result = co_await passwords->resetPrimaryPassword();
    co_return result;
}

// A nullopt profileId is passed on as it is.
QCoro::Task<PasswordOperationResult> changeWith(std::shared_ptr<VpnPasswordService> passwords,
                                                QString current, QString password,
                                                QString confirmation,
                                                std::optional<qint64> profileId)
{
    const auto result =
        co_await passwords->changePassword(current, password, confirmation, profileId);
    co_return result;
}

} // namespace

VpnPasswordScreenServices
VpnPasswordScreenServices::over(AccountAuthService& accounts, SecureCredentialStore& store,
                                AuthStateStore& authState,
                                InvalidateTunnelAfterCredentialChange invalidateTunnel)
{
    // A factory rather than one shared service: each reset or change gets a new
    // VpnPasswordService. accounts and store are captured by reference, and the invalidation
    // callback by value.
    const auto passwords = [&accounts, &store, invalidateTunnel] {
        return std::make_shared<VpnPasswordService>(accounts, store, std::make_shared<HttpClient>(),
                                                    invalidateTunnel);
    };
    VpnPasswordScreenServices services;
    services.fetchMe = [&accounts] { return accounts.fetchMe(); };
    services.listProfiles = [&accounts] { return listWith(profilesClient(accounts)); };
    services.revealPassword = [&accounts](qint64 profileId) {
        return revealWith(profilesClient(accounts), profileId);
    };
    services.resetPrimaryPassword = [passwords] { return resetWith(passwords()); };
    services.changePassword = [passwords](QString current, QString password, QString confirmation,
                                          std::optional<qint64> profileId) {
        return changeWith(passwords(), std::move(current), std::move(password),
                          std::move(confirmation), profileId);
    };
    // A raw pointer, so the store must outlive the services. The screens treat a null pointer as
    // signed out.
    services.authState = &authState;
    return services;
}

// The coordinator singleton is looked up only when the callback runs.
VpnPasswordScreenServices VpnPasswordScreenServices::process()
{
    return over(
        AccountAuthService::instance(), SecureCredentialStore::instance(),
        AuthStateStore::instance(), [](std::optional<qint64> profileId, bool remint) {
            return VpnAuthCoordinator::instance().invalidateLocalTunnelAfterCredentialChange(
                profileId, remint);
        });
}

// --- Owner screen ---

VpnPasswordSettingsScreen::VpnPasswordSettingsScreen(LocalizationHost& localization,
                                                     VpnPasswordScreenServices services,
                                                     QWidget* parent)
    : QWidget(parent), m_localization(localization), m_services(std::move(services))
{
    // The actual texts and handlers are set by retranslate() and render().
    setObjectName(QStringLiteral("vpnPasswordSettingsScreen"));
    m_refresh = new AuthIconButton({});
    m_refresh->setObjectName(QStringLiteral("vpnPasswordRefresh"));
    // F5 works anywhere in the window and does the same as the toolbar refresh button, whose
    // handler retranslate() sets.
    auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    f5->setContext(Qt::WindowShortcut);
    QObject::connect(f5, &QShortcut::activated, this, [this] { refresh(); });

    m_signedOut = banner(QStringLiteral("vpnPasswordSignedOut"));
    m_spinnerBox = new QWidget;
    column(m_spinnerBox, 0)->addWidget(new AuthFieldSpinner(T::yellowAccent), 0, Qt::AlignHCenter);
    m_content = new QWidget;

    m_loadError = banner(QStringLiteral("vpnPasswordLoadError"));
    auto* profileTexts = new QWidget;
    auto* profileColumn = column(profileTexts, 4);
    m_profileContext =
        text(QStringLiteral("vpnPasswordProfileContext"), TextStyle(T::textPrimary(this), 15, 600));
    m_primarySubtitle =
        text(QStringLiteral("vpnPasswordPrimarySubtitle"), PremiumUiTokens::rowSubtitle(this));
    profileColumn->addWidget(m_profileContext);
    profileColumn->addWidget(m_primarySubtitle);
    m_profilePanel = new SettingsPanel({profileTexts, QMargins(16, 14, 16, 14)});
    m_multipleHint = banner(QStringLiteral("vpnPasswordMultipleProfiles"));
    m_resetRecommended = banner(QStringLiteral("vpnPasswordResetRecommended"));
    m_resetTitle = text(QStringLiteral("vpnPasswordResetTitle"), T::sectionCaption(this));
    m_resetExplain = text(QStringLiteral("vpnPasswordResetExplain"), T::rowSubtitle(this));
    m_reset = new SettingsPrimaryButton({});
    m_reset->setObjectName(QStringLiteral("vpnPasswordReset"));
    m_operationError = banner(QStringLiteral("vpnPasswordOperationError"));
    m_changeTitle = text(QStringLiteral("vpnPasswordChangeTitle"), T::sectionCaption(this));
    m_changeExplain = text(QStringLiteral("vpnPasswordChangeExplain"), T::rowSubtitle(this));
    m_changeRow = new SettingsRow({});
    m_changeRow->setObjectName(QStringLiteral("vpnPasswordChangeRow"));

    auto* content = column(m_content, 12);
    for (QWidget* widget : std::initializer_list<QWidget*>{m_loadError, m_profilePanel,
                                                           m_multipleHint, m_resetRecommended})
        content->addWidget(widget);
    content->addSpacing(8);
    content->addWidget(m_resetTitle);
    content->addWidget(m_resetExplain);
    content->addWidget(m_reset);
    content->addWidget(m_operationError);
    content->addSpacing(8);
    content->addWidget(m_changeTitle);
    content->addWidget(m_changeExplain);
    content->addWidget(new SettingsPanel({m_changeRow, QMargins(0, 4, 0, 4)}));

    auto* list = new QWidget;
    auto* listColumn = column(list, 0);
    listColumn->addWidget(m_signedOut);
    listColumn->addWidget(m_spinnerBox);
    listColumn->addWidget(m_content);

    m_scaffold = new PremiumSettingsScaffold(
        {.body = insetList(list), .actions = {m_refresh}, .showBack = true}, localization);
    column(this, 0)->addWidget(m_scaffold);
    // Each change in auth state re-renders, so signing in or out switches between the banner and
    // the content. The listener id is kept so the destructor can remove it.
    if (m_services.authState)
        m_authListener = m_services.authState->addListener([this] { render(); });
    bindLocalization(*this, localization);
    // The first load starts at once, and the spinner shows until it settles.
    refresh();
}

VpnPasswordSettingsScreen::~VpnPasswordSettingsScreen()
{
    // Removes the listener that captures this, so the store cannot call render() on a destroyed
    // screen.
    if (m_services.authState && m_authListener)
        m_services.authState->removeListener(*m_authListener);
}

PageRoute VpnPasswordSettingsScreen::route(LocalizationHost& localization,
                                           VpnPasswordScreenServices services)
{
    // The route has an empty name, unlike the change screen, which is pushed under routeName.
    return PageRoute{QString(), [&localization, services] {
                         return new VpnPasswordSettingsScreen(localization, services);
                     }};
}

std::optional<QString> VpnPasswordSettingsScreen::loadErrorText() const
{
    // Set only when both the account fetch and the profile list failed.
    if (!m_loadFailed)
        return std::nullopt;
    return l10n().vpnProfilesSignInRequired();
}

std::optional<QString> VpnPasswordSettingsScreen::operationErrorText() const
{
    if (!m_error)
        return std::nullopt;
    const AppLocalizations& texts = l10n();
    // Combines the stored error code, status and message with the fallback text that the failed
    // step chose.
    return UserFacingErrors::vpnProfileUpdate(texts, m_error->code, (texts.*(m_error->fallback))(),
                                              m_error->status, m_error->message);
}

void VpnPasswordSettingsScreen::refresh()
{
    // Tracked, so whenIdle() waits for the load.
    m_tasks.start(load(), QStringLiteral("VPN password screen load"));
}

void VpnPasswordSettingsScreen::resetPrimaryPasswordAndReveal()
{
    // Without a known primary profile the new password could never be shown.
    if (m_resetting || !m_primary)
        return;
    // Runs as a tracked task, so whenIdle() waits for the reset and the reveal that follows it.
    m_tasks.start(reset(), QStringLiteral("VPN password reset"));
}

QCoro::Task<void> VpnPasswordSettingsScreen::whenIdle()
{
    // The wait uses a copy held in the coroutine frame instead of the screen's member.
    TrackedTasks tasks = m_tasks;
    co_await tasks.whenIdle();
}

QCoro::Task<void> VpnPasswordSettingsScreen::load()
{
    const QPointer<VpnPasswordSettingsScreen> self(this);
    // The flags are set before any await, so the spinner shows at once and an earlier load error
    // is hidden.
    m_loading = true;
    m_loadFailed = false;
    render();
    // Copies in this frame: the screen may go while the requests run.
    const auto fetchMe = m_services.fetchMe;
    const auto listProfiles = m_services.listProfiles;
    std::optional<AccountMeResponse> me;
    try {
        // The two requests run one after the other, and each failure is only logged, so one can
        // fail while the other's data is still used.
        me = co_await fetchMe();
    } catch (...) {
        logFailure(QStringLiteral("VPN password screen: account load failed"));
    }
    std::optional<VpnProfilesListResponse> list;
    try {
        list = co_await listProfiles();
    } catch (...) {
        logFailure(QStringLiteral("VPN password screen: profile list failed"));
    }
    if (!self)
        co_return;
    m_profiles = list ? list->profiles : QList<VpnProfileListItem>();
    m_primary.reset();
    // The first profile flagged primary wins. Example: with [A, B (primary)] it picks B, with [A,
    // C] and neither flagged it falls back to A, and with an empty list there is no primary, so
    // reset and change are unavailable.
    for (const VpnProfileListItem& profile : m_profiles) {
        if (profile.isPrimary) {
            m_primary = profile;
            break;
        }
    }
    if (!m_primary && !m_profiles.isEmpty())
        m_primary = m_profiles.first();
    // When the account could not be fetched or carries no tunnel auth, a default-built
    // TunnelAuthInfo is used.
    TunnelAuthInfo tunnelAuth;
    if (me && me->vpn.tunnelAuth)
        tunnelAuth = *me->vpn.tunnelAuth;
    // render() reads prefersResetOverChange() and canChangeWithCurrentPassword() from this
    // context.
    m_context = {tunnelAuth, m_primary};
    m_loading = false;
    // True only when both requests failed. A profile list without the account, or the reverse,
    // still counts as loaded.
    m_loadFailed = !me && !list;
    render();
}

QCoro::Task<void> VpnPasswordSettingsScreen::reset()
{
    // The caller checked m_primary, so the dereference below has a value.
    const QPointer<VpnPasswordSettingsScreen> self(this);
    m_resetting = true;
    m_error.reset();
    render();
    // Copied before the first await, so a load that replaces m_primary meanwhile does not change
    // which profile is revealed.
    const VpnProfileListItem profile = *m_primary;
    const auto resetPassword = m_services.resetPrimaryPassword;
    const auto revealPassword = m_services.revealPassword;
    // The sheet context is built now from m_localization, while the screen is known to exist.
    const VpnProfileSheetContext sheets = VpnProfileSheetContext::over(m_localization);

    PasswordOperationResult result;
    try {
        result = co_await resetPassword();
    } catch (...) {
        logFailure(QStringLiteral("VPN password reset failed"));
        result.errorCode = QStringLiteral("connection_failed");
    }
    if (!self)
        co_return;
    // After a failed reset the reveal is not tried, and the reset-failed fallback text is shown.
    if (!result.success) {
        m_resetting = false;
        m_error = OperationError{result.errorCode, &AppLocalizations::vpnPasswordResetFailed,
                                 result.statusCode, result.message};
        render();
        co_return;
    }
    VpnProfileRevealResult reveal;
    try {
        reveal = co_await revealPassword(profile.id);
    } catch (...) {
        logFailure(QStringLiteral("VPN password reveal failed"));
        reveal.errorCode = QStringLiteral("connection_failed");
    }
    if (!self)
        co_return;
    m_resetting = false;
    // A successful reveal with an empty password counts as a failure, because no password could be
    // shown.
    if (!reveal.success || reveal.password.isEmpty()) {
        m_error = OperationError{reveal.errorCode, &AppLocalizations::vpnProfilesRevealFailed,
                                 reveal.statusCode, reveal.message};
        render();
        co_return;
    }
    // Renders before the sheet, so the reset button is usable again while the sheet is open.
    render();
    // A blank or whitespace-only name from the reveal falls back to the profile's name. For
    // example, "  " shows profile.username.
    const QString username =
        reveal.username.trimmed().isEmpty() ? profile.username : reveal.username;
    // Waits until the sheet closes, then reloads so the page reflects the new password.
    co_await showVpnProfileCredentialsRevealSheet(sheets, profile.name, reveal.password, username);
    if (!self)
        co_return;
    co_await load();
}

void VpnPasswordSettingsScreen::openChangeScreen()
{
    // The change is detached, so whenIdle() does not wait for the pushed screen. The row handler
    // that calls this is set only when m_primary exists.
    startDetached(ChangeVpnPasswordScreen::push(m_localization, m_services, m_primary),
                  QStringLiteral("VPN password change"));
}

void VpnPasswordSettingsScreen::retranslate(const AppLocalizations& l10n)
{
    m_scaffold->setTitle(l10n.manageVpnPassword());
    // The refresh button's handler and tooltip are set here, since they depend on the language.
    m_refresh->apply({profile_icons::refresh(), m_scaffold->foreground(), l10n.refresh(),
                      [this] { refresh(); }});
    render();
}

void VpnPasswordSettingsScreen::render()
{
    const AppLocalizations& texts = l10n();
    // When authState is null the page counts as signed out, and only the banner shows.
    const bool signedIn = m_services.authState && m_services.authState->isAccountSignedIn();
    m_signedOut->setVisible(!signedIn);
    m_signedOut->apply(
        {texts.changeVpnPasswordRequiresSanctum(), profile_icons::info(), T::amber, false});
    // The spinner and the content show only while signed in, and never together.
    m_spinnerBox->setVisible(signedIn && m_loading);
    m_content->setVisible(signedIn && !m_loading);

    showBanner(m_loadError, loadErrorText(), profile_icons::error(), T::destructiveRed);
    m_profilePanel->setVisible(m_primary.has_value());
    if (m_primary) {
        m_profileContext->setText(profileContext(texts, *m_primary));
        m_primarySubtitle->setVisible(m_primary->isPrimary);
        m_primarySubtitle->setText(texts.vpnProfilePrimarySubtitle(m_primary->username));
    }
    // Shown when there are two or more profiles.
    showBanner(m_multipleHint,
               m_profiles.size() >= 2 ? std::optional(texts.vpnPasswordMultipleProfilesHint())
                                      : std::nullopt,
               profile_icons::info(), T::subtleBorder);
    showBanner(m_resetRecommended,
               m_context.prefersResetOverChange()
                   ? std::optional(texts.vpnPasswordResetRecommended())
                   : std::nullopt,
               profile_icons::checkCircle(), T::green);

    m_resetTitle->setText(texts.resetVpnPassword());
    m_resetExplain->setText(texts.vpnPasswordResetExplain());
    // The button has no handler without a primary or while a reset runs, and it shows busy only
    // while resetting.
    const bool canReset = m_primary.has_value() && !m_resetting;
    m_reset->apply({texts.resetVpnPassword(), profile_icons::mailLock(),
                    canReset ? std::function<void()>([this] { resetPrimaryPasswordAndReveal(); })
                             : std::function<void()>(),
                    m_resetting});
    showBanner(m_operationError, operationErrorText(), profile_icons::error(), T::destructiveRed);

    // The context changes only the row's texts. The row can be tapped whenever a primary profile
    // exists.
    const bool canChange = m_context.canChangeWithCurrentPassword();
    const QString changeTitle =
        canChange ? texts.changeVpnPassword() : texts.vpnPasswordChangeKnowCurrent();
    m_changeTitle->setText(changeTitle);
    m_changeExplain->setVisible(canChange);
    m_changeExplain->setText(texts.vpnPasswordChangeExplain());
    const QString subtitle = canChange && m_primary ? profileContext(texts, *m_primary)
                                                    : texts.changeVpnPasswordRowSubtitle();
    m_changeRow->apply({.icon = profile_icons::key(),
                        .title = changeTitle,
                        .subtitle = subtitle,
                        .onTap = m_primary ? std::function<void()>([this] { openChangeScreen(); })
                                           : std::function<void()>()});
}

// --- Change form ---

ChangeVpnPasswordScreen::ChangeVpnPasswordScreen(LocalizationHost& localization,
                                                 VpnPasswordScreenServices services,
                                                 std::optional<VpnProfileListItem> profile,
                                                 QWidget* parent)
    : QWidget(parent), m_services(std::move(services)), m_profile(std::move(profile))
{
    // The profile line shows only when a profile was given. render() fills every text.
    setObjectName(QStringLiteral("changeVpnPasswordScreen"));
    m_profileContext =
        text(QStringLiteral("changeVpnPasswordProfile"), TextStyle(T::textPrimary(this), 15, 600));
    m_profileContext->setVisible(m_profile.has_value());
    m_subtitle = text(QStringLiteral("changeVpnPasswordSubtitle"), T::rowSubtitle(this));
    m_forgotHint = banner(QStringLiteral("changeVpnPasswordForgotHint"));
    m_errorBanner = banner(QStringLiteral("changeVpnPasswordError"));
    m_current = new ObscuredTextField(profile_icons::key());
    m_current->setObjectName(QStringLiteral("currentVpnPassword"));
    m_new = new ObscuredTextField(profile_icons::key());
    m_new->setObjectName(QStringLiteral("newVpnPassword"));
    m_confirmation = new ObscuredTextField(profile_icons::key());
    m_confirmation->setObjectName(QStringLiteral("confirmVpnPassword"));
    QObject::connect(m_current->input(), &QLineEdit::returnPressed, this,
                     [this] { m_new->input()->setFocus(); });
    QObject::connect(m_new->input(), &QLineEdit::returnPressed, this,
                     [this] { m_confirmation->input()->setFocus(); });
    QObject::connect(m_confirmation->input(), &QLineEdit::returnPressed, this,
                     [this] { submit(); });
    auto* fields = new QWidget;
    auto* fieldsColumn = column(fields, 12);
    fieldsColumn->addWidget(m_current);
    fieldsColumn->addWidget(m_new);
    fieldsColumn->addWidget(m_confirmation);
    m_submit = new SettingsPrimaryButton({});
    m_submit->setObjectName(QStringLiteral("changeVpnPasswordSubmit"));

    auto* form = new QWidget;
    auto* formColumn = column(form, 14);
    for (QWidget* widget :
         std::initializer_list<QWidget*>{m_profileContext, m_subtitle, m_forgotHint, m_errorBanner})
        formColumn->addWidget(widget);
    formColumn->addWidget(new SettingsPanel({fields, QMargins(12, 12, 12, 12)}));
    formColumn->addWidget(m_submit);

    m_scaffold =
        new PremiumSettingsScaffold({.body = insetList(form), .showBack = true}, localization);
    column(this, 0)->addWidget(m_scaffold);
    bindLocalization(*this, localization);
}

ChangeVpnPasswordScreen::~ChangeVpnPasswordScreen()
{
    // Completes with false when the screen is destroyed, so a push() still waiting receives false.
    m_closed.complete(false);
}

QCoro::Task<bool> ChangeVpnPasswordScreen::push(LocalizationHost& localization,
                                                VpnPasswordScreenServices services,
                                                std::optional<VpnProfileListItem> profile)
{
    RootNavigator* navigator = RootNavigator::current();
    // Without a navigator nothing is pushed and the result is false at once.
    if (!navigator)
        co_return false;
    Completer<bool> closed;
    // Localization is captured by reference. The services, the profile and the Completer are
    // copied, and the screen gets the Completer that push() awaits.
    navigator->push(namedPageRoute(routeName, [&localization, services, profile, closed] {
        auto* screen = new ChangeVpnPasswordScreen(localization, services, profile);
        screen->m_closed = closed;
        return screen;
    }));
    const bool changed = co_await closed.wait();
    co_return changed;
}

std::optional<QString> ChangeVpnPasswordScreen::errorText() const
{
    if (!m_failure)
        return std::nullopt;
    // Field-level validation errors from the service are copied, and an absent list leaves
    // fieldErrors empty.
    ValidationErrors fieldErrors;
    if (m_failure->validationErrors)
        fieldErrors.assign(m_failure->validationErrors->begin(),
                           m_failure->validationErrors->end());
    // The errors are mapped with loginContext set, using the change-failed text as the fallback.
    return UserFacingErrors::auth(
        l10n(), l10n().vpnPasswordChangeFailed(), m_failure->message,
        {.errorCode = m_failure->errorCode, .validationErrors = fieldErrors, .loginContext = true});
}

void ChangeVpnPasswordScreen::submit()
{
    // The only guard is m_busy. Unlike the shared screen, nothing needs to load first.
    if (m_busy)
        return;
    const QString current = m_current->text();
    const QString password = m_new->text();
    const QString confirmation = m_confirmation->text();
    m_currentProblem = current.isEmpty()
                           ? std::optional<Problem>(&AppLocalizations::enterVpnPassword)
                           : std::nullopt;
    // An empty new password also gets vpnPasswordMin8, since its size 0 is below 8, and there is
    // no separate required text.
    m_newProblem = password.size() < kMinPasswordLength
                       ? std::optional<Problem>(&AppLocalizations::vpnPasswordMin8)
                       : std::nullopt;
    m_confirmationProblem = confirmation != password
                                ? std::optional<Problem>(&AppLocalizations::passwordsDoNotMatch)
                                : std::nullopt;
    if (m_currentProblem || m_newProblem || m_confirmationProblem) {
        render();
        return;
    }
    m_busy = true;
    m_failure.reset();
    render();
    // Detached, so the screen's tasks do not track the request.
    startDetached(send(current, password, confirmation), QStringLiteral("VPN password change"));
}

QCoro::Task<void> ChangeVpnPasswordScreen::send(QString current, QString password,
                                                QString confirmation)
{
    const QPointer<ChangeVpnPasswordScreen> self(this);
    const auto changePassword = m_services.changePassword;
    // nullopt when the form was pushed without a profile.
    const std::optional<qint64> profileId =
        m_profile ? std::optional<qint64>(m_profile->id) : std::nullopt;
    PasswordOperationResult result;
    try {
        result = co_await changePassword(current, password, confirmation, profileId);
    } catch (...) {
        // Logged inside the catch so logFailure can describe the exception.
        logFailure(QStringLiteral("VPN password change failed"));
        result.errorCode = QStringLiteral("connection_failed");
    }
    if (!self)
        co_return;
    if (result.success) {
        // Completed with true before the pop, so push() sees true even though the destructor later
        // completes with false.
        m_closed.complete(true);
        RootNavigator* navigator = RootNavigator::current();
        // Pops only when this form is on top, so another screen pushed above it is not closed.
        if (navigator && navigator->currentWidget() == this)
            navigator->pop();
        co_return;
    }
    // Reached only on failure. On success m_busy stays true, so nothing can be resubmitted before
    // the pop.
    m_busy = false;
    m_failure = result;
    render();
}

void ChangeVpnPasswordScreen::retranslate(const AppLocalizations& l10n)
{
    m_scaffold->setTitle(l10n.changeVpnPassword());
    render();
}

void ChangeVpnPasswordScreen::render()
{
    const AppLocalizations& texts = l10n();
    if (m_profile)
        m_profileContext->setText(profileContext(texts, *m_profile));
    m_subtitle->setText(texts.changeVpnPasswordSubtitle());
    m_forgotHint->apply(
        {texts.vpnPasswordChangeForgotHint(), profile_icons::info(), T::amber, false});
    showBanner(m_errorBanner, errorText(), profile_icons::error(), T::destructiveRed);
    auto problem = [&texts](const std::optional<Problem>& which) -> std::optional<QString> {
        if (!which)
            return std::nullopt;
        return (texts.*(*which))();
    };
    // While a request runs, all three fields are disabled and the button has no handler.
    const bool enabled = !m_busy;
    m_current->setTexts(texts.currentVpnPassword(), std::nullopt, problem(m_currentProblem),
                        texts.currentVpnPassword(), enabled);
    m_new->setTexts(texts.newVpnPassword(), std::nullopt, problem(m_newProblem),
                    texts.newVpnPassword(), enabled);
    m_confirmation->setTexts(texts.confirmVpnPassword(), std::nullopt,
                             problem(m_confirmationProblem), texts.confirmVpnPassword(), enabled);
    m_submit->apply({texts.changeVpnPassword(), profile_icons::key(),
                     m_busy ? std::function<void()>() : [this] { submit(); }, m_busy});
}

} // namespace velmo
