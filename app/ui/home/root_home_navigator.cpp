/*
 * Pushes routes onto the current root navigator. The support-ticket route builds its page from the
 * stored factory using the ticket_id argument; every other route is pushed by name. After a push,
 * each argument becomes a dynamic property on the page, and onPopped runs when that page is
 * destroyed.
 */
#include "ui/home/root_home_navigator.h"

#include "ui/navigation/named_page_route.h"
#include "ui/navigation/root_navigator.h"

namespace velmo {

namespace {

const QString kTicketRoute = QStringLiteral("settings_support_detail");

} // namespace

RootHomeNavigator::RootHomeNavigator(TicketPage ticketPage) : m_ticketPage(std::move(ticketPage))
{
}

bool RootHomeNavigator::pushNamed(const QString& route, const QVariantMap& arguments,
                                  std::function<void()> onPopped)
{
    RootNavigator* navigator = RootNavigator::current();
    if (!navigator)
        return false;
    if (route == kTicketRoute) {
        const QString ticket = arguments.value(QStringLiteral("ticket_id")).toString();
        // Without a ticket id or a factory, nothing is pushed and the call reports failure.
        if (ticket.isEmpty() || !m_ticketPage)
            return false;
        navigator->push(namedPageRoute(route, [this, ticket] { return m_ticketPage(ticket); }));
    } else if (!navigator->pushNamed(route)) {
        return false;
    }
    QWidget* page = navigator->page(route);
    // A push whose page cannot be looked up still counts as success; the arguments are then not
    // applied and onPopped is not attached.
    if (!page)
        return true;
    for (auto it = arguments.cbegin(); it != arguments.cend(); ++it)
        page->setProperty(it.key().toUtf8().constData(), it.value());
    // Page destruction stands for its being popped.
    if (onPopped)
        QObject::connect(page, &QObject::destroyed, [onPopped] { onPopped(); });
    return true;
}

} // namespace velmo
