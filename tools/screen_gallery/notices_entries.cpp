// The notice centre from a fixture preferences file: with nothing pending, with each notice,
// with all three; and the home header's bell with and without its dot.
#include "gallery.h"

#include "ui/home/main_screen_notifications_button.h"
#include "ui/screens/notifications/notifications_screen.h"
#include "ui/theme/premium_ui_tokens.h"

#include "core/services/notices/app_notification_coordinator.h"
#include "platform/json_file_preferences_store.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QTemporaryDir>

namespace velmo::gallery {

namespace {

using Coordinator = AppNotificationCoordinator;

struct Pending {
    bool connectFailed = false;
    bool leak = false;
    bool emailVerified = false;
};

// A preferences file holding the flags, alive as long as the window.
Coordinator::StoreSource storeWith(EntryContext& context, Pending pending)
{
    // The folder is allocated on the heap and deleted only when the window is destroyed. This
    // keeps the preferences file on disk after this function returns, for as long as the entry is
    // shown.
    auto* folder = new QTemporaryDir;
    // The deleting lambda captures the raw pointer. It is the only owner of the folder.
    QObject::connect(&context.window, &QObject::destroyed, [folder] { delete folder; });
    std::shared_ptr<PreferencesStore> store =
        JsonFilePreferencesStore::open(folder->filePath(QStringLiteral("preferences.json")));
    // The connect-failed notice needs two values, the pending flag and the body text it shows. The
    // other two notices need only their flag.
    if (pending.connectFailed) {
        store->setBool(QString::fromLatin1(Coordinator::vpnConnectFailedPendingKey), true);
        store->setString(QString::fromLatin1(Coordinator::vpnConnectFailedBodyKey),
                         QStringLiteral("Network error: the server did not answer"));
    }
    if (pending.leak)
        store->setBool(QString::fromLatin1(Coordinator::leakDetectedPendingKey), true);
    if (pending.emailVerified)
        store->setBool(QString::fromLatin1(Coordinator::emailVerifiedPendingKey), true);
    // The source hands back the same store on every call. Its copy of the shared pointer keeps the
    // store alive for as long as the source exists.
    return [store] { return store; };
}

// Builds a notification centre entry at 420 by 842. The store behind it is seeded with whatever
// `pending` asks for, so `{}` gives the empty centre.
Entry centre(const char* name, Pending pending)
{
    return Entry{QStringLiteral("notices"),
                 QString::fromLatin1(name),
                 {420, 842},
                 [pending](EntryContext& context) {
                     NotificationsScreen::Parts parts;
                     parts.preferences = storeWith(context, pending);
                     auto* screen = new NotificationsScreen(hostFor(context), parts);
                     fill(context.window, screen);
                     // The guard turns null if the screen is deleted, so the ready check returns
                     // false instead of touching a dead widget.
                     QPointer<NotificationsScreen> guard(screen);
                     // The entry counts as ready only once the screen has finished loading the
                     // stored notices.
                     context.ready = [guard] { return guard && !guard->loading(); };
                 }};
}

// Builds a bell entry: a small 160 by 90 capture with `Framing::none`. The button reads the same
// kind of seeded store as the centre does.
Entry bell(const char* name, Pending pending)
{
    return Entry{QStringLiteral("notices"),
                 QString::fromLatin1(name),
                 {160, 90},
                 [pending](EntryContext& context) {
                     // The brand-blue backdrop puts the button on the colour of the home header it
                     // normally sits on.
                     auto* area = new QWidget;
                     area->setAutoFillBackground(true);
                     QPalette palette = area->palette();
                     palette.setColor(QPalette::Window, PremiumUiTokens::brandBlue);
                     area->setPalette(palette);
                     auto* row = new QHBoxLayout(area);
                     // The stretches on both sides keep the button centred in the row.
                     row->addStretch(1);
                     // The first two slots of the button's arguments stay null. Only the host and
                     // the store source are supplied.
                     row->addWidget(new MainScreenNotificationsButton(
                         PremiumUiTokens::mainScreenHeroText(),
                         {nullptr, nullptr, &hostFor(context), storeWith(context, pending)}));
                     row->addStretch(1);
                     fill(context.window, area);
                 },
                 Framing::none};
}

} // namespace

std::vector<Entry> noticesEntries()
{
    // `{true, true, true}` fills the flags in declaration order: connectFailed, leak,
    // emailVerified. `bell-dot` uses the leak notice as its one pending item.
    return {centre("centre-empty", {}),
            centre("centre-connect-failed", {.connectFailed = true}),
            centre("centre-leak", {.leak = true}),
            centre("centre-email-verified", {.emailVerified = true}),
            centre("centre-all", {true, true, true}),
            bell("bell-no-dot", {}),
            bell("bell-dot", {.leak = true})};
}

} // namespace velmo::gallery
