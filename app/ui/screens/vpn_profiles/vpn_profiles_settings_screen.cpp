/*
 * Lists the signed-in account's VPN profiles and lets the user create, rename, re-password,
 * reveal, reset, disconnect or delete them. The API is held as a set of function objects built by
 * VpnProfilesApiCalls::over, and VpnProfilesScreenServices wires these to the process services,
 * the credential store and the tunnel. Each action runs as a tracked task on the same path: await
 * a sheet, call the API while busy, show a snack, run the device follow-ups detached (tunnel
 * invalidation, username hint sync), then reload silently. The screen can be destroyed at any
 * await, so each resumption first checks a QPointer to itself. render() derives every view's
 * visibility from the sign-in state and from m_loading, m_error, m_busy and the loaded profiles.
 */
#include "ui/screens/vpn_profiles/vpn_profiles_settings_screen.h"

#include "ui/navigation/overlay_host.h"
#include "ui/navigation/root_navigator.h"
#include "ui/navigation/snack_host.h"
#include "ui/screens/auth/auth_form_parts.h"
#include "ui/screens/profile_icons.h"
#include "ui/screens/vpn_profiles/vpn_profile_form_sheets.h"
#include "ui/screens/vpn_profiles/vpn_profile_sheet.h"
#include "ui/settings_kit/kit_parts.h"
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
#include "core/services/auth/auth_service.h"
#include "core/services/auth/auth_state_store.h"
#include "core/services/auth/secure_credential_store.h"
#include "core/services/vpn/vpn_auth_coordinator.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"
#include "l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScopeGuard>
#include <QShortcut>
#include <QVBoxLayout>

