// The VPN profiles screen and the shared user's VPN password screen, from fixtures.
#include "gallery.h"

#include "ui/navigation/overlay_host.h"
#include "ui/screens/obscured_text_field.h"
#include "ui/screens/vpn_profiles/shared_vpn_credentials_password_screen.h"
#include "ui/screens/vpn_profiles/vpn_profiles_settings_screen.h"

#include "core/services/auth/auth_state_store.h"
#include "core/utils/async_utils.h"
#include "l10n/app_localizations.h"

#include <QLineEdit>
#include <QPointer>

namespace velmo::gallery {

namespace {

// Area name shared by every entry in this file, so all ten land in the same group.
const QString kArea = QStringLiteral("profiles");

// Process-wide for the run: the screens listen to them until the window goes.
AuthStateStore& accountState(bool signedIn)
{
    // Built once, on the first call for a signed-in store, and committed as signed in. It is never
    // deleted, so a screen from any entry can keep its pointer for the whole run.
    static AuthStateStore* in = [] {
        auto* made = new AuthStateStore;
        made->commitAccount(true);
        return made;
    }();
    // The signed-out store is left as constructed, with no account committed.
    static AuthStateStore* out = new AuthStateStore;
    return signedIn ? *in : *out;
}

// mid(0, count) keeps the first count fixtures: 0 gives an empty list, 2 gives "Home PC" and
// "Phone", and any count of 3 or more gives all three. The first is the primary, account-locked,
// connected profile; only the second offers a credentials reveal.
QList<VpnProfileListItem> fixtureProfiles(int count)
{
    const QList<VpnProfileListItem> all{
        {.id = 1,
         .name = QStringLiteral("Home PC"),
         .username = QStringLiteral("velmo-home"),
         .isPrimary = true,
         .lockedToAccount = true,
         .isConnected = true},
        {.id = 2,
         .name = QStringLiteral("Phone"),
         .username = QStringLiteral("velmo-phone"),
         .credentialsRevealAvailable = true},
        {.id = 3, .name = QStringLiteral("Living-room TV"), .username = QStringLiteral("velmo-tv")},
    };
    return all.mid(0, count);
}

// Which list answer a profiles entry fakes.
enum class ListState { withSlots, atCapacity, empty, error };

// The task completes without suspending. error yields nullopt; otherwise the profile count is 0
// for empty, 2 for withSlots and 3 for atCapacity.
QCoro::Task<std::optional<VpnProfilesListResponse>> listIn(ListState state)
{
    // A refused list: the error banner in place of the list.
    if (state == ListState::error)
        co_return std::nullopt;
    VpnProfilesListResponse list;
    list.profiles = fixtureProfiles(state == ListState::empty       ? 0
                                    : state == ListState::withSlots ? 2
                                                                    : 3);
    // Creating is refused only at capacity. With the fixed maximum of 3, withSlots shows 2 of 3
    // used and atCapacity shows 3 of 3.
    list.canCreate = state != ListState::atCapacity;
    list.maxVpnAccounts = 3;
    // For the empty list, usedSlots keeps whatever default the response type gives it.
    if (state != ListState::empty)
        list.usedSlots = list.profiles.size();
    co_return list;
}

VpnProfilesScreenServices profilesServices(ListState state, bool signedIn)
{
    VpnProfilesScreenServices services;
    // state is captured by value, so each makeApi call builds fresh calls, and each list call
    // starts a new listIn task for the same state.
    services.makeApi = [state] {
        VpnProfilesApiCalls calls;
        calls.list = [state] { return listIn(state); };
        return calls;
    };
    // Points to a process-wide store, so the pointer stays valid after the entry's screen is gone.
    services.authState = &accountState(signedIn);
    return services;
}

// One list screen in a 420x842 window. signedIn defaults to true; only the signed-out entry passes
// false.
Entry profilesEntry(const char* name, ListState state, bool signedIn = true)
{
    return Entry{
        kArea, QString::fromLatin1(name), {420, 842}, [state, signedIn](EntryContext& context) {
            auto* screen =
                new VpnProfilesSettingsScreen(hostFor(context), profilesServices(state, signedIn));
            fill(context.window, screen);
            // The guard turns null if the screen is destroyed. ready then reports true instead of
            // touching a deleted widget.
            const QPointer<VpnProfilesSettingsScreen> shown(screen);
            // Polled until it returns true: once the list has stopped loading.
            context.ready = [shown] { return !shown || !shown->loading(); };
        }};
}

// The two-profile list with the delete confirmation dialog opened on top of it.
Entry deleteConfirmEntry()
{
    return Entry{
        kArea, QStringLiteral("profiles_delete_confirm"), {420, 842}, [](EntryContext& context) {
            auto* screen = new VpnProfilesSettingsScreen(
                hostFor(context), profilesServices(ListState::withSlots, true));
            fill(context.window, screen);
            // The overlay host is created after the screen fills the window and is then raised, so
            // the dialog draws above the screen.
            auto* overlays = new OverlayHost(&context.window);
            overlays->raise();
            // open returns a task. startDetached runs it under the given label without awaiting
            // it, so building the entry does not wait for the dialog to close.
            startDetached(overlays->open(new VpnProfileDeleteConfirmDialog(hostFor(context))),
                          QStringLiteral("gallery dialog"));
            const QPointer<VpnProfilesSettingsScreen> shown(screen);
            context.ready = [shown] { return !shown || !shown->loading(); };
        }};
}

// How a shared-password entry fakes its stored name and the result of a change.
enum class SharedOutcome { none, changed, refused, missingUsername };

// Completes at once with the given name as an engaged optional, whatever its contents.
QCoro::Task<std::optional<QString>> storedName(QString name)
{
    co_return name;
}

// success mirrors accepted. Only a refusal carries the message and the error code.
QCoro::Task<PasswordOperationResult> changeOutcome(bool accepted)
{
    PasswordOperationResult result;
    result.success = accepted;
    if (!accepted) {
        result.message = QStringLiteral("The current password is incorrect.");
        result.errorCode = QStringLiteral("INVALID_CURRENT_PASSWORD");
    }
    co_return result;
}

// Saving the credentials is a no-op that ignores all three arguments.
QCoro::Task<void> nothingToStore(QString, QString, QString)
{
    co_return;
}

Entry sharedEntry(const char* name, SharedOutcome outcome)
{
    return Entry{
        kArea, QString::fromLatin1(name), {420, 842}, [outcome](EntryContext& context) {
            SharedVpnCredentialsScreenServices services;
            // Only missingUsername gets an empty stored name. Every other outcome shares the same
            // fixed name.
            const QString username = outcome == SharedOutcome::missingUsername
                                         ? QString()
                                         : QStringLiteral("velmo-shared-42");
            services.storedVpnUsername = [username] { return storedName(username); };
            services.storedEmail = [] { return storedName(QString()); };
            services.saveVpnCredentials = &nothingToStore;
            // All four arguments are ignored. Only changed succeeds, so refused and
            // missingUsername both get the refusal, and none never submits.
            services.changePassword = [outcome](QString, QString, QString, QString) {
                return changeOutcome(outcome == SharedOutcome::changed);
            };
            auto* screen = new SharedVpnCredentialsPasswordScreen(hostFor(context), services);
            fill(context.window, screen);
            const QPointer<SharedVpnCredentialsPasswordScreen> shown(screen);
            // started is a mutable copy held by this lambda, so the form is filled and submitted
            // at most once however often ready is polled. A destroyed screen counts as ready, and
            // nothing happens while the name is still loading. After the single submit, the entry
            // is ready once submitting ends.
            context.ready = [shown, outcome, started = false]() mutable {
                if (!shown)
                    return true;
                if (shown->loadingUsername())
                    return false;
                if (outcome != SharedOutcome::none && !started) {
                    started = true;
                    const QString typed = QStringLiteral("Pa55word-1");
                    // The new password and its confirmation both use typed, so they always match.
                    // Only the outcome decides the result.
                    shown->currentField()->input()->setText(QStringLiteral("old-Pa55word"));
                    shown->newField()->input()->setText(typed);
                    shown->confirmationField()->input()->setText(typed);
                    shown->submit();
                }
                return !shown->submitting();
            };
        }};
}

} // namespace

// Ten entries. The signed-out one reuses the two-profile list and differs only in the store it
// gets.
std::vector<Entry> profilesEntries()
{
    return {
        profilesEntry("profiles_list_with_slots", ListState::withSlots),
        profilesEntry("profiles_at_capacity", ListState::atCapacity),
        profilesEntry("profiles_empty", ListState::empty),
        profilesEntry("profiles_signed_out", ListState::withSlots, false),
        profilesEntry("profiles_error", ListState::error),
        deleteConfirmEntry(),
        sharedEntry("shared_password", SharedOutcome::none),
        sharedEntry("shared_password_changed", SharedOutcome::changed),
        sharedEntry("shared_password_refused", SharedOutcome::refused),
        sharedEntry("shared_password_no_username", SharedOutcome::missingUsername),
    };
}

} // namespace velmo::gallery
