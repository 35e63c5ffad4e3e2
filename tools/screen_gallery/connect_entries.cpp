// The connect path's dialogs and sheets over a plain home background.
#include "gallery.h"

#include "ui/home/connect_surfaces.h"
#include "ui/navigation/overlay_host.h"
#include "ui/navigation/snack_host.h"

#include "core/utils/async_utils.h"
#include "l10n/app_localizations.h"

#include <QCoroTask>
#include <QPointer>

#include <memory>

namespace velmo::gallery {

namespace {

// The texts, overlays and snack bars the surfaces show on, living with the window.
class SurfaceFixture : public QObject {
public:
    // The fixture is a child of the window, as are both hosts, so all three go when the window
    // does; members are set up in the order they are declared.
    SurfaceFixture(QWidget& window, const QString& language)
        : QObject(&window), m_localization(language), m_overlays(new OverlayHost(&window)),
          m_snacks(new SnackHost(&window))
    {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("homeBackdrop"));
        page->setAutoFillBackground(true);
        // The backdrop fills the window first, so the hosts, created earlier, must be raised above
        // it.
        fill(window, page);
        // Over the page, as the root stacks them.
        m_overlays->raise();
        m_snacks->raise();
    }
    // The surfaces read the texts until they go.
    ~SurfaceFixture() override
    {
        // QPointer reads null if the window has already deleted a host, and deleting null does
        // nothing, so this is sound in either order of teardown.
        delete m_overlays.data();
        delete m_snacks.data();
        // Ends an action left busy for its picture.
        if (m_pending)
            m_pending->complete(false);
    }
    // Holds the action's completer so the destructor can finish it with false.
    void settleWhenGone(std::shared_ptr<Completer<bool>> pending)
    {
        m_pending = std::move(pending);
    }
    // The hosts and the texts the surface helpers need, all owned by this fixture.
    ConnectSurfaceHost host() { return {m_overlays, m_snacks, &m_localization}; }
    OverlayHost& overlays() { return *m_overlays; }

private:
    LocalizationHost m_localization;
    QPointer<OverlayHost> m_overlays;
    QPointer<SnackHost> m_snacks;
    std::shared_ptr<Completer<bool>> m_pending;
};

// Three profiles, the second connected and the third with a blank name, with three of five slots
// used and room to create one more.
ProfileTakeoverContext takeoverContext()
{
    ProfileTakeoverContext context;
    context.profileId = 11;
    context.activeSessionsCount = 1;
    context.availableProfiles = {
        {.id = 11, .name = "Laptop", .username = "velmo-laptop"},
        {.id = 12, .name = "Phone", .username = "velmo-phone", .isConnected = true},
        {.id = 13, .name = " ", .username = "velmo-tablet"}};
    context.canCreateProfile = true;
    context.usedSlots = 3;
    context.maxVpnAccounts = 5;
    return context;
}

// Both pictures build the same sheet; only busy differs, starting a take-over that never ends.
Entry profileSheet(const QString& name, bool busy)
{
    return Entry{QStringLiteral("connect"), name, {420, 842}, [busy](EntryContext& context) {
                     auto* fixture =
                         new SurfaceFixture(context.window, context.l10n.languageCode());
                     // Never answers: the busy picture keeps its spinner.
                     auto pending = std::make_shared<Completer<bool>>();
                     // The fixture completes this with false when the window goes, so the waiting
                     // coroutine is finished rather than left suspended.
                     fixture->settleWhenGone(pending);
                     auto* sheet = new ProfileTakeoverSheet(
                         takeoverContext(),
                         [pending](qint64, bool) -> QCoro::Task<bool> {
                             // The take-over waits on the shared completer, which is settled only
                             // by the fixture's teardown.
                             const bool done = co_await pending->wait();
                             co_return done;
                         },
                         [](qint64) -> QCoro::Task<bool> { co_return false; },
                         *fixture->host().localization, fixture->host().snacks);
                     // The sheet is shown detached; nothing ever reads the int it would return.
                     startDetached(fixture->overlays().showSheet<int>(sheet),
                                   QStringLiteral("gallery sheet"));
                     // The action waits on the never-answered completer, so the sheet stays busy
                     // for its picture.
                     if (busy)
                         startDetached(sheet->runAction(ProfileTakeoverSheet::TakeOverAction{}),
                                       QStringLiteral("gallery busy action"));
                 }};
}

} // namespace

// Five entries in the connect group: the profile sheet idle and busy, the session-limit sheet, and
// the removed-server and connection-failed dialogs.
std::vector<Entry> connectEntries()
{
    return {
        profileSheet(QStringLiteral("profile_sheet_idle"), false),
        profileSheet(QStringLiteral("profile_sheet_busy"), true),
        Entry{QStringLiteral("connect"),
              QStringLiteral("session_limit_sheet"),
              {420, 842},
              [](EntryContext& context) {
                  auto* fixture = new SurfaceFixture(context.window, context.l10n.languageCode());
                  startDetached(showSessionLimitReachedSheet(fixture->host(), {}),
                                QStringLiteral("gallery sheet"));
              }},
        Entry{QStringLiteral("connect"),
              QStringLiteral("catalog_removed_dialog"),
              {420, 842},
              [](EntryContext& context) {
                  auto* fixture = new SurfaceFixture(context.window, context.l10n.languageCode());
                  startDetached(
                      showCatalogServerRemovedDialog(fixture->host(), QStringLiteral("Oslo")),
                      QStringLiteral("gallery dialog"));
              }},
        Entry{QStringLiteral("connect"),
              QStringLiteral("connection_failed_dialog"),
              {420, 842},
              [](EntryContext& context) {
                  auto* fixture = new SurfaceFixture(context.window, context.l10n.languageCode());
                  // Reset before each show, so every run of this entry starts the dialog from its
                  // reset state.
                  VpnConnectionFailedDialog::resetForTests();
                  startDetached(VpnConnectionFailedDialog::show(
                                    fixture->host(),
                                    context.l10n.notificationVpnConnectionFailedGeneric(),
                                    context.l10n.notificationVpnConnectionFailedTitle()),
                                QStringLiteral("gallery dialog"));
              }},
    };
}

} // namespace velmo::gallery