namespace velmo {

namespace {

using T = PremiumUiTokens;
using profile_layout::column;
using profile_layout::text;
using settings_kit::KitIcon;
using settings_kit::KitText;

// The padding on all four sides of the scrolling list column.
constexpr int kInset = 20;

// Must run inside a catch handler, so that std::current_exception() names the exception being
// handled; every caller in this file does.
void logFailure(const QString& what)
{
    AppLogger::warning(what + QStringLiteral(": ") + describeException(std::current_exception()),
                       QStringLiteral("vpn"));
}

// A request that failed without an answer reads as a failed result without a code, so the
// action's own fallback text is shown.
template <typename Result>
QCoro::Task<Result> answerOf(QCoro::Task<Result> request, QString what)
{
    // Callers await this instead of wrapping each request in a try block. The request is moved in,
    // and Result must be default-constructible for the fallback below.
    try {
        co_return co_await std::move(request);
    } catch (...) {
        logFailure(what);
    }
    // Reached only after the catch above has logged the failure.
    co_return Result{};
}

// Wraps follow-up work so that `done` completes however the work ends.
QCoro::Task<void> completing(QCoro::Task<void> work, Completer<void> done)
{
    // The guard fires when the frame unwinds: after normal completion, after an exception, or when
    // the frame is destroyed while suspended. A waiter on `done` is therefore never left hanging.
    // The lambda is mutable so complete() can be called on the captured Completer.
    const auto settle = qScopeGuard([done]() mutable { done.complete(); });
    co_await std::move(work);
}

// Runs the device's side of an accepted change on its own, so that it ends whatever happens
// to the screen; the screen may wait for it while it is shown.
Completer<void> startFollowUps(QCoro::Task<void> work)
{
    // The returned Completer is the one the wrapped task completes. Callers may wait on it, or
    // drop it and let the work finish alone.
    Completer<void> done;
    startDetached(completing(std::move(work), done), QStringLiteral("VPN profile follow-ups"));
    return done;
}

// A blank answer from the server falls back to the local name, and a real one is trimmed. For
// example, " alice " gives "alice", while "   " or none gives `fallback`.
QString resolveUsername(const std::optional<QString>& server, const QString& fallback)
{
    const QString trimmed = server.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? fallback : trimmed;
}

} // namespace

// --- Services ---

namespace {

// The wrappers below hold the shared_ptr in their coroutine frames, so the service lives until the
// request finishes even if the calls object is dropped meanwhile.
QCoro::Task<std::optional<VpnProfilesListResponse>>
listWith(std::shared_ptr<VpnProfilesApiService> api)
{
    co_return co_await api->fetchProfileList();
}

QCoro::Task<VpnProfileUpdateResult> createWith(std::shared_ptr<VpnProfilesApiService> api,
                                               QString name, QString username, QString email,
                                               QString password)
{
    co_return co_await api->createProfile(name, username, email, password);
}

QCoro::Task<VpnProfileUpdateResult> updateWith(std::shared_ptr<VpnProfilesApiService> api,
                                               qint64 id, QString name,
                                               std::optional<QString> username)
{
    co_return co_await api->updateProfile(id, name, username);
}

QCoro::Task<VpnProfileUpdateResult> setPasswordWith(std::shared_ptr<VpnProfilesApiService> api,
                                                    qint64 id, QString password)
{
    co_return co_await api->setPassword(id, password);
}

QCoro::Task<VpnProfileRevealResult> revealWith(std::shared_ptr<VpnProfilesApiService> api,
                                               qint64 id)
{
    co_return co_await api->revealPassword(id);
}

QCoro::Task<VpnProfileUpdateResult> resetWith(std::shared_ptr<VpnProfilesApiService> api, qint64 id)
{
    co_return co_await api->resetPassword(id);
}

QCoro::Task<VpnProfileUpdateResult> disconnectWith(std::shared_ptr<VpnProfilesApiService> api,
                                                   qint64 id)
{
    co_return co_await api->disconnectProfileResult(id);
}

QCoro::Task<VpnProfileUpdateResult> deleteWith(std::shared_ptr<VpnProfilesApiService> api,
                                               qint64 id)
{
    co_return co_await api->deleteProfile(id);
}

} // namespace

// Each lambda captures the same shared_ptr, so all the calls of one VpnProfilesApiCalls go through
// a single service instance.
VpnProfilesApiCalls VpnProfilesApiCalls::over(std::shared_ptr<VpnProfilesApiService> api)
{
    VpnProfilesApiCalls calls;
    calls.list = [api] { return listWith(api); };
    calls.create = [api](QString name, QString username, QString email, QString password) {
        return createWith(api, std::move(name), std::move(username), std::move(email),
                          std::move(password));
    };
    calls.update = [api](qint64 id, QString name, std::optional<QString> username) {
        return updateWith(api, id, std::move(name), std::move(username));
    };
    calls.setPassword = [api](qint64 id, QString password) {
        return setPasswordWith(api, id, std::move(password));
    };
    calls.reveal = [api](qint64 id) { return revealWith(api, id); };
    calls.resetPassword = [api](qint64 id) { return resetWith(api, id); };
    calls.disconnect = [api](qint64 id) { return disconnectWith(api, id); };
    calls.remove = [api](qint64 id) { return deleteWith(api, id); };
    return calls;
}

// The lambdas capture `accounts`, `store` and `tunnel` by reference and authState is kept as a raw
// pointer, so all four must outlive the returned services.
VpnProfilesScreenServices
VpnProfilesScreenServices::over(AccountAuthService& accounts, SecureCredentialStore& store,
                                AuthStateStore& authState, AuthService& tunnel,
                                InvalidateTunnelAfterCredentialChange invalidateTunnel,
                                VpnPasswordScreenServices passwordScreens)
{
    VpnProfilesScreenServices services;
    // Each call builds a fresh service over a new HttpClient. The screen calls it once, in its
    // constructor.
    services.makeApi = [&accounts] {
        return VpnProfilesApiCalls::over(std::make_shared<VpnProfilesApiService>(
            RoridadAvuClient(accounts, std::make_shared<HttpClient>())));
    };
    // No current session gives no profile id.
    services.sessionProfileId = [&tunnel]() -> std::optional<qint64> {
        const auto& session = tunnel.currentSession();
        return session ? session->profileId : std::nullopt;
    };
    services.storedVpnUsername = [&store] { return store.getVpnUsername(); };
    services.saveVpnUsernameHint = [&store](QString username) {
        return store.saveVpnUsernameHint(std::move(username));
    };
    services.invalidateTunnel = std::move(invalidateTunnel);
    services.authState = &authState;
    services.passwordScreens = std::move(passwordScreens);
    return services;
}

// The process-wide wiring, over the singletons and the VPN auth coordinator.
VpnProfilesScreenServices VpnProfilesScreenServices::process()
{
    return over(
        AccountAuthService::instance(), SecureCredentialStore::instance(),
        AuthStateStore::instance(), AuthService::instance(),
        [](std::optional<qint64> profileId, bool remint) {
            return VpnAuthCoordinator::instance().invalidateLocalTunnelAfterCredentialChange(
                profileId, remint);
        },
        VpnPasswordScreenServices::process());
}

// --- Local follow-ups ---

namespace {

// Does nothing unless the profile is the tunnel's current session and a callback was supplied.
QCoro::Task<void> invalidateFor(InvalidateTunnelAfterCredentialChange invalidateTunnel,
                                bool isSession, qint64 profileId, bool remintIfDisconnected)
{
    if (!isSession || !invalidateTunnel)
        co_return;
    co_await invalidateTunnel(profileId, remintIfDisconnected);
}

// The new username is saved as the local hint when the stored VPN username matches the old one,
// compared trimmed, or when the profile is the current session's. Stored " bob " with old "bob"
// matches. A missing or blank stored name never matches, so only a session profile updates it
// then.
QCoro::Task<void> syncHint(std::function<QCoro::Task<std::optional<QString>>()> storedVpnUsername,
                           std::function<QCoro::Task<void>(QString)> saveVpnUsernameHint,
                           bool isSession, QString newUsername, QString oldUsername)
{
    std::optional<QString> stored;
    if (storedVpnUsername)
        stored = co_await storedVpnUsername();
    const QString trimmed = stored.value_or(QString()).trimmed();
    const bool namedOld = !trimmed.isEmpty() && trimmed == oldUsername.trimmed();
    if ((namedOld || isSession) && saveVpnUsernameHint)
        co_await saveVpnUsernameHint(newUsername);
}

} // namespace

// Copies the four functions, so a follow-up does not depend on the services object it was built
// from.
VpnProfileLocalFollowUps::VpnProfileLocalFollowUps(const VpnProfilesScreenServices& services)
    : m_sessionProfileId(services.sessionProfileId),
      m_storedVpnUsername(services.storedVpnUsername),
      m_saveVpnUsernameHint(services.saveVpnUsernameHint),
      m_invalidateTunnel(services.invalidateTunnel)
{
}

// Ids of zero or below never count as the session. With session 0 and profileId 0 the result is
// false.
bool VpnProfileLocalFollowUps::isSessionProfile(qint64 profileId) const
{
    const std::optional<qint64> session = m_sessionProfileId ? m_sessionProfileId() : std::nullopt;
    return session && *session > 0 && *session == profileId;
}

// Not coroutines themselves: the work runs on copies, never on this object.
QCoro::Task<void>
VpnProfileLocalFollowUps::afterActiveProfileCredentialChange(qint64 profileId,
                                                             bool remintIfDisconnected) const
{
    // The session check is made now, when this is called, not later when the returned task runs.
    return invalidateFor(m_invalidateTunnel, isSessionProfile(profileId), profileId,
                         remintIfDisconnected);
}

QCoro::Task<void> VpnProfileLocalFollowUps::syncLocalUsernameIfNeeded(QString newUsername,
                                                                      QString oldUsername,
                                                                      qint64 profileId) const
{
    // As above, whether this is the session profile is fixed at call time.
    return syncHint(m_storedVpnUsername, m_saveVpnUsernameHint, isSessionProfile(profileId),
                    std::move(newUsername), std::move(oldUsername));
}

// --- Delete confirmation ---

VpnProfileDeleteConfirmDialog::VpnProfileDeleteConfirmDialog(LocalizationHost& localization,
                                                             QWidget* parent)
    : QWidget(parent)
{
    // The fixed width also sets the minimum width, which sizeHint uses.
    setObjectName(QStringLiteral("vpnProfileDeleteConfirm"));
    setFixedWidth(340);
    auto* layout = column(this, 10);
    layout->setContentsMargins(22, 22, 22, 14);
    m_title = text(QStringLiteral("title"), TextStyle(T::textPrimary(this), 18, 700));
    m_body = text(QStringLiteral("body"), T::rowSubtitle(this));
    // Labels and press handlers are filled in by retranslate, not here.
    m_delete = new SettingsDestructiveButton({});
    m_delete->setObjectName(QStringLiteral("confirm"));
    m_cancel = new VpnProfileSheetTextButton;
    m_cancel->setObjectName(QStringLiteral("cancel"));
    layout->addWidget(m_title);
    layout->addWidget(m_body);
    layout->addSpacing(8);
    layout->addWidget(m_delete);
    layout->addWidget(m_cancel);
    bindLocalization(*this, localization);
}

// Without an onClose handler, both buttons do nothing.
void VpnProfileDeleteConfirmDialog::close(bool confirmed)
{
    if (onClose)
        onClose(confirmed);
}

void VpnProfileDeleteConfirmDialog::retranslate(const AppLocalizations& l10n)
{
    m_title->setText(l10n.vpnProfilesDeleteConfirmTitle());
    m_body->setText(l10n.vpnProfilesDeleteConfirmBody());
    // The button actions are bound again with each retranslation, together with the texts.
    m_delete->apply({l10n.vpnProfilesDelete(), profile_icons::bin(), [this] { close(true); }});
    m_cancel->apply(l10n.cancel(), [this] { close(false); });
}

// The width is the fixed 340, and the height is whatever the layout needs at that width.
QSize VpnProfileDeleteConfirmDialog::sizeHint() const
{
    const int width = minimumWidth();
    return {width, layout()->heightForWidth(width)};
}

// A filled panel with 20-pixel corners: surface blue in the dark theme, brand blue otherwise.
void VpnProfileDeleteConfirmDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(T::isDark(this) ? T::surfaceBlue : T::brandBlue);
    painter.drawRoundedRect(QRectF(rect()), 20, 20);
}

