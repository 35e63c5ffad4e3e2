// The support ticket thread from fixtures: open with a staff reply waiting, closed, the review
// sheet over a closed ticket, and a failed load.
#include "gallery.h"

#include "ui/navigation/overlay_host.h"
#include "ui/navigation/snack_host.h"
#include "ui/screens/support/support_ticket_detail_screen.h"

#include "core/services/support/support_api_exception.h"

#include <QPointer>
#include <QVBoxLayout>

namespace velmo::gallery {

namespace {

// Every fixture time falls on the same day, so only the hour and the minute vary between the
// messages and the closing time.
QDateTime at(int hour, int minute)
{
    return QDateTime(QDate(2026, 3, 14), QTime(hour, minute));
}

SupportTicketDetail openThread()
{
    SupportTicketDetail ticket;
    ticket.ticketNumber = QStringLiteral("VLM-20431");
    ticket.subject = QStringLiteral("Connection drops every few minutes on Wi-Fi");
    ticket.status = QStringLiteral("open");
    // Each message is an id, its text, a flag and its time. The flag is false on messages 1 and 3
    // and true on 2 and 4, so the thread ends on a true one, 26 minutes after message 3.
    ticket.messages = {
        {1,
         QStringLiteral("Since yesterday the VPN disconnects every few minutes when I'm on my "
                        "home Wi-Fi. Mobile data works fine."),
         false, at(9, 2)},
        {2,
         QStringLiteral("Thanks for the details! Could you try the Frankfurt server and send us "
                        "the logs from Settings → Logs if it happens again?"),
         true, at(9, 40)},
        {3, QStringLiteral("Frankfurt is better. Logs attached."), false, at(10, 5)},
        {4, QStringLiteral("Great, we found the cause. Please update to the latest version."), true,
         at(10, 31)},
    };
    return ticket;
}

SupportTicketDetail closedThread(bool invitesReview)
{
    // Built on the open thread, so both closed entries show the same four messages; closedAt at
    // 11:15 comes after the last message at 10:31.
    SupportTicketDetail ticket = openThread();
    ticket.status = QStringLiteral("closed");
    ticket.isClosed = true;
    ticket.closedAt = at(11, 15);
    // Only the review entry passes true. Its ready waits for the screen to open the review
    // overlay, and the plain closed entry waits for no overlay.
    ticket.reviewPrompt.eligible = invitesReview;
    return ticket;
}

QCoro::Task<SupportTicketDetail> answered(SupportTicketDetail ticket)
{
    co_return ticket;
}

QCoro::Task<SupportTicketDetail> notFound()
{
    // The co_return below makes this a coroutine, so the throw is carried by the returned task and
    // raised where the screen awaits the load, not when load is called.
    throw SupportApiException(QStringLiteral("Ticket not found."), 404,
                              QStringLiteral("ticket_not_found"));
    co_return SupportTicketDetail{};
}

enum class Shown { open, closed, review, loadError };

Entry entry(const char* name, Shown shown)
{
    return Entry{QStringLiteral("support"),
                 QString::fromLatin1(name),
                 {420, 842},
                 [shown](EntryContext& context) {
                     SupportTicketRequests requests;
                     // The switch covers every Shown value; loadError breaks out to the failing
                     // load after it. Each call makes a fresh task, so a reload gets the same
                     // answer again.
                     requests.load = [shown](QString) {
                         switch (shown) {
                         case Shown::open:
                             return answered(openThread());
                         case Shown::closed:
                             return answered(closedThread(false));
                         case Shown::review:
                             return answered(closedThread(true));
                         case Shown::loadError:
                             break;
                         }
                         return notFound();
                     };
                     // The screen sits in a plain page with no margins, so it fills the window
                     // from edge to edge.
                     auto* page = new QWidget;
                     auto* layout = new QVBoxLayout(page);
                     layout->setContentsMargins(0, 0, 0, 0);
                     auto* screen = new SupportTicketDetailScreen(
                         QStringLiteral("VLM-20431"), hostFor(context), std::move(requests));
                     layout->addWidget(screen);
                     fill(context.window, page);
                     // The overlay and snack hosts are made after the page is placed, and the
                     // overlays are raised, so an opened sheet paints above the screen.
                     auto* overlays = new OverlayHost(&context.window);
                     overlays->makeCurrent();
                     overlays->raise();
                     auto* snacks = new SnackHost(&context.window);
                     snacks->makeCurrent();
                     QPointer<SupportTicketDetailScreen> guard(screen);
                     QPointer<OverlayHost> host(overlays);
                     // Every entry except review is ready once loading is over. Review instead
                     // waits for the overlay that the closed, eligible ticket brings up.
                     if (shown == Shown::review)
                         context.ready = [host] {
                             return host && host->isOpen("support_ticket_review");
                         };
                     else
                         context.ready = [guard] { return guard && !guard->loading(); };
                 }};
}

} // namespace

std::vector<Entry> supportEntries()
{
    return {entry("ticket-open", Shown::open), entry("ticket-closed", Shown::closed),
            entry("ticket-review", Shown::review), entry("ticket-load-error", Shown::loadError)};
}

} // namespace velmo::gallery
