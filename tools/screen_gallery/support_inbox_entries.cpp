// The support inbox from fixtures: empty, with tickets, reloading after its refresh button, after
// a failed load and with the new-ticket sheet open; the contact-support dialog signed in and out;
// the FAQ, closed and with a question open.
#include "gallery.h"

#include "ui/navigation/overlay_host.h"
#include "ui/navigation/root_navigator.h"
#include "ui/navigation/snack_host.h"
#include "ui/screens/auth/auth_form_parts.h"
#include "ui/screens/settings/faq_screen.h"
#include "ui/screens/support/billing_contact_support.h"
#include "ui/screens/support/support_tickets_screen.h"

#include "core/services/auth/auth_state_store.h"
#include "core/services/support/support_api_exception.h"
#include "core/utils/async_utils.h"

#include <QPointer>

#include <memory>

namespace velmo::gallery {

namespace {

// Unlike the thread's helper, this one also takes the day, so the tickets can carry times on
// different days.
QDateTime at(int day, int hour, int minute)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute));
}

QList<SupportTicketSummary> fixtureTickets()
{
    // Three tickets in three states. The first keeps its default status, and its last message,
    // number 4, has the flag true. The second is in progress with a false last message. The third
    // is closed, with isClosed and closedAt set along with the status text.
    SupportTicketSummary waiting;
    waiting.ticketNumber = QStringLiteral("VLM-20431");
    waiting.subject = QStringLiteral("Connection drops every few minutes on Wi-Fi");
    waiting.updatedAt = at(14, 10, 31);
    waiting.lastMessage = SupportTicketLastMessage{
        4, QStringLiteral("Great, we found the cause. Please update to the latest version."), true};

    SupportTicketSummary processing;
    processing.ticketNumber = QStringLiteral("VLM-20398");
    processing.subject = QStringLiteral("Refund for the yearly plan");
    processing.status = QStringLiteral("in_progress");
    processing.updatedAt = at(12, 16, 5);
    processing.lastMessage = SupportTicketLastMessage{
        2, QStringLiteral("I was charged twice this month, could you refund one of them?"), false};

    SupportTicketSummary closed;
    closed.ticketNumber = QStringLiteral("VLM-19877");
    closed.subject = QStringLiteral("Cannot sign in on a second computer");
    closed.status = QStringLiteral("closed");
    closed.isClosed = true;
    closed.closedAt = at(2, 9, 40);
    closed.lastMessage =
        SupportTicketLastMessage{7, QStringLiteral("Works now, thank you!"), false};
    return {waiting, processing, closed};
}

QCoro::Task<QList<SupportTicketSummary>> answered(QList<SupportTicketSummary> tickets)
{
    co_return tickets;
}

// Fails with a 503 carried by the task, so the inbox shows its load error; the co_return only
// makes this a coroutine.
QCoro::Task<QList<SupportTicketSummary>> refused()
{
    throw SupportApiException(QStringLiteral("Service unavailable"), 503,
                              QStringLiteral("service_unavailable"));
    co_return QList<SupportTicketSummary>{};
}

// The tickets once `gate` opens.
QCoro::Task<QList<SupportTicketSummary>> answeredWhen(Completer<void> gate)
{
    // Holds the list back until the gate completes. In the refreshing entry that happens only when
    // the window is destroyed, so the reload is still in flight when the picture is taken.
    co_await gate.wait();
    co_return fixtureTickets();
}

QCoro::Task<SupportTicketDetail> neverSent(QString, QString)
{
    // Nothing in these entries submits the sheet; the answer to a create is an empty ticket.
    co_return SupportTicketDetail{};
}

// The root's page stack, overlays and snack bars over the window, as the app has them, with
// the page `build` makes as the home. Gives the page.
QWidget* rootOf(EntryContext& context, std::function<QWidget*()> build)
{
    // Each host is made current, so OverlayHost::current(), read by the callers after rootOf,
    // gives this instance. The overlays are raised above the navigator that fills the window.
    auto* navigator = new RootNavigator;
    navigator->makeCurrent();
    fill(context.window, navigator);
    auto* overlays = new OverlayHost(&context.window);
    overlays->makeCurrent();
    overlays->raise();
    auto* snacks = new SnackHost(&context.window);
    snacks->makeCurrent();
    navigator->setHome(PageRoute{QStringLiteral("settings_support"), std::move(build)});
    return navigator->currentWidget();
}

// A signed-in account for the inbox.
std::shared_ptr<AuthStateStore> signedInStore()
{
    auto store = std::make_shared<AuthStateStore>();
    // commitAccount(true) gives the inbox a signed-in account. The shared pointer lets keepWith
    // hold the store after the entry's lambda returns.
    store->commitAccount(true);
    return store;
}

// Keeps `store` until the window goes; called after the screen is placed, so the screen,
// which listens to it, goes first.
void keepWith(QWidget& window, std::shared_ptr<AuthStateStore> store)
{
    auto* holder = new QObject(&window);
    // The lambda's copy of the pointer keeps the store alive for as long as holder exists. It is
    // released when holder, a child of the window, goes with the window.
    QObject::connect(holder, &QObject::destroyed, [store] { Q_UNUSED(store); });
}

enum class Inbox { empty, tickets, refreshing, error, sheet };