namespace {

// True only when the user pressed Delete.
QCoro::Task<bool> confirmDelete(VpnProfileSheetContext context)
{
    // With nowhere to show the dialog, the answer is "not confirmed" at once.
    const QPointer<OverlayHost> overlays = context.overlays;
    if (!overlays || !context.localization)
        co_return false;
    auto* dialog = new VpnProfileDeleteConfirmDialog(*context.localization);
    const QPointer<VpnProfileDeleteConfirmDialog> shown(dialog);
    // Both pointers are guarded, so a press after the overlay host or the dialog is gone is
    // ignored.
    dialog->onClose = [overlays, shown](bool confirmed) {
        if (overlays && shown)
            overlays->close(shown, confirmed);
    };
    OverlayOptions options;
    options.route = QStringLiteral("vpn_profile_delete_confirm");
    const QVariant result = co_await overlays->open(dialog, options);
    // Only a bool true confirms. A dismissal or any other value reads as false.
    co_return result.metaType() == QMetaType::fromType<bool>() && result.toBool();
}

} // namespace

// --- Screen ---

VpnProfilesSettingsScreen::VpnProfilesSettingsScreen(LocalizationHost& localization,
                                                     VpnProfilesScreenServices services,
                                                     QWidget* parent)
    : QWidget(parent), m_localization(localization), m_services(std::move(services)),
      m_api(m_services.makeApi ? m_services.makeApi() : VpnProfilesApiCalls{})
{
    // m_api was built in the initialiser list and stays empty when makeApi is unset; load then
    // reports sign-in required.
    setObjectName(QStringLiteral("vpnProfilesSettingsScreen"));
    m_refresh = new AuthIconButton({});
    m_refresh->setObjectName(QStringLiteral("vpnProfilesRefresh"));
    // F5 reloads whenever the window has focus, like the refresh button.
    auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    f5->setContext(Qt::WindowShortcut);
    QObject::connect(f5, &QShortcut::activated, this, [this] { refresh(); });

    // Banners start empty; render fills their text, icon and colour.
    auto banner = [](const char* name) {
        auto* made = new SettingsInfoBanner({});
        made->setObjectName(QString::fromLatin1(name));
        return made;
    };
    m_signedOut = banner("vpnProfilesSignedOut");
    m_spinnerBox = new QWidget;
    column(m_spinnerBox, 0)->addWidget(new AuthFieldSpinner(T::yellowAccent), 0, Qt::AlignHCenter);
    m_errorBanner = banner("vpnProfilesError");

    auto* capacity = new QWidget;
    auto* capacityColumn = column(capacity, 12);
    m_slotsRow = new QWidget;
    auto* slotsLayout = new QHBoxLayout(m_slotsRow);
    slotsLayout->setContentsMargins(0, 0, 0, 0);
    slotsLayout->setSpacing(10);
    slotsLayout->addWidget(new KitIcon(profile_icons::devices(), 20, T::yellowAccent));
    m_slots = text(QStringLiteral("vpnProfilesSlots"), TextStyle(T::textPrimary(this), 15, 600));
    slotsLayout->addWidget(m_slots, 1);
    m_atCap = banner("vpnProfilesAtCap");
    m_add = new SettingsPrimaryButton({});
    m_add->setObjectName(QStringLiteral("vpnProfilesAdd"));
    capacityColumn->addWidget(m_slotsRow);
    capacityColumn->addWidget(m_atCap);
    capacityColumn->addWidget(m_add);
    m_capacity = new SettingsPanel({capacity, QMargins(16, 14, 16, 14)});
    m_capacity->setObjectName(QStringLiteral("vpnProfilesCapacity"));
    m_empty = banner("vpnProfilesEmpty");
    m_section = new SettingsSection({});
    m_section->setObjectName(QStringLiteral("vpnProfilesSection"));

    m_content = new QWidget;
    auto* content = column(m_content, 16);
    content->addWidget(m_capacity);
    content->addWidget(m_empty);
    content->addWidget(m_section);

    // render shows exactly one of these four: the signed-out banner when signed out, otherwise the
    // spinner while loading, the error banner, or the content.
    auto* list = new QWidget;
    auto* listColumn = column(list, 0);
    listColumn->setContentsMargins(kInset, kInset, kInset, kInset);
    listColumn->addWidget(m_signedOut);
    listColumn->addWidget(m_spinnerBox);
    listColumn->addWidget(m_errorBanner);
    listColumn->addWidget(m_content);
    listColumn->addStretch(1);

    m_scaffold = new PremiumSettingsScaffold(
        {.body = clearScrollArea(list), .actions = {m_refresh}, .showBack = true}, localization);
    column(this, 0)->addWidget(m_scaffold);
    // Re-renders when the sign-in state changes. The handle is kept so the destructor can remove
    // the listener.
    if (m_services.authState)
        m_authListener = m_services.authState->addListener([this] { render(); });
    bindLocalization(*this, localization);
    // Starts the first non-silent load, which shows the spinner.
    refresh();
}

