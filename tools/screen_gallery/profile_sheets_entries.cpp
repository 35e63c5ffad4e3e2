// The profile flow's sheets and the owner's VPN password screens, from fixtures.
#include "gallery.h"

#include "ui/navigation/overlay_host.h"
#include "ui/navigation/snack_host.h"
#include "ui/screens/obscured_text_field.h"
#include "ui/screens/vpn_profiles/vpn_password_settings_screen.h"
#include "ui/screens/vpn_profiles/vpn_profile_form_sheets.h"
#include "ui/screens/vpn_profiles/vpn_profile_sheet.h"

#include "core/services/auth/auth_state_store.h"
#include "core/utils/async_utils.h"
#include "l10n/app_localizations.h"

#include <QLineEdit>
#include <QPointer>

namespace velmo::gallery {

namespace {

// The area name shared by every entry in this file.
const QString kArea = QStringLiteral("profiles");

// The home profile is primary, locked to the account and connected.
VpnProfileListItem homeProfile()
{
    return {.id = 1,
            .name = QStringLiteral("Home PC"),
            .username = QStringLiteral("velmo-home"),
            .isPrimary = true,
            .lockedToAccount = true,
            .isConnected = true};
}

// The phone profile is the one whose credentials can be revealed.
VpnProfileListItem phoneProfile()
{
    return {.id = 2,
            .name = QStringLiteral("Phone"),
            .username = QStringLiteral("velmo-phone"),
            .credentialsRevealAvailable = true};
}

// A plain page with the overlays and snack bars over it, as the root stacks them.
VpnProfileSheetContext sheetsOver(EntryContext& context)
{
    // A plain backdrop page fills the window. Both hosts are created as children of the window and
    // raised, so sheets and snack bars draw above the page.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("profilesBackdrop"));
    page->setAutoFillBackground(true);
    fill(context.window, page);
    auto* overlays = new OverlayHost(&context.window);
    auto* snacks = new SnackHost(&context.window);
    overlays->raise();
    snacks->raise();
    // Sheets get the overlay host, the snack host and the entry's localisation host.
    return {overlays, snacks, &hostFor(context)};
}

// `T` is the result type of the sheet's task. The task runs detached and its result is not used.
// `after`, when given, runs right after the task is started, on whatever the overlay host shows on
// top at that moment.
template <typename T>
Entry sheetEntry(const char* name, std::function<QCoro::Task<T>(VpnProfileSheetContext)> open,
                 std::function<void(QWidget*)> after = {})
{
    return Entry{
        kArea, QString::fromLatin1(name), {420, 842}, [open, after](EntryContext& context) {
            const VpnProfileSheetContext sheets = sheetsOver(context);
            startDetached(open(sheets), QStringLiteral("gallery sheet"));
            if (after)
                after(sheets.overlays->topContent());
        }};
}

// Signed in for the whole run; the screens listen to it until the window goes.
AuthStateStore& signedIn()
{
    // The store is created on the first call and never deleted, so it outlives every window in the
    // run.
    static AuthStateStore* state = [] {
        auto* made = new AuthStateStore;
        made->commitAccount(true);
        return made;
    }();
    return *state;
}

// Only the tunnel auth part of the account is filled in: whether the owner's VPN password has been
// exposed.
QCoro::Task<std::optional<AccountMeResponse>> accountWith(bool passwordExposed)
{
    AccountMeResponse me;
    TunnelAuthInfo tunnelAuth;
    tunnelAuth.ownerVpnPasswordExposed = passwordExposed;
    me.vpn.tunnelAuth = tunnelAuth;
    co_return me;
}

QCoro::Task<std::optional<AccountMeResponse>> noAccount()
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<VpnProfilesListResponse>> profilesOf(int count)
{
    VpnProfilesListResponse list;
    list.profiles = {homeProfile(), phoneProfile()};
    // `resize` keeps the first `count` items: 1 leaves only Home PC, 2 leaves both. Every caller
    // here passes 1 or 2.
    list.profiles.resize(count);
    co_return list;
}

QCoro::Task<std::optional<VpnProfilesListResponse>> noProfiles()
{
    co_return std::nullopt;
}

VpnPasswordScreenServices fixtureServices(bool passwordExposed, int profiles)
{
    VpnPasswordScreenServices services;
    // With no profiles, both fetches yield nullopt, so the screen gets neither an account nor a
    // profile list.
    if (profiles > 0) {
        services.fetchMe = [passwordExposed] { return accountWith(passwordExposed); };
        services.listProfiles = [profiles] { return profilesOf(profiles); };
    } else {
        services.fetchMe = &noAccount;
        services.listProfiles = &noProfiles;
    }
    services.authState = &signedIn();
    return services;
}

Entry ownerEntry(const char* name, bool passwordExposed, int profiles)
{
    return Entry{kArea,
                 QString::fromLatin1(name),
                 {420, 842},
                 [passwordExposed, profiles](EntryContext& context) {
                     auto* screen = new VpnPasswordSettingsScreen(
                         hostFor(context), fixtureServices(passwordExposed, profiles));
                     fill(context.window, screen);
                     const QPointer<VpnPasswordSettingsScreen> shown(screen);
                     // Ready when loading has ended, and also when the screen is already gone.
                     context.ready = [shown] { return !shown || !shown->loading(); };
                 }};
}

Entry changeFormEntry(const char* name, bool refused)
{
    return Entry{kArea, QString::fromLatin1(name), {420, 842}, [refused](EntryContext& context) {
                     // The change form uses one profile, the home profile, with the password not
                     // exposed.
                     auto* screen = new ChangeVpnPasswordScreen(
                         hostFor(context), fixtureServices(false, 1), homeProfile());
                     fill(context.window, screen);
                     if (!refused)
                         return;
                     // The two fields differ, seven digits against six, before submit is pressed.
                     // The refused entry therefore shows the form turning them down.
                     screen->newField()->input()->setText(QStringLiteral("1234567"));
                     screen->confirmationField()->input()->setText(QStringLiteral("123456"));
                     screen->submit();
                 }};
}

} // namespace

std::vector<Entry> profileSheetsEntries()
{
    return {
        sheetEntry<std::optional<VpnProfileSheetAction>>(
            "actions_primary",
            [](VpnProfileSheetContext c) { return showVpnProfileActionsSheet(c, homeProfile()); }),
        sheetEntry<std::optional<VpnProfileSheetAction>>(
            "actions_secondary",
            [](VpnProfileSheetContext c) { return showVpnProfileActionsSheet(c, phoneProfile()); }),
        sheetEntry<std::optional<VpnProfileCreateDraft>>(
            "create", [](VpnProfileSheetContext c) { return showVpnProfileCreateSheet(c); }),
        sheetEntry<std::optional<VpnProfileCreateDraft>>(
            "create_refused", [](VpnProfileSheetContext c) { return showVpnProfileCreateSheet(c); },
            [](QWidget* sheet) {
                // The sheet on top is the create sheet just opened by this entry. A five-character
                // password is typed into it before submit is pressed.
                auto* create = dynamic_cast<VpnProfileCreateSheet*>(sheet);
                create->passwordField()->input()->setText(QStringLiteral("short"));
                create->submit();
            }),
        sheetEntry<std::optional<VpnProfileEditDraft>>("edit_locked",
                                                       [](VpnProfileSheetContext c) {
                                                           // The last argument passed to the edit sheet is
                                                           // true.
                                                           return showVpnProfileEditSheet(
                                                               c, QStringLiteral("Home PC"),
                                                               QStringLiteral("velmo-home"), true);
                                                       }),
        sheetEntry<std::optional<QString>>("set_password",
                                           [](VpnProfileSheetContext c) {
                                               return showVpnProfileSetPasswordSheet(
                                                   c, QStringLiteral("Phone"));
                                           }),
        sheetEntry<void>("credentials_reveal",
                         [](VpnProfileSheetContext c) {
                             return showVpnProfileCredentialsRevealSheet(
                                 c, QStringLiteral("Phone"), QStringLiteral("k7Q-pz4v-Lm9x"),
                                 QStringLiteral("velmo-phone"));
                         }),
        sheetEntry<std::optional<bool>>("reset_confirm",
                                        [](VpnProfileSheetContext c) {
                                            return showVpnProfileResetConfirmSheet(
                                                c, QStringLiteral("Phone"));
                                        }),
        sheetEntry<std::optional<VpnProfileRevealBlockedChoice>>(
            "reveal_blocked",
            [](VpnProfileSheetContext c) {
                // The message is the localised already-revealed text, so it follows each locale
                // run.
                const QString message = c.localization->l10n().vpnProfilesPasswordAlreadyRevealed();
                return showVpnProfileRevealBlockedSheet(c, message);
            }),
        ownerEntry("owner_reset_recommended", false, 2),
        ownerEntry("owner_change", true, 1),
        ownerEntry("owner_without_profile", false, 0),
        changeFormEntry("change_form", false),
        changeFormEntry("change_form_refused", true),
    };
}

} // namespace velmo::gallery