Entry inbox(const char* name, Inbox shown)
{
    return Entry{
        QStringLiteral("support"),
        QString::fromLatin1(name),
        {420, 842},
        [shown](EntryContext& context) {
            SupportInboxRequests requests;
            // The reload of a refresh waits until the window goes.
            Completer<void> refreshed;
            // Counts the calls to list. Trace: (*loads)++ > 0 sees 0 on the first call, which
            // answers at once, and 1 on the second, the refresh, which waits on refreshed.
            auto loads = std::make_shared<int>(0);
            requests.list = [shown, refreshed, loads] {
                switch (shown) {
                case Inbox::empty:
                    return answered({});
                case Inbox::refreshing:
                    if ((*loads)++ > 0)
                        return answeredWhen(refreshed);
                    return answered(fixtureTickets());
                case Inbox::tickets:
                case Inbox::sheet:
                    return answered(fixtureTickets());
                case Inbox::error:
                    break;
                }
                return refused();
            };
            requests.create = neverSent;
            const auto store = signedInStore();
            LocalizationHost& texts = hostFor(context);
            const std::optional<QString> message =
                shown == Inbox::sheet
                    ? std::optional(QStringLiteral("My VPN access was turned off."))
                    : std::nullopt;
            // rootOf returns currentWidget right after setHome, and this cast takes it as the
            // SupportTicketsScreen this build makes. The build moves requests into the screen.
            auto* screen = static_cast<SupportTicketsScreen*>(rootOf(context, [&texts, message,
                                                                               &requests, &store] {
                return new SupportTicketsScreen(texts, message, std::move(requests), {store.get()});
            }));
            OverlayHost* overlays = OverlayHost::current();
            // Called only after the screen exists, so holder is a later child of the window than
            // the screen.
            keepWith(context.window, store);
            QPointer<SupportTicketsScreen> guard(screen);
            QPointer<OverlayHost> host(overlays);
            if (shown == Inbox::sheet) {
                context.ready = [host] { return host && host->isOpen("support_ticket_create"); };
            } else if (shown == Inbox::refreshing) {
                // opener, another child of the window, completes the gate when it is destroyed, so
                // the waiting reload finishes only on teardown.
                auto* opener = new QObject(&context.window);
                QObject::connect(opener, &QObject::destroyed,
                                 [refreshed]() mutable { refreshed.complete(); });
                // Loaded first, then the page bar's refresh is pressed.
                context.ready = [guard, loads] {
                    // Trace: while the first list loads, loads is 1 and the poll answers false.
                    // Once the list is loaded, refresh is clicked and false is returned. The
                    // reload then keeps the screen loading with loads at 2, so the next poll is
                    // ready.
                    if (!guard || guard->loading())
                        return *loads > 1;
                    guard->refreshButton()->click();
                    return false;
                };
            } else {
                // The empty, tickets and error entries are ready once the first load ends, whether
                // it gave tickets, none, or the 503.
                context.ready = [guard] { return guard && !guard->loading(); };
            }
        }};
}

Entry contact(const char* name, bool signedIn)
{
    return Entry{QStringLiteral("support"),
                 QString::fromLatin1(name),
                 {420, 842},
                 [signedIn](EntryContext& context) {
                     SupportInboxRequests requests;
                     requests.list = [] { return answered(fixtureTickets()); };
                     requests.create = neverSent;
                     const auto store = signedInStore();
                     LocalizationHost& texts = hostFor(context);
                     rootOf(context, [&texts, &requests, &store] {
                         return new SupportTicketsScreen(texts, std::nullopt, std::move(requests),
                                                         {store.get()});
                     });
                     OverlayHost* overlays = OverlayHost::current();
                     keepWith(context.window, store);
                     // isSignedIn gives the entry's flag, and that flag alone separates the two
                     // contact entries; the inbox underneath always has the signed-in store.
                     BillingContactSupport::Parts parts;
                     parts.isSignedIn = [signedIn] { return signedIn; };
                     parts.overlays = overlays;
                     // The dialog's task is started without being awaited here; ready waits for
                     // its contact_support overlay to open.
                     startDetached(BillingContactSupport::show(hostFor(context), {}, parts),
                                   QStringLiteral("gallery contact dialog"));
                     QPointer<OverlayHost> host(overlays);
                     context.ready = [host] { return host && host->isOpen("contact_support"); };
                 }};
}

Entry faq(const char* name, bool opened)
{
    return Entry{QStringLiteral("support"),
                 QString::fromLatin1(name),
                 {420, 842},
                 [opened](EntryContext& context) {
                     // The screen's second argument builds a blank widget. In the open entry, the
                     // first tile of both the general and the settings lists is toggled before the
                     // screen is placed, so the picture shows them already open.
                     auto* screen = new FaqScreen(hostFor(context), [] { return new QWidget; });
                     if (opened) {
                         screen->generalTiles().at(0)->toggle();
                         screen->settingsTiles().at(0)->toggle();
                     }
                     fill(context.window, screen);
                 }};
}

} // namespace

std::vector<Entry> supportInboxEntries()
{
    return {inbox("inbox-empty", Inbox::empty),
            inbox("inbox-tickets", Inbox::tickets),
            inbox("inbox-refreshing", Inbox::refreshing),
            inbox("inbox-load-error", Inbox::error),
            inbox("new-ticket-sheet", Inbox::sheet),
            contact("contact-dialog-signed-in", true),
            contact("contact-dialog-signed-out", false),
            faq("faq", false),
            faq("faq-open", true)};
}

} // namespace velmo::gallery