VpnProfilesSettingsScreen::~VpnProfilesSettingsScreen()
{
    // Removing the listener stops the auth store from calling render on a destroyed screen.
    if (m_services.authState && m_authListener)
        m_services.authState->removeListener(*m_authListener);
}

PageRoute VpnProfilesSettingsScreen::route(LocalizationHost& localization,
                                           VpnProfilesScreenServices services)
{
    // `localization` is captured by reference and must outlive the route. `services` is copied
    // into each screen the route builds.
    return namedPageRoute(routeName, [&localization, services] {
        return new VpnProfilesSettingsScreen(localization, services);
    });
}

std::optional<QString> VpnProfilesSettingsScreen::errorText() const
{
    // m_error holds a member function of AppLocalizations, so the text is looked up in the current
    // language each time.
    if (!m_error)
        return std::nullopt;
    return (l10n().*(*m_error))();
}

QString VpnProfilesSettingsScreen::slotsText() const
{
    // Falls back to the number of loaded profiles for used slots and to 0 for the maximum. With no
    // usedSlots, 3 profiles and a maximum of 5, this passes (3, 5).
    return l10n().vpnProfilesSlots(m_usedSlots.value_or(m_profiles.size()),
                                   m_maxVpnAccounts.value_or(0));
}

QString VpnProfilesSettingsScreen::profileSubtitle(const VpnProfileListItem& profile) const
{
    // Only primary profiles get the decorated subtitle, with " · " and the lock note appended when
    // locked to the account.
    if (!profile.isPrimary)
        return profile.username;
    QString subtitle = l10n().vpnProfilePrimarySubtitle(profile.username);
    if (profile.lockedToAccount)
        subtitle += QStringLiteral(" · ") + l10n().vpnProfileLockedToAccount();
    return subtitle;
}

void VpnProfilesSettingsScreen::refresh()
{
    // A user refresh is a non-silent load: spinner shown and the previous error cleared.
    m_tasks.start(load(false), QStringLiteral("VPN profiles load"));
}

QCoro::Task<void> VpnProfilesSettingsScreen::whenIdle()
{
    // Waits on a local TrackedTasks rather than the member, so the coroutine does not read `this`
    // after suspending.
    TrackedTasks tasks = m_tasks;
    co_await tasks.whenIdle();
}

void VpnProfilesSettingsScreen::startAction(QCoro::Task<void> action, const QString& what)
{
    m_tasks.start(std::move(action), what);
}

VpnProfileSheetContext VpnProfilesSettingsScreen::sheets() const
{
    return VpnProfileSheetContext::over(m_localization);
}

void VpnProfilesSettingsScreen::setBusy(bool busy)
{
    // Re-rendering strips tap handlers and disables the add button while busy.
    m_busy = busy;
    render();
}

void VpnProfilesSettingsScreen::snack(const QString& message)
{
    // Does nothing when the root has no snack host.
    if (SnackHost* host = sheets().snacks)
        host->showText(message);
}

template <typename Result>
QString VpnProfilesSettingsScreen::failureText(const Result& result, Text fallback) const
{
    const AppLocalizations& texts = l10n();
    // The result's error code, HTTP status and server message pick the text; `fallback` is used
    // when they say nothing more specific.
    return UserFacingErrors::vpnProfileUpdate(texts, result.errorCode, (texts.*fallback)(),
                                              result.statusCode, result.message);
}

QCoro::Task<void> VpnProfilesSettingsScreen::load(bool silent)
{
    const QPointer<VpnProfilesSettingsScreen> self(this);
    // A silent load keeps the current content and any error on screen until the answer arrives.
    if (!silent) {
        m_loading = true;
        m_error.reset();
        render();
    }
    // Copied before the await so the call stays valid even if the screen goes away.
    const auto list = m_api.list;
    std::optional<VpnProfilesListResponse> answer;
    bool answered = true;
    try {
        // With no list call, `answer` stays empty and the screen reports sign-in required rather
        // than a connection error.
        if (list)
            answer = co_await list();
    } catch (...) {
        logFailure(QStringLiteral("VPN profiles load failed"));
        answered = false;
    }
    // The screen may have been destroyed while the request was pending.
    if (!self)
        co_return;
    m_loading = false;
    // A thrown request reads as a connection failure and an empty answer as sign-in required;
    // either hides the content, even after a silent load.
    if (!answered) {
        m_error = &AppLocalizations::errConnectionFailed;
    } else if (!answer) {
        m_error = &AppLocalizations::vpnProfilesSignInRequired;
    } else {
        m_profiles = answer->profiles;
        m_canCreate = answer->canCreate;
        m_usedSlots = answer->usedSlots;
        m_maxVpnAccounts = answer->maxVpnAccounts;
        m_error.reset();
    }
    render();
}

QCoro::Task<void> VpnProfilesSettingsScreen::openProfileActions(VpnProfileListItem row)
{
    const QPointer<VpnProfilesSettingsScreen> self(this);
    const auto action = co_await showVpnProfileActionsSheet(sheets(), row);
    // A dismissed actions sheet or a closed screen ends here without any action.
    if (!action || !self)
        co_return;
    co_await runProfileAction(row, *action);
}

QCoro::Task<void> VpnProfilesSettingsScreen::runProfileAction(VpnProfileListItem row,
                                                              VpnProfileSheetAction action)
{
    switch (action) {
    case VpnProfileSheetAction::managePrimaryPassword:
        // Pushes the password page without waiting for it, and does nothing when no root navigator
        // is current.
        if (RootNavigator* navigator = RootNavigator::current())
            navigator->push(
                VpnPasswordSettingsScreen::route(m_localization, m_services.passwordScreens));
        break;
    case VpnProfileSheetAction::edit:
        co_await editName(row);
        break;
    case VpnProfileSheetAction::setPassword:
        co_await setPassword(row.id, row.name, row.username);
        break;
    case VpnProfileSheetAction::revealPassword:
        co_await revealAndShowCredentials(row.id, row.name, row.username, true);
        break;
    case VpnProfileSheetAction::resetPassword:
        // A connected profile is disconnected first, so the reset applies to a fresh session.
        co_await resetPasswordAndReveal(row.id, row.name, row.username, row.isConnected);
        break;
    case VpnProfileSheetAction::disconnect:
        co_await disconnect(row);
        break;
    case VpnProfileSheetAction::deleteProfile:
        co_await remove(row);
        break;
    }
}

QCoro::Task<void> VpnProfilesSettingsScreen::editName(VpnProfileListItem row)
{
    const QPointer<VpnProfilesSettingsScreen> self(this);
    // The edit sheet is told to lock the username for primary and account-locked profiles.
    const bool locked = row.isPrimary || row.lockedToAccount;
    const auto draft = co_await showVpnProfileEditSheet(sheets(), row.name, row.username, locked);
    if (!draft || !self)
        co_return;
    // The call and the follow-ups are copied before awaiting, so both outlive the screen if it
    // closes mid-request.
    const auto update = m_api.update;
    const VpnProfileLocalFollowUps followUps(m_services);
    setBusy(true);
    const VpnProfileUpdateResult result = co_await answerOf(
        update(row.id, draft->name, draft->username), QStringLiteral("VPN profile update failed"));
    // The result is awaited even when the screen has gone; busy is only cleared on a live screen.
    if (self)
        setBusy(false);
    std::optional<Completer<void>> followed;
    const QString newUsername = draft->username.value_or(QString()).trimmed();
    // Follow-ups run only after success and when the trimmed new username is non-empty and differs
    // from the old one. A draft of " bob " against row "bob" becomes "bob" and starts none.
    if (result.success && !newUsername.isEmpty() && newUsername != row.username) {
        // Started before the screen check, so the device side still runs when the screen has
        // closed. The hint is synced first, then the tunnel is invalidated with a re-mint.
        followed = startFollowUps([](VpnProfileLocalFollowUps local, QString now, QString was,
                                     qint64 id) -> QCoro::Task<void> {
            co_await local.syncLocalUsernameIfNeeded(now, was, id);
            co_await local.afterActiveProfileCredentialChange(id, true);
        }(followUps, newUsername, row.username, row.id));
    }
    if (!self)
        co_return;
    if (!result.success) {
        snack(failureText(result, &AppLocalizations::vpnProfilesUpdateFailed));
        co_return;
    }
    snack(l10n().vpnProfilesUpdateSuccess());
    // Waits for the device side before reloading, so the list reflects the new session state.
    if (followed)
        co_await followed->wait();
    if (!self)
        co_return;
    co_await load(true);
}

QCoro::Task<void> VpnProfilesSettingsScreen::setPassword(qint64 id, QString name, QString username)
{
    const QPointer<VpnProfilesSettingsScreen> self(this);
    const auto password = co_await showVpnProfileSetPasswordSheet(sheets(), name);
    // A dismissed password sheet ends the action with no request.
    if (!password || !self)
        co_return;
    const auto setPasswordCall = m_api.setPassword;
    const VpnProfileLocalFollowUps followUps(m_services);
    setBusy(true);
    const VpnProfileUpdateResult result = co_await answerOf(
        setPasswordCall(id, *password), QStringLiteral("VPN profile set-password failed"));
    if (self)
        setBusy(false);
    if (!result.success) {
        if (self)
            snack(failureText(result, &AppLocalizations::vpnProfilesSetPasswordFailed));
        co_return;
    }
    // Started only after success, with a re-mint if disconnected. It runs on even if the screen is
    // gone.
    const Completer<void> followed =
        startFollowUps(followUps.afterActiveProfileCredentialChange(id, true));
    if (!self)
        co_return;
    // When the server echoes the new password it is shown in the credentials sheet instead of a
    // snack.
    if (result.hasEchoedPassword())
        co_await showVpnProfileCredentialsRevealSheet(sheets(), name, *result.password,
                                                      resolveUsername(result.username, username));
    else
        snack(l10n().vpnProfilesSetPasswordSuccess());
    // Waited only after the sheet or snack, so the user sees the outcome without delay.
    co_await followed.wait();
    if (!self)
        co_return;
    co_await load(true);
}

QCoro::Task<void> VpnProfilesSettingsScreen::revealAndShowCredentials(qint64 id, QString name,
                                                                      QString username,
                                                                      bool offerResetOnBlock)
{
    const QPointer<VpnProfilesSettingsScreen> self(this);
    const auto reveal = m_api.reveal;
    setBusy(true);
    // Busy is cleared only once the screen is known to be alive.
    const VpnProfileRevealResult result =
        co_await answerOf(reveal(id), QStringLiteral("VPN profile reveal failed"));
    if (!self)
        co_return;
    setBusy(false);
    if (result.success) {
        // A success with an empty password is shown as a reveal failure.
        if (result.password.isEmpty()) {
            snack(l10n().vpnProfilesRevealFailed());
            co_return;
        }
        co_await showVpnProfileCredentialsRevealSheet(sheets(), name, result.password,
                                                      resolveUsername(result.username, username));
        if (!self)
            co_return;
        co_await load(true);
        co_return;
    }
    const QString error = failureText(result, &AppLocalizations::vpnProfilesRevealFailed);
    // The blocked sheet is offered only when the server asks for a password reset and the caller
    // allows it. Reset calls back here with false, so a blocked reveal after a reset cannot loop
    // into another reset.
    if (!result.needsPasswordReset() || !offerResetOnBlock) {
        snack(error);
        co_return;
    }
    const auto choice = co_await showVpnProfileRevealBlockedSheet(sheets(), error);
    if (!choice || !self)
        co_return;
    // Any choice other than setting a password resets instead, without disconnecting first.
    if (*choice == VpnProfileRevealBlockedChoice::setPassword)
        co_await setPassword(id, name, username);
    else
        co_await resetPasswordAndReveal(id, name, username, false);
}

QCoro::Task<void> VpnProfilesSettingsScreen::resetPasswordAndReveal(qint64 id, QString name,
                                                                    QString username,
                                                                    bool disconnectFirst)
{
    const QPointer<VpnProfilesSettingsScreen> self(this);
    const auto confirmed = co_await showVpnProfileResetConfirmSheet(sheets(), name);
    // Dismissal (none) and an explicit no both stop here.
    if (confirmed != true || !self)
        co_return;
    const auto disconnectCall = m_api.disconnect;
    const auto resetCall = m_api.resetPassword;
    const VpnProfileLocalFollowUps followUps(m_services);
    setBusy(true);
    // The disconnect result is ignored; the reset is attempted either way.
    if (disconnectFirst)
        co_await answerOf(disconnectCall(id), QStringLiteral("VPN profile disconnect failed"));
    const VpnProfileUpdateResult result =
        co_await answerOf(resetCall(id), QStringLiteral("VPN profile reset failed"));
    if (self)
        setBusy(false);
    if (!result.success) {
        if (self)
            snack(failureText(result, &AppLocalizations::vpnProfilesResetFailed));
        co_return;
    }
    // No re-mint after a reset. The follow-ups are waited on before the reveal, so the tunnel is
    // invalidated before new credentials are fetched.
    const Completer<void> followed =
        startFollowUps(followUps.afterActiveProfileCredentialChange(id, false));
    co_await followed.wait();
    if (!self)
        co_return;
    // A missing flag counts as available. The reveal path reloads on its own success, and it
    // passes false so no reset is offered again.
    if (result.credentialsRevealAvailable.value_or(true)) {
        co_await revealAndShowCredentials(id, name, username, false);
        co_return;
    }
    snack(l10n().vpnProfilesResetSuccess());
    co_await load(true);
}

QCoro::Task<void> VpnProfilesSettingsScreen::disconnect(VpnProfileListItem row)
{
    const QPointer<VpnProfilesSettingsScreen> self(this);
    const auto disconnectCall = m_api.disconnect;
    setBusy(true);
    const VpnProfileUpdateResult result =
        co_await answerOf(disconnectCall(row.id), QStringLiteral("VPN profile disconnect failed"));
    if (!self)
        co_return;
    setBusy(false);
    // No reload follows a disconnect; the list keeps its connected marks until the next load.
    snack(result.success ? l10n().vpnProfilesDisconnectSuccess()
                         : failureText(result, &AppLocalizations::vpnProfilesDisconnectFailed));
}

QCoro::Task<void> VpnProfilesSettingsScreen::remove(VpnProfileListItem row)
{
    const QPointer<VpnProfilesSettingsScreen> self(this);
    // Primary profiles are refused before any confirmation or request.
    if (row.isPrimary) {
        snack(l10n().vpnProfilesDeletePrimaryDenied());
        co_return;
    }
    const bool confirmed = co_await confirmDelete(sheets());
    if (!confirmed || !self)
        co_return;
    const auto removeCall = m_api.remove;
    setBusy(true);
    const VpnProfileUpdateResult result =
        co_await answerOf(removeCall(row.id), QStringLiteral("VPN profile delete failed"));
    if (!self)
        co_return;
    setBusy(false);
    snack(result.success ? l10n().vpnProfilesDeleteSuccess()
                         : failureText(result, &AppLocalizations::vpnProfilesDeleteFailed));
    // Reloaded after failure too, so the list matches the server.
    co_await load(true);
}

QCoro::Task<void> VpnProfilesSettingsScreen::showCreateSheet()
{
    const QPointer<VpnProfilesSettingsScreen> self(this);
    // Guards against a stale tap arriving while busy or after creation has become unavailable.
    if (!m_canCreate || m_busy)
        co_return;
    const auto draft = co_await showVpnProfileCreateSheet(sheets());
    if (!draft || !self)
        co_return;
    const auto create = m_api.create;
    setBusy(true);
    const VpnProfileUpdateResult result =
        co_await answerOf(create(draft->name, draft->username, draft->email.value_or(QString()),
                                 draft->password.value_or(QString())),
                          QStringLiteral("VPN profile create failed"));
    if (!self)
        co_return;
    setBusy(false);
    if (!result.success) {
        snack(failureText(result, &AppLocalizations::vpnProfilesCreateFailed));
        // A failed create still reloads, since slot counts may have changed on the server.
        co_await load(true);
        co_return;
    }
    // The list is reloaded before any credentials sheet, so the new row is already behind it.
    co_await load(true);
    if (!self)
        co_return;
    if (result.hasEchoedPassword()) {
        // The server's returned profile is preferred for the name and username, and the draft is
        // used when none came back.
        const QString name = result.profile ? result.profile->name : draft->name;
        const QString fallback = result.profile ? result.profile->username : draft->username;
        co_await showVpnProfileCredentialsRevealSheet(sheets(), name, *result.password,
                                                      resolveUsername(result.username, fallback));
    } else {
        // An explicit flag on the result wins, then the profile's own flag; with neither, no
        // reveal is attempted.
        const bool revealAvailable = result.credentialsRevealAvailable.value_or(
            result.profile && result.profile->credentialsRevealAvailable);
        if (result.profile && revealAvailable)
            co_await revealAndShowCredentials(result.profile->id, result.profile->name,
                                              result.profile->username, true);
    }
    // The success snack comes last, after any credentials sheet has been closed.
    if (self)
        snack(l10n().vpnProfilesCreateSuccess());
}

void VpnProfilesSettingsScreen::retranslate(const AppLocalizations& l10n)
{
    m_scaffold->setTitle(l10n.vpnProfiles());
    // The refresh button's tooltip and action are set here, and its foreground follows the
    // scaffold.
    m_refresh->apply({profile_icons::refresh(), m_scaffold->foreground(), l10n.refresh(),
                      [this] { refresh(); }});
    render();
}

void VpnProfilesSettingsScreen::render()
{
    const AppLocalizations& texts = l10n();
    // A missing auth store counts as signed out.
    const bool signedIn = m_services.authState && m_services.authState->isAccountSignedIn();
    m_signedOut->setVisible(!signedIn);
    m_signedOut->apply({texts.vpnProfilesSanctumRequired(), profile_icons::info(), T::amber});
    m_spinnerBox->setVisible(signedIn && m_loading);
    const auto error = errorText();
    m_errorBanner->setVisible(signedIn && !m_loading && error.has_value());
    if (error)
        m_errorBanner->apply({*error, profile_icons::error(), T::destructiveRed});
    m_content->setVisible(signedIn && !m_loading && !error);

    // The capacity panel stays visible while creation is possible even without slot numbers, so
    // the add button can show.
    m_capacity->setVisible(showsSlots() || m_canCreate);
    m_slotsRow->setVisible(showsSlots());
    m_slots->setText(slotsText());
    m_atCap->setVisible(atCapacity());
    // Only reached when atCapacity() holds. The maximum is dereferenced here, so that check must
    // imply m_maxVpnAccounts is set.
    if (atCapacity())
        m_atCap->apply(
            {texts.vpnProfilesAtCapBanner(*m_maxVpnAccounts), profile_icons::info(), T::amber});
    m_add->setVisible(!atCapacity() && m_canCreate);
    // While busy, the button gets no handler and is drawn disabled.
    m_add->apply({texts.vpnProfilesAddDevice(), profile_icons::plus(),
                  m_busy ? std::function<void()>() : std::function<void()>([this] {
                      startAction(showCreateSheet(), QStringLiteral("VPN profile create"));
                  }),
                  m_busy});
    m_empty->setVisible(m_profiles.isEmpty());
    m_empty->apply({texts.vpnProfilesEmpty(), profile_icons::info(), T::subtleBorder});
    m_section->setVisible(!m_profiles.isEmpty());
    renderRows();
}

void VpnProfilesSettingsScreen::renderRows()
{
    // Rows are rebuilt only when the number of profiles changes. Otherwise the existing rows are
    // reused and only the section title is refreshed.
    if (m_rows.size() != static_cast<std::size_t>(m_profiles.size())) {
        m_rows.clear();
        std::vector<QWidget*> children;
        for (qsizetype i = 0; i < m_profiles.size(); ++i) {
            auto* row = new SettingsRow({});
            row->setObjectName(QStringLiteral("vpnProfileRow"));
            m_rows.push_back(row);
            children.push_back(row);
        }
        m_section->apply({l10n().vpnProfilesSection(), children});
    } else {
        SettingsSection::Config section = m_section->config();
        section.title = l10n().vpnProfilesSection();
        m_section->apply(std::move(section));
    }
    for (qsizetype i = 0; i < m_profiles.size(); ++i) {
        const VpnProfileListItem& profile = m_profiles[i];
        QWidget* trailing = nullptr;
        // Only connected rows get a trailing chip and chevron; the chevron mirrors in
        // right-to-left layouts.
        if (profile.isConnected) {
            trailing = new QWidget;
            auto* layout = new QHBoxLayout(trailing);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(6);
            layout->addWidget(new StatusChip({l10n().connected(), T::green}));
            auto* chevron = new KitIcon(UiIcon::chevronRight(), 20, T::textTertiary(this));
            chevron->setMirroredInRtl(true);
            layout->addWidget(chevron);
        }
        // The tap captures the profile by value, so the action works on the row as it was
        // rendered. While busy, no row responds to taps.
        m_rows[i]->apply(
            {.icon = profile.isPrimary ? profile_icons::star() : profile_icons::person(),
             .title = profile.name,
             .subtitle = profileSubtitle(profile),
             .trailing = trailing,
             .onTap = m_busy ? std::function<void()>() : std::function<void()>([this, profile] {
                 startAction(openProfileActions(profile), QStringLiteral("VPN profile actions"));
             }),
             .iconColor = profile.isConnected ? std::optional<QColor>(T::green) : std::nullopt});
    }
}

} // namespace velmo
